#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Definitions.h"
#include "RegistryIniFile.h"
#include "StoreFixture.h"
#include "Unique.h"

namespace {

// Raw access to the store, beside the code under test.
cl::RegistryIniFile RawStore()
{
    cl::RegistryIniFile ini(REGISTRY_KEY, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY);
    ini.Open(HKEY_LOCAL_MACHINE, true);
    return ini;
}

void SetGeneral(int crash, int id)
{
    auto ini = RawStore();
    ini.WriteInteger(L"General", L"CrashDetect", crash);
    ini.WriteInteger(L"General", L"ID", id);
}

void SaveKeys(AutoRunData& d, const std::vector<std::wstring>& keys, int options)
{
    d.ClearManaged();
    for (const auto& k : keys) {
        Entry e = MakeEntry(6, k, L"", L"C:\\" + k + L".exe");
        e.LaunchOptions = options;
        d.AddManagedEntry(e, false);
    }
}

Entry FullEntry(wchar_t fill)
{
    Entry e;
    e.Location = 2;
    auto fillText = [fill](auto& field) {
        size_t n = sizeof(field) / sizeof(field[0]) - 1;
        for (size_t i = 0; i < n; ++i) field[i] = fill;
        field[n] = L'\0';
    };
    fillText(e.Key);
    fillText(e.Command);
    fillText(e.WorkingDir);
    fillText(e.UserID);
    fillText(e.Arguments);
    fillText(e.Vendor);
    fillText(e.OriginalLocation);
    fillText(e.OriginalParam);
    e.LowCPU = 30;
    e.LowIO = -2;
    e.PreDelayMS = 1000;
    e.PostDelayMS = 2000;
    e.MaxTimeAfterLogonMS = 0x7FFFFFFF;
    e.LaunchOptions = 0x3FFFF;
    return e;
}

}  // namespace

using ManagedStore = StoreTest;

TEST_F(ManagedStore, RecordsRoundTripWholeIncludingFullTexts)
{
    AutoRunData d(true);
    Entry fresh;
    fresh.Location = 7;
    d.AddManagedEntry(fresh, false);
    d.AddManagedEntry(FullEntry(L'\u00E9'), false);
    ASSERT_EQ(0, d.SaveManagedList());

    AutoRunData back(true);
    ASSERT_EQ(2, back.LoadManagedList());
    auto a = d.GetManagedList();
    auto b = back.GetManagedList();
    ExpectSameEntry(a.front(), b.front());
    ExpectSameEntry(a.back(), b.back());
    EXPECT_STREQ(L"", b.front().Key);   // empty stays empty, not "NotUsed"
}

TEST_F(ManagedStore, MissingValuesLoadTheirDefaults)
{
    {
        auto ini = RawStore();
        ini.WriteInteger(L"ManagedStartups0\\0", L"Location", 4);
        ini.WriteString(L"ManagedStartups0\\0", L"Key", L"k");
        ini.WriteString(L"ManagedStartups0\\1", L"PreDelayMS", L"250");   // hand-edited text number
        ini.WriteInteger(L"ManagedStartups0\\1", L"Index", 9);
        ini.WriteString(L"ManagedStartups0\\1", L"LowCPU", L"many");
        ini.WriteInteger(L"ManagedStartups0\\3", L"Index", 3);   // behind the gap: never reached
    }
    AutoRunData d(true);
    ASSERT_EQ(2, d.LoadManagedList());
    auto list = d.GetManagedList();
    const Entry& e = list.front();
    EXPECT_EQ(-1, e.Index);
    EXPECT_EQ(4, e.Location);
    EXPECT_STREQ(L"k", e.Key);
    EXPECT_STREQ(L"NotUsed", e.Command);
    EXPECT_STREQ(L"NotUsed", e.OriginalParam);
    EXPECT_EQ(-1, e.MaxTimeAfterLogonMS);
    EXPECT_EQ(510, e.LaunchOptions);
    EXPECT_EQ(0, e.LowIO);
    const Entry& f = list.back();
    EXPECT_EQ(9, f.Index);                // kept as stored, not renumbered
    EXPECT_EQ(-1, f.Location);
    EXPECT_EQ(250, f.PreDelayMS);
    EXPECT_EQ(0, f.LowCPU);
}

TEST_F(ManagedStore, OverlongStoredTextLoadsEmpty)
{
    {
        auto ini = RawStore();
        ini.WriteInteger(L"ManagedStartups0\\0", L"Location", 6);
        ini.WriteString(L"ManagedStartups0\\0", L"Key", std::wstring(256, L'k'));
        ini.WriteString(L"ManagedStartups0\\0", L"UserID", std::wstring(127, L'u'));
    }
    AutoRunData d(true);
    ASSERT_EQ(1, d.LoadManagedList());
    EXPECT_STREQ(L"", d.GetManagedList().front().Key);
    EXPECT_EQ(127u, wcslen(d.GetManagedList().front().UserID));
}

