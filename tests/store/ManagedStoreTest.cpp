#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <tuple>
#include <algorithm>
#include <string>
#include <vector>

#include "CaseMap.h"
#include "Definitions.h"
#include "RegistryIniFile.h"
#include "ScopedOverride.h"
#include "StoreFixture.h"
#include "TestSupport.h"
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

// A machine Run entry with every value a load needs.
Entry RunEntry(const std::wstring& key)
{
    Entry e = MakeEntry(LOCATION_MACHINE_RUN64, key, L"", L"C:\\" + key + L".exe");
    cl::CopyText(e.OriginalLocation, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    return e;
}

void SaveKeys(AutoRunData& d, const std::vector<std::wstring>& keys, int options)
{
    d.ClearManaged();
    for (const auto& k : keys) {
        Entry e = RunEntry(k);
        e.LaunchOptions = options;
        d.AddManagedEntry(e, false);
    }
}

// RunEntry's texts written straight into a section, with its Index; the
// numbers are left to their defaults.
void WriteEntry(const std::wstring& section, int index, const std::wstring& key)
{
    const Entry e = RunEntry(key);
    auto ini = RawStore();
    ini.WriteInteger(section, L"Index", index);
    ini.WriteInteger(section, L"Location", e.Location);
    for (const auto& [name, text] : {std::pair{L"Key", e.Key}, {L"Command", e.Command}, {L"WorkingDir", e.WorkingDir},
                                     {L"UserID", e.UserID}, {L"Arguments", e.Arguments}, {L"Vendor", e.Vendor},
                                     {L"OriginalLocation", e.OriginalLocation}, {L"OriginalParam", e.OriginalParam}})
        ini.WriteString(section, name, text);
}

std::vector<std::wstring> g_events;
void RecordEvent(const std::wstring& text) { g_events.push_back(text); }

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
        ini.WriteInteger(L"ManagedStartups0\\3", L"Index", 3);   // behind a gap
    }
    AutoRunData d(true);
    ASSERT_EQ(3, d.LoadManagedList());
    auto list = d.GetManagedList();
    const Entry& e = list.front();
    EXPECT_EQ(0, e.Index);                 // numbered in stored order
    EXPECT_EQ(4, e.Location);
    EXPECT_STREQ(L"k", e.Key);
    EXPECT_STREQ(L"NotUsed", e.Command);
    EXPECT_STREQ(L"NotUsed", e.OriginalParam);
    EXPECT_EQ(-1, e.MaxTimeAfterLogonMS);
    EXPECT_EQ(510, e.LaunchOptions);
    EXPECT_EQ(0, e.LowIO);
    const Entry& f = *std::next(list.begin());
    EXPECT_EQ(1, f.Index);
    EXPECT_EQ(-1, f.Location);
    EXPECT_EQ(250, f.PreDelayMS);
    EXPECT_EQ(0, f.LowCPU);
    EXPECT_EQ(2, list.back().Index);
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
    const char* copies;          // the copies that exist, of 0, 1 and 5
    bool stored;
    int crash;
    int id;                      // INT32_MIN: an "ID" that cannot be read
    const wchar_t* loads;        // key of the copy the load reads ("" = empty list)
    int nextSaveCopy;
    bool reported;               // the load tells the event log that "General" led nowhere
};

class GeneralStates : public StoreTest, public ::testing::WithParamInterface<GeneralCase> {};

