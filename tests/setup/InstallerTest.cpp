/*
 * Checks the setup plug-in DLL from outside: its version resource must carry fixed strings and
 * version numbers, and an installer built to call its three exports must, when run silently, write
 * the expected answers to a results file. VersionString reads one named entry from the resource's
 * US English, Unicode string table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SetupFixtures.h"
#include "TestSupport.h"

using namespace setuptest;

namespace {

std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name)
{
    wchar_t* value = nullptr;
    UINT length = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // Returning a marker instead of failing lets EXPECT_EQ show which entry is absent and carry on
    // with the rest.
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return L"<missing>";
    return std::wstring(value);
}

TEST(PluginFile, CarriesItsVersionResource)
{
    std::wstring dll = HelperPath(L"lumviksetup.dll");
    DWORD size = GetFileVersionInfoSizeW(dll.c_str(), nullptr);
    // Zero means the file has no version resource or cannot be found.
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(dll.c_str(), 0, size, info.data()));

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"NSIS Helper DLL"},
        {L"FileVersion", L"1.0.0.0"},
        {L"ProductVersion", L"1.0.0.0"},
        {L"OriginalFilename", L"lumviksetup.dll"},
    };
    for (const auto& [name, expected] : strings) EXPECT_EQ(std::wstring(expected), VersionString(info, name)) << name;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major number and the low word the minor, so 1.0 is 0x00010000; the low
    // double word holds build and revision, both 0.
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    EXPECT_EQ(0u, fixed->dwProductVersionLS);
}

// The installer built from PluginCalls.nsi, run silently: with the service not
// installed and no panel running the three calls answer 1, 1060 and 0.
TEST(Installer, CallsTheThreeExportsByFullPathSilently)
{
    // Makes sure no service of that name exists, so the start call meets a service that is not
    // installed.
    FixtureService::RemoveExisting();
    std::wstring dir = testsupport::MakeTempDir(L"lumvik-installer-");
    // /S runs the installer silently and /D= sets the folder where it writes results.txt; NSIS
    // reads /D= only as the last argument and without quotes.
    ChildProcess installer(L"\"" + HelperPath(L"lumvik_setup_plugin_calls.exe") + L"\" /S /D=" + dir);
    ASSERT_TRUE(installer);
    ASSERT_TRUE(installer.WaitForExit(60000));
    EXPECT_EQ(0u, installer.ExitCode());

    // 1060 is ERROR_SERVICE_DOES_NOT_EXIST.
    EXPECT_EQ("IsServiceStoppedOrNotInstalled=1\r\n"
              "ZelvanLumvikStartService=1060\r\n"
              "ZelvanLumvikExit=0\r\n",
              testsupport::ReadFileBytes(dir + L"\\results.txt"));
    testsupport::RemoveTree(dir);
}

}  // namespace
