// The texts of the User, Type and Vendor columns.
#include <gtest/gtest.h>

#include <string>

#include "GridTexts.h"
#include "TestSupport.h"

namespace {

TEST(GridTexts, LocationTextNamesTheKindOfOrigin)
{
    const struct { int32_t location; const wchar_t* text; } cases[] = {
        {0, L"-"}, {1, L"Startmenu"}, {2, L"Startmenu"}, {3, L"Service"}, {4, L"Registry"}, {5, L"Registry"},
        {6, L"Registry"}, {7, L"Registry"}, {8, L"Service"}, {9, L"-"}, {-1, L"-"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocationText(c.location), c.text) << c.location;
}

TEST(GridTexts, AccountNameOfASidOrOneBlank)
{
    wchar_t user[256] = {};
    DWORD chars = 256;
    GetUserNameW(user, &chars);
    const std::wstring own = SidToAccountName(testsupport::CurrentUserSid());
    ASSERT_GT(own.size(), wcslen(user));
    EXPECT_EQ(own.substr(own.size() - wcslen(user) - 1), std::wstring(L"\\") + user);
    for (const wchar_t* unresolved : {L"", L"LocalSystem", L".\\svcuser", L"S-1-5-21-1-2-3-987654"})
        EXPECT_EQ(SidToAccountName(unresolved), L" ") << unresolved;
}

TEST(GridTexts, VendorIsReadOncePerProgramAndAnEmptyOneAgainAtTheNextFill)
{
    const std::wstring dir = testsupport::MakeTempDir(L"gridvendor");
    const std::wstring program = dir + L"\\vendor app.exe";
    ASSERT_TRUE(CopyFileW((testsupport::BinDir() + L"\\lumvik_vendor_versioned.exe").c_str(), program.c_str(), FALSE));
    GridTextCache cache;
    EXPECT_EQ(cache.Vendor(L"\"" + program + L"\" /tray"), L"Lumvik Test Company");
    // Gone from disk: a cached program keeps its vendor under every name.
    ASSERT_TRUE(DeleteFileW(program.c_str()));
    EXPECT_EQ(cache.Vendor(L"\"" + program + L"\" /tray"), L"Lumvik Test Company");
    std::wstring upper = program;
    for (auto& c : upper) c = towupper(c);
    EXPECT_EQ(cache.Vendor(L"\"" + upper + L"\""), L"Lumvik Test Company");
    EXPECT_EQ(cache.Vendor(L"C:\\nowhere\\none.exe"), L"");
    // A program away when it was looked up: empty for the rest of that
    // fill, and read again from the next fill on, once it is back.
    const std::wstring away = dir + L"\\away app.exe";
    EXPECT_EQ(cache.Vendor(L"\"" + away + L"\""), L"");
    ASSERT_TRUE(CopyFileW((testsupport::BinDir() + L"\\lumvik_vendor_versioned.exe").c_str(), away.c_str(), FALSE));
    EXPECT_EQ(cache.Vendor(away), L"");
    cache.StartFill();
    EXPECT_EQ(cache.Vendor(L"\"" + away + L"\""), L"Lumvik Test Company");
    EXPECT_EQ(cache.Vendor(away), L"Lumvik Test Company");
    EXPECT_EQ(cache.AccountName(L""), L" ");
    testsupport::RemoveTree(dir);
}

}  // namespace
