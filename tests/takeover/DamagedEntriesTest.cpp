// Managed entries whose store section is damaged: listed, never acted on,
// and written back exactly as found.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Definitions.h"
#include "OriginFixture.h"
#include "ScopedOverride.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

// A Run key of the test's own, machine-wide in the 64-bit view, holding a
// default value and bystanders with the names a damaged entry falls back to.
const wchar_t kRunKey[] = L"SOFTWARE\\LumvikDamagedRun";
// The Key the damaged section carries before its case changes it; SetUp writes no value of this
// name into kRunKey, so the entry's own origin is never present.
const wchar_t kEntryKey[] = L"LumvikDamaged";


// One value as stored: its type and bytes.
struct Raw {
    // The registry value type. The defaulted comparison below covers it along with the bytes, so a
    // value with the right bytes but a changed type still compares unequal.
    DWORD type;
    std::string bytes;
    // Two Sections compare equal only when they have the same names, each with the same type and
    // bytes; this is how a written-back section is checked against m_Damaged.
    bool operator==(const Raw&) const = default;
};
using Section = std::map<std::wstring, Raw>;

// The byte count comes from the wstring's length, not from wcslen, so a NUL inside the text is
// kept and the terminator is added. For example, L"ab" gives 6 bytes, and L"" gives the 2 bytes of
// the NUL alone.
Raw Text(const std::wstring& text)   // with its NUL, and any NUL inside it
{
    return {REG_SZ, std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t))};
}

// The DWORD's four bytes in memory order, which is how RegEnumValueW hands REG_DWORD data back in
// ReadKey.
Raw Number(DWORD n) { return {REG_DWORD, std::string(reinterpret_cast<const char*>(&n), sizeof(n))}; }

// Every value of a key below HKEY_LOCAL_MACHINE; empty when it is missing.
Section ReadKey(const std::wstring& path, REGSAM view)
{
    Section values;
    cl::UniqueKey key;
    // A key that does not open gives an empty Section, and callers read that as "missing", as with
    // the StoreSection(1, 1) check after the release.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) return values;
    // Enumeration runs by index and stops at the first index that does not return ERROR_SUCCESS,
    // which is normally ERROR_NO_MORE_ITEMS after the last value.
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        BYTE data[4096];
        // Both lengths are reset on each pass because RegEnumValueW overwrites them. nameLength
        // counts characters without the NUL; size counts bytes.
        DWORD nameLength = 512, size = sizeof(data), type = 0;
        if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        // The name is taken with its returned length, so the default value reads back as L"". The
        // data keeps its trailing NUL, which matches the bytes that Text() builds.
        values[std::wstring(name, nameLength)] = {type, std::string(reinterpret_cast<char*>(data), size)};
    }
    return values;
}

void WriteKey(const std::wstring& path, REGSAM view, const Section& values)
{
    // The tree is deleted first so the key ends up holding exactly the given values, with none
    // left from an earlier write or an earlier run.
    testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, path, view);
    cl::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                             nullptr, key.put(), nullptr));
    for (const auto& [name, raw] : values)
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name.c_str(), 0, raw.type,
                                                reinterpret_cast<const BYTE*>(raw.bytes.data()),
                                                static_cast<DWORD>(raw.bytes.size())));
}

// The path of section n in store copy number copy. For example, StoreSection(0, 1) is StoreKey() +
// L"\\ManagedStartups0\\1".
std::wstring StoreSection(int copy, int n)
{
    return StoreKey() + L"\\ManagedStartups" + std::to_wstring(copy) + L"\\" + std::to_wstring(n);
}

