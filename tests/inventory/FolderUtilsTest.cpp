// Folder listing, profile paths, name lists and the vendor lookup.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "FolderUtils.h"
#include "Vendor.h"
#include "InventoryFixture.h"
#include "TestSupport.h"
#include "Unique.h"
#include "VendorLookups.h"

namespace {

// DESKTOP.INI is left out, while hidden+system files and subfolders are listed by name only, with
// or without a trailing backslash. std::list::sort orders by code unit, so upper-case "Sub Folder"
// and "Tool.lnk" come before "hidden.txt".
TEST(ListFolderFiles, ListsHiddenFilesAndSubfoldersButNoDesktopIni)
{
    const std::wstring dir = testsupport::MakeTempDir(L"lvlist");
    Touch(dir + L"\\DESKTOP.INI");
    Touch(dir + L"\\hidden.txt");
    SetFileAttributesW((dir + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    CreateDirectoryW((dir + L"\\Sub Folder").c_str(), nullptr);
    Touch(dir + L"\\Tool.lnk");

    for (const std::wstring& folder : {dir, dir + L"\\"}) {
        std::list<std::wstring> names;
        EXPECT_EQ(ListFolderFiles(folder, names), 0);
        names.sort();
        EXPECT_EQ(names, (std::list<std::wstring>{L"Sub Folder", L"Tool.lnk", L"hidden.txt"}));
    }
    SetFileAttributesW((dir + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    testsupport::RemoveTree(dir);
}

// Empty text, a missing folder, a UNC share and the pipe namespace all give a non-zero result. The
// preset "kept" entry shows the list is not cleared on failure.
TEST(ListFolderFiles, UnlistableFolderGivesErrorAndNoNames)
{
    for (const std::wstring folder : {L"", L"C:\\no\\such\\folder", L"\\\\server\\share\\Startup", L"\\\\.\\pipe"}) {
        std::list<std::wstring> names{L"kept"};
        EXPECT_NE(ListFolderFiles(folder, names), 0) << std::string(folder.begin(), folder.end());
        EXPECT_EQ(names, std::list<std::wstring>{L"kept"});
    }
}

struct ProfileCase {
    const char* name;
    const wchar_t* text;
    const wchar_t* profileDir;
    const wchar_t* expected;   // "$" is the process's own USERPROFILE, "#" its SystemRoot
};

class ExpandProfilePathTest : public ::testing::TestWithParam<ProfileCase> {};

// "$" and "#" are filled from this process's environment, so expectations hold on any machine.
TEST_P(ExpandProfilePathTest, PutsProfileForFirstPlaceholder)
{
    const auto& c = GetParam();
    wchar_t own[MAX_PATH] = {}, root[MAX_PATH] = {};
    GetEnvironmentVariableW(L"USERPROFILE", own, MAX_PATH);
    GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    std::wstring expected;
    for (const wchar_t* p = c.expected; *p; ++p) {
        if (*p == L'$') expected += own;
        else if (*p == L'#') expected += root;
        else expected += *p;
    }
    EXPECT_EQ(ExpandProfilePath(c.text, c.profileDir), expected);
}

// Only the first %USERPROFILE%, whatever its case, takes profileDir. Later ones and other
// variables expand from the process's environment. An empty profileDir removes the placeholder,
// and unknown variables stay as written.
const ProfileCase kProfileCases[] = {
    {"LowerCasePlaceholder", L"%userprofile%\\Start Menu", L"C:\\Users\\Ann", L"C:\\Users\\Ann\\Start Menu"},
    {"SecondPlaceholderFromOwnEnvironment", L"%USERPROFILE%\\x;%UserProfile%\\y", L"D:\\P", L"D:\\P\\x;$\\y"},
    {"EmptyProfileRemovesPlaceholder", L"%USERPROFILE%\\Startup", L"", L"\\Startup"},
    {"OtherVariablesExpanded", L"%SystemRoot%\\Startup", L"D:\\P", L"#\\Startup"},
    {"NoVariablesUnchanged", L"C:\\Plain Path", L"D:\\P", L"C:\\Plain Path"},
    {"UnknownVariableKept", L"%LUMVIK_NO_SUCH%\\x", L"", L"%LUMVIK_NO_SUCH%\\x"},
};
INSTANTIATE_TEST_SUITE_P(Table, ExpandProfilePathTest, ::testing::ValuesIn(kProfileCases), CaseName());

TEST(ExpandProfilePath, TooLongExpansionKeepsText)
{
    // The 505 x's push the expansion past what the function accepts, so the original text comes
    // back unexpanded.
    const std::wstring text = L"%SystemRoot%\\" + std::wstring(505, L'x');
    EXPECT_EQ(ExpandProfilePath(text, L""), text);
}

TEST(JoinMultiString, JoinsWithSeparatorAndCutsToCapacity)
{
    struct Case { const wchar_t* names; std::size_t length; int capacity; const wchar_t* expected; };
    // Names are joined with "&&&". Example: "Tcpip\0Afd" with capacity 8 gives "Tcpip&&", seven
    // characters plus NUL, cut inside the separator.
    const Case cases[] = {
        {L"\0", 2, 16, L""},
        {L"Tcpip\0\0", 7, 16, L"Tcpip"},
        {L"Tcpip\0+NetBIOSGroup\0Afd\0\0", 25, 64, L"Tcpip&&&+NetBIOSGroup&&&Afd"},
        {L"Tcpip\0Afd\0\0", 11, 8, L"Tcpip&&"},
    };
    for (const Case& c : cases) {
        // One slot past capacity holds '#', and that sentinel must survive every case.
        std::vector<wchar_t> output(static_cast<std::size_t>(c.capacity) + 1, L'#');
        // Building the string with an explicit length keeps the embedded NULs of the multi-string.
        JoinMultiString(output.data(), c.capacity, std::wstring(c.names, c.length).c_str());
        EXPECT_STREQ(output.data(), c.expected);
        EXPECT_EQ(output[static_cast<std::size_t>(c.capacity)], L'#');
    }
}

struct VendorCase {
    const char* name;
    const wchar_t* commandLine;   // "@" is the folder of the test programs
    const wchar_t* expected;
};

class GetVendorTest : public ::testing::TestWithParam<VendorCase> {};

TEST_P(GetVendorTest, SignerElseCompanyName)
{
    const auto& c = GetParam();
    // The signer's name is preferred over the company name in the version resource.
    EXPECT_EQ(GetVendor(WithDir(c.commandLine, testsupport::BinDir())), c.expected);
}

// Version information over 16 KiB is still read. A resource without a translation gives no
// company, and an unexpanded variable is not expanded, so it gives "".
const VendorCase kVendorCases[] = {
    {"SignerWinsOverCompany", L"\"@\\lumvik_vendor_signed.exe\" /x", L"Lumvik Test Signer"},
    {"UnquotedSigned", L"@\\lumvik_vendor_signed.exe -y", L"Lumvik Test Signer"},
    {"CompanyNameOfUnsigned", L"@\\lumvik_vendor_versioned.exe", L"Lumvik Test Company"},
    {"NoTranslationNoCompany", L"@\\lumvik_vendor_untranslated.exe", L""},
    {"VersionInformationOverSixteenKiB", L"@\\lumvik_vendor_large.exe", L"Lumvik Large Company"},
    {"NeitherSignatureNorVersion", L"@\\lumvik_vendor_plain.exe", L""},
    {"MissingProgram", L"@\\lumvik_vendor_gone.exe", L""},
    {"UnexpandedVariable", L"%LUMVIK_NO_SUCH%\\lumvik_vendor_signed.exe", L""},
    {"Empty", L"", L""},
};
INSTANTIATE_TEST_SUITE_P(Table, GetVendorTest, ::testing::ValuesIn(kVendorCases), CaseName());

// An overlapped pipe server waits for a client. Four spellings of the pipe must give "" from all
// three lookups, and the connect event staying unsignaled shows none of them opened the pipe.
TEST(GetVendor, NeverConnectsToPipeOrDevicePaths)
{
    const wchar_t pipeName[] = L"\\\\.\\pipe\\lumvik_vendor_probe";
    cl::UniqueFile pipe(CreateNamedPipeW(pipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 0, 0,
                                         0, nullptr));
    ASSERT_TRUE(pipe);
    cl::UniqueHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = connected.get();
    ConnectNamedPipe(pipe.get(), &overlapped);
    // An overlapped ConnectNamedPipe reports ERROR_IO_PENDING while no client has connected yet.
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    for (const std::wstring& path : {std::wstring(pipeName), L"\"" + std::wstring(pipeName) + L"\" -x",
                                     std::wstring(L"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\lumvik_vendor_probe"),
                                     std::wstring(L"//./pipe/lumvik_vendor_probe")}) {
        EXPECT_EQ(GetVendor(path), L"");
        EXPECT_EQ(GetSignerName(path), L"");
        EXPECT_EQ(GetCompanyName(path), L"");
    }
    EXPECT_EQ(WaitForSingleObject(connected.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Cancels the pending connect before the pipe and event handles are closed.
    CancelIo(pipe.get());
}

// However many requests wait and however few threads take them, every field
// gets exactly what GetVendor gives for its own command line.
TEST(VendorLookups, EachFieldGetsItsOwnVendor)
{
    constexpr std::size_t kRequests = 60;
    // Tries one thread, three threads and 0. The 60 requests cycle through the vendor table, so
    // each case appears several times.
    for (unsigned threads : {1u, 3u, 0u}) {
        std::vector<std::array<wchar_t, 256>> fields(kRequests);
        {
            VendorLookups lookups(threads);
            for (std::size_t i = 0; i < kRequests; ++i) {
                fields[i].fill(L'#');
                lookups.Request(fields[i].data(), fields[i].size(),
                                WithDir(kVendorCases[i % std::size(kVendorCases)].commandLine, testsupport::BinDir()));
            }
            lookups.Wait();
        }
        for (std::size_t i = 0; i < kRequests; ++i)
            EXPECT_STREQ(fields[i].data(), kVendorCases[i % std::size(kVendorCases)].expected)
                << "threads " << threads << ", request " << i;
    }
}

TEST(VendorLookups, VendorIsCutToItsField)
{
    // Five slots hold "Lumv" plus NUL: the signer's name is cut to the field the overload takes
    // from the array.
    wchar_t field[5];
    std::fill(std::begin(field), std::end(field), L'#');
    VendorLookups lookups;
    lookups.Request(field, testsupport::BinDir() + L"\\lumvik_vendor_signed.exe");
    lookups.Wait();
    EXPECT_STREQ(field, L"Lumv");
}

TEST(GetVendor, FileHeldWithoutReadSharingHasNoSigner)
{
    const std::wstring file = testsupport::BinDir() + L"\\lumvik_vendor_signed.exe";
    // Opening with share mode 0 keeps others from reading the file, and the signer lookup then
    // gives "".
    cl::UniqueFile held(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(GetSignerName(file), L"");
}

}  // namespace
