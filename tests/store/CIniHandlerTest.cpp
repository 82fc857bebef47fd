/*
 * Tests the ini-style handler over the machine store. While closed, exchanges and section erasure
 * return 0 and leave the caller's value untouched. Reads of missing values give the default with
 * success, and read and write modes switch in turn. A write in machine mode lands under the 32-bit
 * registry view.
 */
#include <gtest/gtest.h>

#include "CIniHandler.h"
#include "Definitions.h"
#include "StoreFixture.h"

using CIniHandlerTest = StoreTest;

TEST_F(CIniHandlerTest, ExchangeOnClosedObjectFailsAndKeepsValue)
{
    CIniHandler ini(true);
    int v = 17;
    std::wstring s = L"keep";
    // Returns 0 while closed; v keeps 17 because the default is not applied either.
    EXPECT_EQ(0, ini.ExchangeInteger(v, L"General", L"ID", 5));
    EXPECT_EQ(0, ini.ExchangeString(s, L"General", L"X", L"d"));
    EXPECT_EQ(17, v);
    EXPECT_EQ(L"keep", s);
    EXPECT_EQ(0, ini.EraseSection(L"General"));
}

TEST_F(CIniHandlerTest, ReadingMissingGivesDefaultWithSuccess)
{
    CIniHandler ini(true);
    ASSERT_TRUE(ini.OpenRead());   // key absent: still open, reads give defaults
    int v = 0;
    std::wstring s;
    // A missing value returns 1 and stores the default 510.
    EXPECT_EQ(1, ini.ExchangeInteger(v, L"Nope", L"X", 510));
    EXPECT_EQ(510, v);
    EXPECT_EQ(1, ini.ExchangeString(s, L"Nope", L"X", L"NotUsed"));
    EXPECT_EQ(L"NotUsed", s);
}

TEST_F(CIniHandlerTest, ModesSwitchThroughClose)
{
    CIniHandler ini(true);
    ASSERT_TRUE(ini.OpenRead());
    ASSERT_TRUE(ini.OpenRead());
    EXPECT_EQ(CIniHandler::MODE_READ, ini.Mode());
    int v = 3;
    // EraseSection needs write mode: 0 in read mode, but 1 in write mode even for a section that
    // never existed.
    EXPECT_EQ(0, ini.EraseSection(L"General"));    // not open for writing
    ASSERT_TRUE(ini.OpenWrite());
    EXPECT_EQ(CIniHandler::MODE_WRITE, ini.Mode());
    // In write mode the exchange stores v (3), which the read after switching back returns.
    EXPECT_EQ(1, ini.ExchangeInteger(v, L"General", L"ID", 0));
    EXPECT_EQ(1, ini.EraseSection(L"NeverThere"));
    ASSERT_TRUE(ini.OpenRead());
    v = 0;
    EXPECT_EQ(1, ini.ExchangeInteger(v, L"General", L"ID", 0));
    EXPECT_EQ(3, v);
    EXPECT_TRUE(ini.Close());
    EXPECT_EQ(CIniHandler::MODE_CLOSED, ini.Mode());
}

TEST_F(CIniHandlerTest, MachineStoreLivesInThe32BitView)
{
    {
        CIniHandler ini(true);
        ASSERT_TRUE(ini.OpenWrite());
        int v = 1;
        ASSERT_EQ(1, ini.ExchangeInteger(v, L"General", L"ID", 0));
    }
    HKEY k = nullptr;
    // Skips the first nine characters of REGISTRY_KEY so the remainder follows Wow6432Node.
    std::wstring path = std::wstring(L"SOFTWARE\\Wow6432Node\\") + (REGISTRY_KEY + 9) + L"\\General";
    // KEY_WOW64_64KEY opens paths as written in the native view, so the Wow6432Node path must
    // exist and the plain path must not.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k));
    RegCloseKey(k);
    std::wstring native = std::wstring(REGISTRY_KEY) + L"\\General";
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, native.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k));
}
