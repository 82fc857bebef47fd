/*
 * Tests how running programs are recognised. StripVolumePrefix drops the drive, device or UNC
 * server part of a path. IsProgramRunning compares a command's program path with the image paths
 * of live processes, expanding environment references when given a token. The fixture copies the
 * helper twice into a temporary folder and keeps both copies alive for the suite by telling each
 * to wait 60 seconds. Teardown kills both, waits up to 5 seconds for each, and removes the folder.
 */
#include <gtest/gtest.h>

#include "RunningInstance.h"
#include "SchedulerSupport.h"
#include "TestSupport.h"
#include "Unique.h"

using namespace schedtest;

namespace {

TEST(StripVolumePrefix, DriveDeviceAndUncForms)
{
    // The UNC form drops only the server and keeps the share. A bare volume, a drive with nothing
    // after it, a plain name and an empty string all give an empty result.
    const struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\Windows\\app.exe", L"Windows\\app.exe"},
        {L"d:\\x", L"x"},
        {L"\\Device\\HarddiskVolume2\\Windows\\app.exe", L"Windows\\app.exe"},
        {L"\\\\server\\share\\dir\\app.exe", L"share\\dir\\app.exe"},
        {L"\\Device\\HarddiskVolume2\\", L""},
        {L"\\Device\\HarddiskVolume2", L""},
        {L"C:", L""},
        {L"app.exe", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, StripVolumePrefix(c.path)) << c.path;
}

// A copy of the helper runs as "tool.exe" in a folder with a blank in its
// name, and one in a folder that is itself named like an exe.
class RunningInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = testsupport::MakeTempDir(L"lumvik-running");
        const std::wstring plain = s_root + L"\\Tool Dir";
        const std::wstring exeFolder = s_root + L"\\tool.exe.d";
        CreateDirectoryW(plain.c_str(), nullptr);
        CreateDirectoryW(exeFolder.c_str(), nullptr);
        s_tool = plain + L"\\tool.exe";
        s_nested = exeFolder + L"\\tool.exe";
        CopyFileW(HelperPath().c_str(), s_tool.c_str(), FALSE);
        CopyFileW(HelperPath().c_str(), s_nested.c_str(), FALSE);
        Run(s_tool, &s_toolProcess);
        Run(s_nested, &s_nestedProcess);
        // Waiting for both helper lines means both copies are running before any test compares
        // against them. The result is not checked.
        WaitForHelperLines(s_root + L"\\out.txt", 2, 10000);
    }
    static void TearDownTestSuite()
    {
        for (HANDLE p : {s_toolProcess, s_nestedProcess}) {
            TerminateProcess(p, 0);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
        testsupport::RemoveTree(s_root);
    }
    static void Run(const std::wstring& exe, HANDLE* process)
    {
        std::wstring cmd = L"\"" + exe + L"\" \"" + s_root + L"\\out.txt\" 60000";
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(testsupport::StartProcess(cmd, 0, pi));
        // Only the process handle is kept, for teardown. The thread handle is closed at once.
        CloseHandle(pi.hThread);
        *process = pi.hProcess;
    }
    static std::wstring OtherDrive(const std::wstring& path)
    {
        std::wstring p = path;
        // Uses D, or E when the drive was already D, so the path differs from the original only in
        // its volume.
        p[0] = (towupper(p[0]) == L'D') ? L'E' : L'D';
        return p;
    }
    static std::wstring Lower(std::wstring s)
    {
        for (auto& ch : s) ch = towlower(ch);
        return s;
    }

    static std::wstring s_root, s_tool, s_nested;
    static HANDLE s_toolProcess, s_nestedProcess;
};
std::wstring RunningInstanceTest::s_root, RunningInstanceTest::s_tool, RunningInstanceTest::s_nested;
HANDLE RunningInstanceTest::s_toolProcess = nullptr, RunningInstanceTest::s_nestedProcess = nullptr;

TEST_F(RunningInstanceTest, MatchesImagePathWithoutCaseOrVolume)
{
    // Matching ignores case and volume, so a lower-cased path or one on a different drive letter
    // still finds the running copy. A .bat or .lnk file beside the running exe does not.
    const struct {
        const char* name;
        std::wstring command;
        bool running;
    } cases[] = {
        {"quoted with argument", L"\"" + s_tool + L"\" /min", true},
        {"lower case", L"\"" + Lower(s_tool) + L"\"", true},
        {"other drive letter", L"\"" + OtherDrive(s_tool) + L"\" -x", true},
        {"not running", L"\"" + s_root + L"\\Tool Dir\\other.exe\"", false},
        {"batch file", L"\"" + s_root + L"\\Tool Dir\\tool.bat\"", false},
        {"shortcut", L"\"" + s_root + L"\\Tool Dir\\tool.exe.lnk\"", false},
        {".exe also earlier in the path", L"\"" + s_nested + L"\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.running, IsProgramRunning(c.command)) << c.name;
}

// A command that names its program through an environment reference is
// compared as the start would run it, expanded with the user's token.
TEST_F(RunningInstanceTest, EnvironmentReferencesAreExpandedForTheUser)
{
    cl::UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token.put()));
    wchar_t drive[8] = {};
    GetEnvironmentVariableW(L"SystemDrive", drive, 8);
    // The tool path must begin with the system drive, or replacing that drive with %SystemDrive%
    // would not name the same file.
    ASSERT_EQ(0, _wcsnicmp(s_tool.c_str(), drive, wcslen(drive)));
    const std::wstring viaDrive = L"%SystemDrive%" + s_tool.substr(wcslen(drive));
    EXPECT_TRUE(IsProgramRunning(viaDrive + L" /min", token.get()));
    EXPECT_TRUE(IsProgramRunning(L"\"" + viaDrive + L"\" /min", token.get()));
    EXPECT_FALSE(IsProgramRunning(viaDrive + L" /min")) << "without a token the text is taken as written";
}

TEST_F(RunningInstanceTest, OwnImagePathWithoutVolume)
{
    cl::UniqueHandle self(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId()));
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetProcessImagePath returns a path without its volume, so it is compared with this process's
    // module path stripped the same way.
    EXPECT_EQ(StripVolumePrefix(path), GetProcessImagePath(self.get()));
}

}  // namespace