// A whole section of a machine Run entry, kept controlled, as a save writes it.
Section IntactSection(const std::wstring& key)
{
    Section s;
    // These string fields are written as empty REG_SZ values, 2 bytes each, holding only the NUL.
    for (const wchar_t* name : {L"WorkingDir", L"UserID", L"Arguments", L"Vendor", L"OriginalParam"}) s[name] = Text(L"");
    s[L"Index"] = Number(0);
    s[L"Location"] = Number(LOCATION_MACHINE_RUN64);
    s[L"Key"] = Text(key);
    s[L"Command"] = Text(L"C:\\Tools\\" + key + L".exe");
    s[L"OriginalLocation"] = Text(kRunKey);
    for (const wchar_t* name : {L"LowCPU", L"LowIO", L"PreDelayMS", L"PostDelayMS"}) s[name] = Number(0);
    // The cast stores the all-ones DWORD, the same bit pattern as the -1 that the take-over calls
    // pass for this option.
    s[L"MaxTimeAfterLogonMS"] = Number(static_cast<DWORD>(-1));
    s[L"LaunchOptions"] = Number(LAUNCH_DEFAULT);
    return s;
}

// name becomes the suffix of the test's name. damage changes an intact Section in place, and its
// second argument is the test's Startup folder, used by the cases that turn the entry into a
// Startup one.
struct DamageCase {
    const char* name;
    void (*damage)(Section& s, const std::wstring& startupFolder);
};

// Each case damages section 0 in one way: a value that is missing, of the wrong type, led or cut
// by a NUL, 256 characters long, or an empty Key that would name a whole folder or a Run key's
// default value. Every case expects the same outcome.
const DamageCase kDamage[] = {
    {"KeyMissing", [](Section& s, const std::wstring&) { s.erase(L"Key"); }},
    {"KeyOfWrongType", [](Section& s, const std::wstring&) { s[L"Key"] = Number(7); }},
    {"KeyLedByNul", [](Section& s, const std::wstring&) { s[L"Key"] = Text(std::wstring(L"\0Bystander", 10)); }},
    {"KeyCutByNul", [](Section& s, const std::wstring&) { s[L"Key"] = Text(std::wstring(L"Bystander\0tail", 14)); }},
    {"KeyTooLong", [](Section& s, const std::wstring&) { s[L"Key"] = Text(std::wstring(256, L'k')); }},
    {"LocationMissing", [](Section& s, const std::wstring&) { s.erase(L"Location"); }},
    {"LocationOfWrongType", [](Section& s, const std::wstring&) { s[L"Location"] = {REG_BINARY, "\x06"}; }},
    {"NeitherIndexNorLocation",
     [](Section& s, const std::wstring&) {
         // With both removed, the section cannot be placed by its position or by its kind of
         // origin.
         s.erase(L"Index");
         s.erase(L"Location");
     }},
    {"OnlyOtherValues",
     [](Section& s, const std::wstring&) {
         // The section is emptied, and then one unrelated value is added, so the subkey still has
         // content but none of the names a save writes.
         s.clear();
         s[L"Something"] = Text(L"else");
     }},
    {"OriginalLocationMissing", [](Section& s, const std::wstring&) { s.erase(L"OriginalLocation"); }},
    {"OriginalLocationEmpty", [](Section& s, const std::wstring&) { s[L"OriginalLocation"] = Text(L""); }},
    {"CommandMissing", [](Section& s, const std::wstring&) { s.erase(L"Command"); }},
    {"CommandOfWrongType", [](Section& s, const std::wstring&) { s[L"Command"] = {REG_BINARY, "C:\\x.exe"}; }},
    {"LaunchOptionsOfWrongType", [](Section& s, const std::wstring&) { s[L"LaunchOptions"] = {REG_BINARY, "\x02"}; }},
    {"StartupKeyEmpty",
     [](Section& s, const std::wstring& folder) {
         // This turns the entry into a user Startup entry with an empty Key. The folder plus the
         // Key then names m_Folder itself, which holds LumvikBystander.lnk, and Origins() tracks
         // that file through TreeState.
         s[L"Location"] = Number(LOCATION_USER_STARTUP);
         s[L"UserID"] = Text(CurrentUserSid());
         s[L"OriginalLocation"] = Text(folder);
         s[L"Key"] = Text(L"");
     }},
    {"CommonStartupKeyEmpty",
     [](Section& s, const std::wstring& folder) {
         // The same empty Key, but for the all-users Startup Location, with no UserID set.
         s[L"Location"] = Number(LOCATION_COMMON_STARTUP);
         s[L"OriginalLocation"] = Text(folder);
         s[L"Key"] = Text(L"");
     }},
    {"DefaultValueWithoutRunKey",
     [](Section& s, const std::wstring&) {
         // An empty Key would name the L"" default value written into kRunKey, and the empty
         // OriginalLocation leaves no Run key to find it in.
         s[L"Key"] = Text(L"");
         s[L"OriginalLocation"] = Text(L"");
     }},
};

