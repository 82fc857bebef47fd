// The panel's own version and the start of the version check tool, with real
// programs: a helper built with version 2.1.5.123 that records its command
// line, exits with a given code or keeps running.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "Unique.h"
#include "VersionCheckStart.h"

namespace {

std::wstring Versioned() { return testsupport::BinDir() + L"\\lumvik_panel_versioned.exe"; }

// A folder with blanks and characters outside every ANSI code page.
const wchar_t kAwkwardFolder[] = L"Zelvan Lumv\u00EDk \u041F\u0430\u043D\u0435\u043B\u044C \u03A9 ";

// Each test gets a fresh temp folder with the awkward name and a copy of the versioned helper in
// it, and the folder is removed afterwards.
class VersionFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::MakeTempDir(kAwkwardFolder);
        copy = dir + L"\\lumvikprobe.exe";
        // FALSE lets the copy overwrite an existing file, and the ASSERT stops the test before it
        // uses a missing copy.
        ASSERT_TRUE(CopyFileW(Versioned().c_str(), copy.c_str(), FALSE));
    }
    void TearDown() override { testsupport::RemoveTree(dir); }
    std::wstring dir;
    std::wstring copy;
};

}  // namespace

TEST(FileVersion, ReadsTheFixedVersionOfAProgram)
{
    VersionParts parts;
    EXPECT_TRUE(GetFileVersionParts(Versioned(), parts));
    EXPECT_EQ(parts, (VersionParts{2, 1, 5, 123}));
}

TEST(FileVersion, NoVersionOrNoFileGivesZeros)
{
    // Three cases: a program without a version resource, a path that does not exist, and an empty
    // path.
    for (const std::wstring& file : {testsupport::BinDir() + L"\\lumvik_panel_unversioned.exe",
                                     testsupport::BinDir() + L"\\no such program.exe", std::wstring()}) {
        // Filled with nines first, so the check proves a failed read clears the parts rather than
        // leaving them alone.
        VersionParts parts{9, 9, 9, 9};
        EXPECT_FALSE(GetFileVersionParts(file, parts));
        EXPECT_EQ(parts, VersionParts{});
    }
}

TEST_F(VersionFolder, AFolderOutsideTheAnsiCodePageStillReads)
{
    VersionParts parts;
    EXPECT_TRUE(GetFileVersionParts(copy, parts));
    EXPECT_EQ(parts, (VersionParts{2, 1, 5, 123}));
}

TEST(VersionCheckArguments, FollowTheToolsPattern)
{
    struct Case {
        VersionParts version;
        const wchar_t* expected;
    };
    // The build number is padded to two digits and the revision to four, followed by " 1 0". Wider
    // numbers are never cut: {2, 1, 5, 123} gives "2.1.05.0123", but 100 and 10000 stay as they
    // are.
    for (const Case& c : {Case{{2, 1, 5, 123}, L"2.1.05.0123 1 0"}, Case{{0, 0, 0, 0}, L"0.0.00.0000 1 0"},
                          Case{{1, 0, 2, 1002}, L"1.0.02.1002 1 0"},
                          // Too long for the tool, which refuses it itself.
                          Case{{10, 12, 100, 10000}, L"10.12.100.10000 1 0"},
                          Case{{65535, 0, 0, 65535}, L"65535.0.00.65535 1 0"}}) {
        EXPECT_EQ(VersionCheckCommandLine(c.version), c.expected);
    }
}

TEST_F(VersionFolder, TheToolStartsFromAQuotedPathWithItsArguments)
{
    std::wstring record = dir + L"\\line.txt";
    // The helper's record verb writes its whole command line to the file. The file path is quoted
    // because the folder contains blanks.
    std::wstring args = L"record \"" + record + L"\" " + VersionCheckCommandLine({2, 1, 5, 123});
    EXPECT_EQ(RunProcessAndWait(dir, copy, args, 10, false), 0);
    std::string bytes = testsupport::ReadFileBytes(record);
    // The file holds UTF-16 text, so its byte count is halved to get the number of characters.
    std::wstring line(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    // The program path is quoted with one space before the arguments, so the helper saw exactly
    // the line that was built for it.
    EXPECT_EQ(line, L"\"" + copy + L"\" " + args);
}

TEST(RunProcess, ReportsTheExitCodeOrWhyThereIsNone)
{
    struct Case {
        const char* name;
        std::wstring program;
        std::wstring args;
        int timeout;
        int expected;
    };
    // -1 stands for a program that cannot be started. With a timeout of 0, a helper sleeping 3000
    // ms is still running, which gives -2. An exit code of -5 comes back signed.
    for (const Case& c : {Case{"exit code", Versioned(), L"exit 7", 10, 7},
                          Case{"negative exit code", Versioned(), L"exit -5", 10, -5},
                          Case{"missing program", testsupport::BinDir() + L"\\absent.exe", L"", 10, -1},
                          Case{"still running at the deadline", Versioned(), L"sleep 3000 0", 0, -2}}) {
        EXPECT_EQ(RunProcessAndWait(L"", c.program, c.args, c.timeout, false), c.expected) << c.name;
    }
}

// The process has already ended before the call, so even a timeout of 0 returns its exit code 3
// and not -2.
TEST(RunProcess, AProcessThatHasEndedIsReportedAsEndedAfterItsDeadline)
{
    std::wstring line = L"\"" + Versioned() + L"\" exit 3";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to the command line buffer, so it gets the string's writable data
    // rather than a literal.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    cl::UniqueHandle process(pi.hProcess);
    cl::UniqueHandle thread(pi.hThread);
    // Waiting for the exit first makes sure the process has ended before the zero-timeout call.
    ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForProcessResult(process.get(), 0), 3);
}

TEST(RunProcess, TheToolInheritsNoHandleOfThePanel)
{
    // A named mutex that only an inherited handle could keep alive after we
    // close ours (as the panel's mutex must vanish when the panel ends).
    std::wstring name = L"LumvikInheritProbe" + std::to_wstring(GetCurrentProcessId());
    // The TRUE member makes the mutex handle inheritable by started processes.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    cl::UniqueHandle mutex(CreateMutexW(&inheritable, FALSE, name.c_str()));
    ASSERT_TRUE(mutex);
    // The helper sleeps 2 s and the 0 timeout returns at once, so the helper is still alive when
    // our handle is closed.
    EXPECT_EQ(RunProcessAndWait(L"", Versioned(), L"sleep 2000 0", 0, false), -2);
    mutex.reset();
    cl::UniqueHandle again(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
    EXPECT_FALSE(again) << "the started program holds an inherited handle";
}