// The load reads the copy that "General" names, or the one that exists when
// it names none; the next save writes the other, and the copy the list was
// read from stays as it was until that save is complete.
TEST_P(GeneralStates, LoadReadsTheNamedCopyAndSaveWritesTheOther)
{
    const GeneralCase& c = GetParam();
    for (const char* copy = c.copies; *copy; ++copy)
        WriteEntry(L"ManagedStartups" + std::wstring(1, *copy) + L"\\0", 0, L"copy" + std::wstring(1, *copy));
    if (c.stored) SetGeneral(c.crash, c.id);
    if (c.id == INT32_MIN) {
        const BYTE junk[] = {1, 0};
        cl::UniqueKey general;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, (StoreKey() + L"\\General").c_str(), 0,
                                               KEY_SET_VALUE | KEY_WOW64_32KEY, general.put()));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(general.get(), L"ID", 0, REG_BINARY, junk, sizeof(junk)));
    }
    std::vector<std::wstring> expected;
    if (*c.loads) expected.emplace_back(c.loads);
    g_events.clear();
    {
        cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
        EXPECT_EQ(expected, StoredKeys());
    }
    EXPECT_EQ(c.reported ? 1u : 0u, g_events.size());

    AutoRunData d(true);
    d.LoadManagedList();
    SaveKeys(d, {L"new"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    auto ini = RawStore();
    EXPECT_EQ(L"new", ini.ReadString(L"ManagedStartups" + std::to_wstring(c.nextSaveCopy) + L"\\0", L"Key", L""));
    if (*c.loads) {
        const std::wstring loaded = L"ManagedStartups" + std::wstring(1, c.loads[4]) + L"\\0";
        EXPECT_EQ(c.loads, ini.ReadString(loaded, L"Key", L"")) << "the copy read survives the save";
    }
    EXPECT_EQ(std::vector<std::wstring>{L"new"}, StoredKeys());
    ASSERT_EQ(0, d.SaveManagedList());
    EXPECT_EQ(std::vector<std::wstring>{L"new"}, StoredKeys());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GeneralStates,
    ::testing::Values(GeneralCase{"nothing_at_all", "", false, 0, 0, L"", 1, false},
                      GeneralCase{"general_missing_copy_0_only", "0", false, 0, 0, L"copy0", 1, false},
                      GeneralCase{"complete_in_1", "015", true, 0, 1, L"copy1", 0, false},
                      GeneralCase{"complete_in_0", "015", true, 0, 0, L"copy0", 1, false},
                      GeneralCase{"cut_while_writing_1", "015", true, 1, 1, L"copy0", 1, false},
                      GeneralCase{"cut_while_writing_0", "015", true, 1, 0, L"copy1", 0, false},
                      GeneralCase{"cut_first_save", "1", true, 1, 1, L"", 1, false},
                      GeneralCase{"id_5_only_copy_1", "15", true, 0, 5, L"copy1", 0, true},
                      GeneralCase{"id_minus_1_only_copy_0", "0", true, 0, -1, L"copy0", 1, true},
                      GeneralCase{"id_out_of_range_while_cut", "1", true, 1, 5, L"copy1", 0, true},
                      GeneralCase{"id_unreadable_only_copy_1", "1", true, 0, INT32_MIN, L"copy1", 0, true},
                      // A save of an empty list by earlier builds made no copy:
                      // the copy "ID" names is the empty list, not damage.
                      GeneralCase{"id_names_missing_copy_1", "0", true, 0, 1, L"", 0, false},
                      GeneralCase{"id_names_missing_copy_0", "1", true, 0, 0, L"", 1, false},
                      GeneralCase{"general_missing_copy_1_only", "1", false, 0, 0, L"copy1", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// What makes "ID" name no copy.
struct SelectorDamage {
    const char* name;
    void (*damage)();
};

void SetIdValue(DWORD type, const void* data, DWORD size)
{
    cl::UniqueKey general;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, (StoreKey() + L"\\General").c_str(), 0,
                                           KEY_SET_VALUE | KEY_WOW64_32KEY, general.put()));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(general.get(), L"ID", 0, type, static_cast<const BYTE*>(data), size));
}

const SelectorDamage kSelectorDamage[] = {
    {"Id2", [] { RawStore().WriteInteger(L"General", L"ID", 2); }},
    {"IdMinus1", [] { RawStore().WriteInteger(L"General", L"ID", -1); }},
    {"IdText", [] { SetIdValue(REG_SZ, L"one", sizeof(L"one")); }},
    {"IdBinary", [] {
         const BYTE junk[] = {1, 0};
         SetIdValue(REG_BINARY, junk, sizeof(junk));
     }},
    {"IdMissing", [] {
         cl::UniqueKey general;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, (StoreKey() + L"\\General").c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                       general.put());
         ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(general.get(), L"ID"));
     }},
    {"GeneralMissing", [] { testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, StoreKey() + L"\\General", KEY_WOW64_32KEY); }},
};

struct NewerCase {
    SelectorDamage selector;
    int newer;          // the copy written last
    bool firstDesign;   // the saves are those of the store's first design
};

class NewerCopy : public StoreTest, public ::testing::WithParamInterface<NewerCase> {};