// Section 0 holds the damaged entry and section 1 holds an intact one. ReportingTest routes
// reports into g_events, so the single warning can be counted.
class DamagedEntry : public ReportingTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    void SetUp() override
    {
        ReportingTest::SetUp();
        // The cleanup is queued before anything is written, so a failed assertion below still has
        // the key removed by TearDown.
        m_Cleanups.push_back([] { testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, kRunKey, KEY_WOW64_64KEY); });
        // The default value and the two bystanders are the values a damaged entry must never
        // touch.
        WriteKey(kRunKey, KEY_WOW64_64KEY,
                 {{L"", Text(L"C:\\Tools\\default.exe")},
                  {L"NotUsed", Text(L"C:\\Tools\\notused.exe")},
                  {L"Bystander", Text(L"C:\\Tools\\bystander.exe")}});
        // A file in the test's Startup folder, for the empty-Key Startup cases to leave alone.
        ASSERT_TRUE(testsupport::WriteFileBytes(m_Folder + L"\\LumvikBystander.lnk", "bystander"));

        // Section 0 damaged, section 1 an intact entry whose value is back in the Run key.
        m_Damaged = IntactSection(kEntryKey);
        // m_Folder already exists here, because OriginTest::SetUp made it.
        GetParam().damage(m_Damaged, m_Folder);
        // The store lives in the 32-bit view, and every ReadKey of the store below uses the same
        // view.
        WriteKey(StoreSection(0, 0), KEY_WOW64_32KEY, m_Damaged);
        Section intact = IntactSection(L"LumvikIntact");
        // Index 1 places the intact entry second, after the damaged one.
        intact[L"Index"] = Number(1);
        WriteKey(StoreSection(0, 1), KEY_WOW64_32KEY, intact);
        WriteKey(StoreKey() + L"\\General", KEY_WOW64_32KEY, {{L"CrashDetect", Number(0)}, {L"ID", Number(0)}});
        cl::UniqueKey run;
        // The intact entry is under control, yet its value is put back into the Run key. This
        // gives the sweep exactly one value to take, so EnforceKeepControlled is expected to
        // return 1.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, run.put()));
        const Raw back = Text(L"C:\\Tools\\LumvikIntact.exe");
        RegSetValueExW(run.get(), L"LumvikIntact", 0, REG_SZ, reinterpret_cast<const BYTE*>(back.bytes.data()),
                       static_cast<DWORD>(back.bytes.size()));
    }

    // The origins a damaged entry could name, as they are now.
    std::string Origins()
    {
        // The Run key is read in the same 64-bit view it was written in.
        Section run = ReadKey(kRunKey, KEY_WOW64_64KEY);
        run.erase(L"LumvikIntact");   // the intact entry's own value, which the sweep takes
        // The folder's state comes first, followed by each remaining Run value as name=bytes. The
        // names are narrowed one wchar_t at a time, which keeps the ASCII names used here
        // readable.
        std::string state = TreeState(m_Folder);
        for (const auto& [name, raw] : run) state += std::string(name.begin(), name.end()) + "=" + raw.bytes + ";";
        return state;
    }

    // The damaged section exactly as written; the save checks compare against it.
    Section m_Damaged;
};

}  // namespace

