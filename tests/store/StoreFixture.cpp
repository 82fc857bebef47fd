/*
 * Builds and compares Entry records for tests, finds and removes the store under
 * HKEY_LOCAL_MACHINE in the 32-bit view, and reads the store's managed keys back through a fresh
 * AutoRunData load. It also writes the store the way the first design did, through
 * RegistryIniFile. StoreTest's TearDown lifts the write budget before it deletes the store, so a
 * test that set the budget leaves nothing behind.
 */
#include "StoreFixture.h"

#include <cwchar>

#include "CaseMap.h"
#include "Definitions.h"
#include "RegistryIniFile.h"
#include "TestSupport.h"

// Every other field keeps what a default-made Entry holds.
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
    // -1 lifts any budget a test set, so the next test starts with a writable store.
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

void FirstDesignSave(const std::vector<Entry>& entries)
{
    cl::RegistryIniFile ini(REGISTRY_KEY, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY);
    ini.Open(HKEY_LOCAL_MACHINE, true);
    const int crash = ini.ReadInteger(L"General", L"CrashDetect", 0);
    const int id = ini.ReadInteger(L"General", L"ID", 0);
    // After a save that left CrashDetect set, the copy that ID names is written again. Otherwise
    // the other copy is used: ID 0 gives 1, and 1 (or any other value) gives 0.
    const int target = crash != 0 ? id : id == 0 ? 1 : 0;
    ini.WriteInteger(L"General", L"CrashDetect", 1);
    ini.WriteInteger(L"General", L"ID", target);
    const std::wstring base = L"ManagedStartups" + std::to_wstring(target) + L"\\";
    int n = 0;
    for (const Entry& e : entries) {
        const std::wstring section = base + std::to_wstring(n);
        ini.WriteInteger(section, L"Index", n++);
        ini.WriteInteger(section, L"Location", e.Location);
        for (const auto& [name, text] : {std::pair{L"Key", e.Key}, {L"Command", e.Command}, {L"WorkingDir", e.WorkingDir},
                                         {L"UserID", e.UserID}, {L"Arguments", e.Arguments}, {L"Vendor", e.Vendor},
                                         {L"OriginalLocation", e.OriginalLocation}, {L"OriginalParam", e.OriginalParam}})
            ini.WriteString(section, name, text);
        for (const auto& [name, number] : {std::pair{L"LowCPU", e.LowCPU}, {L"LowIO", e.LowIO}, {L"PreDelayMS", e.PreDelayMS},
                                           {L"PostDelayMS", e.PostDelayMS}, {L"MaxTimeAfterLogonMS", e.MaxTimeAfterLogonMS},
                                           {L"LaunchOptions", e.LaunchOptions}})
            ini.WriteInteger(section, name, number);
    }
    // With 3 entries, sections 3 to 202 are erased, so the entries of an earlier list up to 200
    // entries longer do not linger past the new end.
    for (const int end = n + 200; n < end; ++n) ini.EraseSection(base + std::to_wstring(n));
    // Cleared only after every section is written, so a 1 found later marks a save that stopped
    // part way.
    ini.WriteInteger(L"General", L"CrashDetect", 0);
}