// The registry's clock must move on between two saves for their times to differ.
void LetTheClockMove() { Sleep(30); }

}  // namespace

// When "ID" names no copy, the load reads the copy written last, with a
// warning, and that list survives the next save. This build's saves mark the
// copy they write even where every value is written again unchanged (a
// registry write of the bytes a value holds keeps the key's time); the first
// design's saves are told apart where the last one added an entry.
TEST_P(NewerCopy, DamagedSelectorReadsTheCopyWrittenLast)
{
    const NewerCase& c = GetParam();
    using Keys = std::vector<std::wstring>;
    const std::vector<Keys> saves = c.firstDesign ? std::vector<Keys>{{L"a"}, {L"a", L"b"}}
                                                  : std::vector<Keys>{{L"a", L"b"}, {L"a"}, {L"a", L"b"}};
    // The first save's target is the other copy than "ID" names.
    SetGeneral(0, saves.size() % 2 ? 1 - c.newer : c.newer);
    AutoRunData d(true);
    for (const Keys& keys : saves) {
        LetTheClockMove();
        if (c.firstDesign) {
            std::vector<Entry> entries;
            for (const auto& k : keys) entries.push_back(RunEntry(k));
            FirstDesignSave(entries);
        } else {
            SaveKeys(d, keys, 510);
            ASSERT_EQ(0, d.SaveManagedList());
        }
    }
    ASSERT_EQ(c.newer, RawStore().ReadInteger(L"General", L"ID", -1));
    c.selector.damage();

    const Keys newer{L"a", L"b"};
    g_events.clear();
    cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
    EXPECT_EQ(newer, StoredKeys());
    EXPECT_EQ(1u, g_events.size());

    LetTheClockMove();
    AutoRunData loaded(true);
    ASSERT_EQ(2, loaded.LoadManagedList());
    loaded.AddManagedEntry(RunEntry(L"c"), true);
    EXPECT_EQ((Keys{L"a", L"b", L"c"}), StoredKeys());
    const std::wstring read = L"ManagedStartups" + std::to_wstring(c.newer) + L"\\1";
    EXPECT_EQ(L"b", RawStore().ReadString(read, L"Key", L"")) << "the copy read survives the save";
    loaded.AddManagedEntry(RunEntry(L"d"), true);
    EXPECT_EQ((Keys{L"a", L"b", L"c", L"d"}), StoredKeys());
}

INSTANTIATE_TEST_SUITE_P(Table, NewerCopy, ::testing::ValuesIn([] {
                             std::vector<NewerCase> cases;
                             for (const SelectorDamage& damage : kSelectorDamage)
                                 for (const int newer : {0, 1})
                                     for (const bool firstDesign : {false, true})
                                         cases.push_back({damage, newer, firstDesign});
                             return cases;
                         }()),
                         [](const auto& info) {
                             return std::string(info.param.selector.name) + "_Copy" +
                                    std::to_string(info.param.newer) +
                                    (info.param.firstDesign ? "_FirstDesign" : "_ThisBuild");
                         });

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

// A load reads past gaps, so nothing of a longer list may stay beyond the
// end of a shorter one, however far.
TEST_F(ManagedStore, ShrunkListLeavesNoSectionBeyondItsEnd)
{
    AutoRunData d(true);
    std::vector<std::wstring> keys;
    for (int i = 0; i < 250; ++i) keys.push_back(L"k" + std::to_wstring(i));
    SaveKeys(d, keys, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    ASSERT_EQ(0, d.SaveManagedList());
    SaveKeys(d, {L"a", L"b"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());
    ASSERT_EQ(0, d.SaveManagedList());
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), StoredKeys());
    for (const wchar_t* copy : {L"ManagedStartups0", L"ManagedStartups1"}) {
        cl::UniqueKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, (StoreKey() + L"\\" + copy).c_str(), 0,
                                               KEY_READ | KEY_WOW64_32KEY, key.put()));
        DWORD sections = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &sections, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(2u, sections);
    }
}