TEST_P(DamagedEntry, IsListedNeverActedOnAndWrittenBackAsFound)
{
    // Taken before any call, so the comparison after ReleaseAll covers the whole test.
    const std::string origins = Origins();
    // The count includes the damaged section: it is loaded and listed, not dropped.
    ASSERT_EQ(2, m_Data.LoadManagedList());
    Entry damaged;
    ASSERT_TRUE(m_Data.FindManagedEntryByIndex(0, damaged));   // listed, for a user to see

    // The start's sweep takes the intact entry's value again, and only that.
    EXPECT_EQ(1, m_Data.EnforceKeepControlled());
    // A count of 0 means the sweep removed the intact entry's value from the Run key again.
    EXPECT_EQ(0u, ReadKey(kRunKey, KEY_WOW64_64KEY).count(L"LumvikIntact"));
    std::vector<std::wstring> starts;
    // Only the intact entry is in the start list, so the damaged one is never launched.
    for (const Entry& e : m_Data.GetStartListForUser(L"", L"", true, false)) starts.emplace_back(e.Key);
    EXPECT_EQ(std::vector<std::wstring>{L"LumvikIntact"}, starts);
    // Acting on the damaged entry is refused with ERR_ENTRY_DAMAGED, both for a release and for an
    // options change.
    EXPECT_EQ(ERR_ENTRY_DAMAGED, m_Data.ReleaseFromControl(0, damaged.Location, damaged.Key));
    EXPECT_EQ(ERR_ENTRY_DAMAGED, m_Data.SetEntryOptions(0, damaged.Location, damaged.Key, 0, 0, -1, 0, 0, 0x1FC));
    EXPECT_EQ(1, m_Data.ReleaseAll()) << "only the intact entry is released";
    // No Run value, default value or Startup file that a damaged entry could name has changed.
    EXPECT_EQ(origins, Origins());
    // The damaged entry stays managed after ReleaseAll.
    EXPECT_EQ(1, m_Data.GetManagedCount());

    // Exactly one report is made for the damaged section across all the calls above.
    ASSERT_EQ(1u, g_events.size());
    EXPECT_NE(std::wstring::npos, g_events.front().find(L"ManagedStartups0\\0")) << "the warning names the section";

    // The release saved the list into copy 1: the section as it was found.
    EXPECT_EQ(m_Damaged, ReadKey(StoreSection(1, 0), KEY_WOW64_32KEY));
    // The intact entry was released, so copy 1 has no section 1 left.
    EXPECT_TRUE(ReadKey(StoreSection(1, 1), KEY_WOW64_32KEY).empty());
    // A fresh object loads the saved store and still finds the damaged entry, so it survives a
    // restart.
    AutoRunData again(true);
    EXPECT_EQ(1, again.LoadManagedList());
}

// Moved, it takes its section with it: the save writes each entry's own values.
TEST_P(DamagedEntry, MovesWithItsSection)
{
    ASSERT_EQ(2, m_Data.LoadManagedList());
    Entry damaged;
    ASSERT_TRUE(m_Data.FindManagedEntryByIndex(0, damaged));
    // Moving down by one places the damaged entry at index 1 and triggers a save.
    ASSERT_EQ(1, m_Data.MoveDown(0, damaged.Location, damaged.Key, 1));
    // That save went to copy 1 and wrote the damaged values at position 1, unchanged.
    EXPECT_EQ(m_Damaged, ReadKey(StoreSection(1, 1), KEY_WOW64_32KEY));
    EXPECT_EQ(Text(L"LumvikIntact"), ReadKey(StoreSection(1, 0), KEY_WOW64_32KEY)[L"Key"]);
    // Release is still refused at the new index.
    EXPECT_EQ(ERR_ENTRY_DAMAGED, m_Data.ReleaseFromControl(1, damaged.Location, damaged.Key));
    EXPECT_EQ(0, m_Data.MoveUp(1, damaged.Location, damaged.Key, 1));
    // The next save is expected in copy 0, so saves alternate between the two copies, and the
    // damaged section is back at position 0 exactly as found.
    EXPECT_EQ(m_Damaged, ReadKey(StoreSection(0, 0), KEY_WOW64_32KEY));
}

// Each instance is named after its DamageCase, for example Store/DamagedEntry.X/KeyMissing.
INSTANTIATE_TEST_SUITE_P(Store, DamagedEntry, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });
