#include "StoreFixture.h"

#include <cwchar>

#include "CaseMap.h"
#include "Definitions.h"
#include "RegistryIniFile.h"
#include "TestSupport.h"

Entry MakeEntry(int32_t location, const std::wstring& key, const std::wstring& userId, const std::wstring& command)
{
    Entry e;
    e.Location = location;
    cl::CopyText(e.Key, key);
    cl::CopyText(e.UserID, userId);
    cl::CopyText(e.Command, command);
    return e;
}

void ExpectSameEntry(const Entry& a, const Entry& b, bool compareIndex)
{
    if (compareIndex) {
        EXPECT_EQ(a.Index, b.Index);
    }
    EXPECT_EQ(a.Location, b.Location);
    EXPECT_STREQ(a.Key, b.Key);
    EXPECT_STREQ(a.Command, b.Command);
    EXPECT_STREQ(a.WorkingDir, b.WorkingDir);
    EXPECT_STREQ(a.UserID, b.UserID);
    EXPECT_STREQ(a.Arguments, b.Arguments);
    EXPECT_STREQ(a.Vendor, b.Vendor);
    EXPECT_STREQ(a.OriginalLocation, b.OriginalLocation);
    EXPECT_STREQ(a.OriginalParam, b.OriginalParam);
    EXPECT_EQ(a.LowCPU, b.LowCPU);
    EXPECT_EQ(a.LowIO, b.LowIO);
    EXPECT_EQ(a.PreDelayMS, b.PreDelayMS);
    EXPECT_EQ(a.PostDelayMS, b.PostDelayMS);
    EXPECT_EQ(a.MaxTimeAfterLogonMS, b.MaxTimeAfterLogonMS);
    EXPECT_EQ(a.LaunchOptions, b.LaunchOptions);
}

std::wstring StoreKey() { return REGISTRY_KEY; }

void DeleteStore()
{
    testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, StoreKey(), KEY_WOW64_32KEY);
}

void StoreTest::TearDown()
{
    cl::RegistryIniFile::SetWriteBudget(-1);
    DeleteStore();
}

std::vector<std::wstring> StoredKeys()
{
    AutoRunData store(true);
    store.LoadManagedList();
    std::vector<std::wstring> keys;
    for (const auto& e : store.GetManagedList()) keys.push_back(e.Key);
    return keys;
}