// A missing section does not end the list: the entries after it load,
// numbered afresh, and the next save writes them all, while the copy read
// keeps its sections until that save is complete.
TEST_F(ManagedStore, GapInTheListLosesNothing)
{
    AutoRunData d(true);
    SaveKeys(d, {L"k0", L"k1", L"k2", L"k3", L"k4", L"k5", L"k6", L"k7"}, 510);
    ASSERT_EQ(0, d.SaveManagedList());   // into copy 1
    testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, StoreKey() + L"\\ManagedStartups1\\3", KEY_WOW64_32KEY);
    const std::vector<std::wstring> left{L"k0", L"k1", L"k2", L"k4", L"k5", L"k6", L"k7"};

    AutoRunData loaded(true);
    ASSERT_EQ(7, loaded.LoadManagedList());
    for (int32_t i = 0; i < 7; ++i) {
        Entry e;
        ASSERT_TRUE(loaded.FindManagedEntryByIndex(i, e)) << i;
        EXPECT_EQ(left[i], e.Key);
    }
    loaded.AddManagedEntry(RunEntry(L"new"), true);
    std::vector<std::wstring> after = left;
    after.push_back(L"new");
    EXPECT_EQ(after, StoredKeys());
    EXPECT_EQ(L"k7", RawStore().ReadString(L"ManagedStartups1\\7", L"Key", L""));
}

// The store's first design erased the 200 section numbers after its list's
// end and no more: a run of 200 missing numbers ends the list, a shorter gap
// is read past.
TEST_F(ManagedStore, RunOf200MissingSectionsEndsTheList)
{
    WriteEntry(L"ManagedStartups0\\0", 0, L"first");
    WriteEntry(L"ManagedStartups0\\200", 200, L"past199");    // 1 to 199 missing
    WriteEntry(L"ManagedStartups0\\401", 401, L"past200");    // 201 to 400 missing
    WriteEntry(L"ManagedStartups0\\402", 402, L"beyond");
    SetGeneral(0, 0);
    g_events.clear();
    cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"past199"}), StoredKeys());
    EXPECT_TRUE(g_events.empty());
}

// A section without any value holds nothing to keep: it is no entry, and the
// next save does not carry it.
TEST_F(ManagedStore, SectionWithoutValuesIsNoEntry)
{
    WriteEntry(L"ManagedStartups0\\0", 0, L"a");
    RawStore().CreateSection(L"ManagedStartups0\\1");
    WriteEntry(L"ManagedStartups0\\2", 2, L"b");
    SetGeneral(0, 0);
    g_events.clear();
    cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
    AutoRunData d(true);
    ASSERT_EQ(2, d.LoadManagedList());
    EXPECT_TRUE(g_events.empty());
    ASSERT_EQ(0, d.SaveManagedList());
    ASSERT_EQ(0, d.SaveManagedList());   // into the copy read
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), StoredKeys());
    for (const wchar_t* copy : {L"ManagedStartups0", L"ManagedStartups1"}) {
        EXPECT_EQ((std::vector<std::wstring>{L"0", L"1"}), RawStore().Subsections(copy)) << copy;
        EXPECT_EQ(L"b", RawStore().ReadString(std::wstring(copy) + L"\\1", L"Key", L"")) << copy;
    }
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

// The flush after the switch can fail when the save is already in effect:
// the save stands, and the event log says it may not outlast a power loss.
TEST_F(ManagedStore, FailedFlushAfterTheSwitchKeepsTheSaveAndIsReported)
{
    static int flushes = 0;
    struct SecondFlushFails {
        static bool Fault() { return ++flushes == 2; }
    };
    flushes = 0;
    g_events.clear();
    AutoRunData d(true);
    SaveKeys(d, {L"a"}, 510);
    cl::ScopedOverride<bool (*)()> fault{cl::RegistryIniFile::FlushFault, &SecondFlushFails::Fault};
    cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
    EXPECT_EQ(0, d.SaveManagedList());
    EXPECT_EQ(2, flushes);
    EXPECT_EQ(std::vector<std::wstring>{L"a"}, StoredKeys());
    ASSERT_EQ(1u, g_events.size());
    EXPECT_NE(std::wstring::npos, g_events[0].find(L"could not be made durable"));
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
    for (int i = 0; i < 2001; ++i) d.AddManagedEntry(RunEntry(L"k" + std::to_wstring(i)), false);
    ASSERT_EQ(0, d.SaveManagedList());
    AutoRunData back(true);
    EXPECT_EQ(2000, back.LoadManagedList());
    EXPECT_EQ(L"k2000", RawStore().ReadString(L"ManagedStartups1\\2000", L"Key", L""));
}