TEST_F(ManagedStore, SavesAlternateCopiesAndLoadReadsTheLatest)
{
    AutoRunData d(true);
    int expectedCopy = 1;
    for (int round = 0; round < 3; ++round) {
        SaveKeys(d, {L"r" + std::to_wstring(round)}, 510);
        ASSERT_EQ(0, d.SaveManagedList());
        auto ini = RawStore();
        EXPECT_EQ(0, ini.ReadInteger(L"General", L"CrashDetect", -1));
        EXPECT_EQ(expectedCopy, ini.ReadInteger(L"General", L"ID", -1));
        EXPECT_EQ(L"r" + std::to_wstring(round),
                  ini.ReadString(L"ManagedStartups" + std::to_wstring(expectedCopy) + L"\\0", L"Key", L""));
        EXPECT_EQ(std::vector<std::wstring>{L"r" + std::to_wstring(round)}, StoredKeys());
        expectedCopy = 1 - expectedCopy;
    }
}

struct GeneralCase {
    const char* name;
    bool stored;
    int crash;
    int id;
    const wchar_t* loads;        // key of the copy the load reads ("" = empty list)
    int nextSaveCopy;
};

class GeneralStates : public StoreTest, public ::testing::WithParamInterface<GeneralCase> {};

TEST_P(GeneralStates, LoadReadsTheNamedCopyAndSaveWritesTheOther)
{
    const GeneralCase& c = GetParam();
    {
        auto ini = RawStore();
        for (int copy : {0, 1, 5}) {
            std::wstring section = L"ManagedStartups" + std::to_wstring(copy) + L"\\0";
            ini.WriteInteger(section, L"Index", 0);
            ini.WriteInteger(section, L"Location", 6);
            ini.WriteString(section, L"Key", L"copy" + std::to_wstring(copy));
        }
    }
    if (c.stored) SetGeneral(c.crash, c.id);
    std::vector<std::wstring> expected;
    if (*c.loads) expected.emplace_back(c.loads);
    EXPECT_EQ(expected, StoredKeys());

    AutoRunData d(true);
    SaveKeys(d, {L"new"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    auto ini = RawStore();
    EXPECT_EQ(L"new", ini.ReadString(L"ManagedStartups" + std::to_wstring(c.nextSaveCopy) + L"\\0", L"Key", L""));
    EXPECT_EQ(std::vector<std::wstring>{L"new"}, StoredKeys());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GeneralStates,
    ::testing::Values(GeneralCase{"nothing_stored", false, 0, 0, L"copy0", 1},
                      GeneralCase{"complete_in_1", true, 0, 1, L"copy1", 0},
                      GeneralCase{"complete_in_0", true, 0, 0, L"copy0", 1},
                      GeneralCase{"cut_while_writing_1", true, 1, 1, L"copy0", 1},
                      GeneralCase{"cut_while_writing_0", true, 1, 0, L"copy1", 0},
                      GeneralCase{"id_out_of_range", true, 0, 5, L"copy5", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagedStore, EmptyListSavesAndLoadsEmpty)
{
    AutoRunData d(true);
    ASSERT_EQ(0, d.SaveManagedList());
    EXPECT_TRUE(StoredKeys().empty());
    EXPECT_EQ(1, RawStore().ReadInteger(L"General", L"ID", -1));
}

TEST_F(ManagedStore, ShrunkListLeavesNoOldEntriesBehind)
{
    AutoRunData d(true);
    SaveKeys(d, {L"a", L"b", L"c"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    ASSERT_EQ(0, d.SaveManagedList());   // both copies hold three
    SaveKeys(d, {L"x"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    EXPECT_EQ(std::vector<std::wstring>{L"x"}, StoredKeys());
    EXPECT_EQ(L"", RawStore().ReadString(L"ManagedStartups" + std::to_wstring(RawStore().ReadInteger(L"General", L"ID", 0)) + L"\\1", L"Key", L""));
}

TEST_F(ManagedStore, FailedWriteIsReportedAndKeepsTheLastSave)
{
    AutoRunData d(true);
    SaveKeys(d, {L"old"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    SaveKeys(d, {L"new1", L"new2"}, 510);
    cl::RegistryIniFile::SetWriteBudget(5);
    EXPECT_EQ(ERR_STORE_WRITE_FAILED, d.SaveManagedList());
    cl::RegistryIniFile::SetWriteBudget(-1);
    EXPECT_EQ(std::vector<std::wstring>{L"old"}, StoredKeys());
}

// A save cut short after every single registry write in turn: a load then
// returns the list before that save or the list after it, never another.
TEST_F(ManagedStore, SaveCutAfterAnyWriteNeverLosesTheLastCompleteSave)
{
    const std::vector<std::wstring> before{L"a0", L"a1", L"a2"};
    const std::vector<std::wstring> after{L"b0", L"b1"};
    const std::vector<std::wstring> third{L"c0"};
    bool sawBefore = false, sawAfter = false;
    for (int budget = 0;; ++budget) {
        ASSERT_LT(budget, 1000) << "a save never completed";
        DeleteStore();
        AutoRunData d(true);
        SaveKeys(d, {L"z"}, 510);
        ASSERT_EQ(0, d.SaveManagedList());   // two complete saves: both copies hold data
        SaveKeys(d, before, 510);
        ASSERT_EQ(0, d.SaveManagedList());

        SaveKeys(d, after, 2);
        cl::RegistryIniFile::SetWriteBudget(budget);
        int rc = d.SaveManagedList();
        cl::RegistryIniFile::SetWriteBudget(-1);

        auto loaded = StoredKeys();
        ASSERT_TRUE(loaded == before || loaded == after) << "budget " << budget;
        if (rc == 0) {
            ASSERT_EQ(after, loaded) << "budget " << budget;
        }
        sawBefore |= loaded == before;
        sawAfter |= loaded == after;

        // The service goes on from whatever it loaded: a following save and a
        // load agree again.
        AutoRunData next(true);
        next.LoadManagedList();
        SaveKeys(next, third, 510);
        ASSERT_EQ(0, next.SaveManagedList());
        ASSERT_EQ(third, StoredKeys()) << "budget " << budget;
        if (rc == 0) break;
    }
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
}

namespace {

cl::UniqueKey StoreSection(const std::wstring& section, REGSAM access)
{
    cl::UniqueKey key;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, (StoreKey() + L"\\" + section).c_str(), 0, access | KEY_WOW64_32KEY, key.put());
    return key;
}

DWORD StoredType(const std::wstring& section, const wchar_t* name)
{
    DWORD type = REG_NONE;
    RegQueryValueExW(StoreSection(section, KEY_QUERY_VALUE).get(), name, nullptr, &type, nullptr, nullptr);
    return type;
}

// Rewrites a stored number by hand as decimal text or as a number, keeping its value.
void RetypeByHand(const std::wstring& section, const wchar_t* name, bool asText)
{
    const int value = RawStore().ReadInteger(section, name, 0);
    const cl::UniqueKey key = StoreSection(section, KEY_SET_VALUE);
    const std::wstring text = std::to_wstring(value);
    const DWORD number = static_cast<DWORD>(value);
    ASSERT_EQ(ERROR_SUCCESS,
              asText ? RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)))
                     : RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                      sizeof(number)));
}

struct RetypeCase {
    const char* name;
    const wchar_t* section;
    const wchar_t* value;
};

class RetypedByHand : public StoreTest, public ::testing::WithParamInterface<RetypeCase> {};

}  // namespace

// The writer remembers the value types it left between saves; a value that
// was retyped by hand in between keeps the type the hand gave it, text or
// number, as a type query right before the write would keep it.
TEST_P(RetypedByHand, TheNextSaveKeepsTheNewType)
{
    const RetypeCase& c = GetParam();
    AutoRunData d(true);
    SaveKeys(d, {L"k"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    ASSERT_EQ(0, d.SaveManagedList());   // both copies written: their types are known
    for (const bool asText : {true, false, true}) {
        RetypeByHand(c.section, c.value, asText);
        // Every save writes "General"; only every second one copy 1.
        do {
            ASSERT_EQ(0, d.SaveManagedList());
        } while (RawStore().ReadInteger(L"General", L"ID", -1) != 1);
        EXPECT_EQ(asText ? REG_SZ : REG_DWORD, StoredType(c.section, c.value)) << (asText ? "text" : "number");
        EXPECT_EQ(std::vector<std::wstring>{L"k"}, StoredKeys());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RetypedByHand,
                         ::testing::Values(RetypeCase{"General", L"General", L"ID"},
                                           RetypeCase{"EntrySection", L"ManagedStartups1\\0", L"LowCPU"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagedStore, LoadStopsAfter2000EntriesWhileSaveWritesAll)
{
    AutoRunData d(true);
    for (int i = 0; i < 2001; ++i) d.AddManagedEntry(MakeEntry(6, L"k" + std::to_wstring(i)), false);
    ASSERT_EQ(0, d.SaveManagedList());
    AutoRunData back(true);
    EXPECT_EQ(2000, back.LoadManagedList());
    EXPECT_EQ(L"k2000", RawStore().ReadString(L"ManagedStartups1\\2000", L"Key", L""));
}