namespace {

// A section's values as stored, comparable: name, type and bytes.
std::vector<std::tuple<std::wstring, DWORD, std::vector<BYTE>>> RawValues(const std::wstring& section)
{
    std::vector<std::tuple<std::wstring, DWORD, std::vector<BYTE>>> values;
    for (auto& v : RawStore().ReadValues(section)) values.emplace_back(v.name, v.type, v.data);
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

// The store's first design saves any number of entries, and its take-over
// has no cap: what lies past the 2000th entry is kept as found by every save,
// after the list, and loads once the list has room for it.
TEST_F(ManagedStore, SectionsPastThe2000thEntryAreKeptByEverySave)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 2003; ++i) entries.push_back(RunEntry(L"k" + std::to_wstring(i)));
    FirstDesignSave(entries);   // into copy 1
    RawStore().WriteString(L"ManagedStartups1\\2001", L"Extra", L"kept too");
    decltype(RawValues(L"")) past[3];
    for (int i = 0; i < 3; ++i) past[i] = RawValues(L"ManagedStartups1\\" + std::to_wstring(2000 + i));

    g_events.clear();
    cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
    AutoRunData d(true);
    ASSERT_EQ(2000, d.LoadManagedList());
    ASSERT_EQ(1u, g_events.size());
    EXPECT_NE(std::wstring::npos, g_events.front().find(L" 3 ")) << "the warning names how many";
    for (const int copy : {0, 1}) {
        ASSERT_EQ(0, d.SaveManagedList());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(past[i], RawValues(L"ManagedStartups" + std::to_wstring(copy) + L"\\" + std::to_wstring(2000 + i)))
                << copy << " " << i;
        }
    }
    // Released entries make room: what was kept moves up into the list.
    d.EraseManagedEntry(0, true);
    AutoRunData next(true);
    ASSERT_EQ(2000, next.LoadManagedList());
    EXPECT_STREQ(L"k2000", next.GetManagedList().back().Key);
    EXPECT_EQ(2u, g_events.size());
    EXPECT_EQ(past[2], RawValues(L"ManagedStartups" + std::to_wstring(RawStore().ReadInteger(L"General", L"ID", -1)) +
                                 L"\\2001"));
}

namespace {

struct IndexCase {
    const char* name;
    void (*store)(const std::wstring& section, int n);   // writes the Index of section n
};

class DamagedIndex : public StoreTest, public ::testing::WithParamInterface<IndexCase> {};

}  // namespace

// Whatever the stored Index values, the load numbers the entries in stored
// order, so each one the count reports can be read by its Index, as the
// control interface reads it.
TEST_P(DamagedIndex, EveryEntryCanBeReadByItsPosition)
{
    for (int n = 0; n < 8; ++n) {
        const std::wstring section = L"ManagedStartups0\\" + std::to_wstring(n);
        WriteEntry(section, n, L"k" + std::to_wstring(n));
        GetParam().store(section, n);
    }
    AutoRunData d(true);
    ASSERT_EQ(8, d.LoadManagedList());
    for (int32_t i = 0; i < 8; ++i) {
        Entry e;
        ASSERT_TRUE(d.FindManagedEntryByIndex(i, e)) << i;
        EXPECT_EQ(L"k" + std::to_wstring(i), e.Key);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedIndex,
    ::testing::Values(
        IndexCase{"AllZero", [](const std::wstring& section, int) { RawStore().WriteInteger(section, L"Index", 0); }},
        IndexCase{"Reversed", [](const std::wstring& section, int n) { RawStore().WriteInteger(section, L"Index", 7 - n); }},
        IndexCase{"Repeated", [](const std::wstring& section, int n) { RawStore().WriteInteger(section, L"Index", n / 2); }},
        IndexCase{"NotANumber", [](const std::wstring& section, int) { RawStore().WriteString(section, L"Index", L"x"); }},
        IndexCase{"Missing",
                  [](const std::wstring& section, int) {
                      cl::UniqueKey key;
                      RegOpenKeyExW(HKEY_LOCAL_MACHINE, (StoreKey() + L"\\" + section).c_str(), 0,
                                    KEY_SET_VALUE | KEY_WOW64_32KEY, key.put());
                      RegDeleteValueW(key.get(), L"Index");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });
