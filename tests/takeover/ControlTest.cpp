// Taking entries under control, releasing, reordering, options, the
// keep-controlled sweep and the service dependency test.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "CaseMap.h"
#include "Definitions.h"
#include "OriginFixture.h"
#include "RegistryIniFile.h"
#include "ScopedOverride.h"
#include "TestSupport.h"

namespace {

// Besides collecting the keys, checks that each entry's Index equals its position, so every
// comparison made through Keys also asserts the list is numbered 0, 1, 2 without gaps.
std::vector<std::wstring> Keys(const AutoRunData::EntryList& list)
{
    std::vector<std::wstring> keys;
    int32_t i = 0;
    for (const auto& e : list) {
        EXPECT_EQ(i++, e.Index);
        keys.emplace_back(e.Key);
    }
    return keys;
}

// The match is exact in case, as std::wstring compares. The answer is -1 when no entry has the
// key, and callers pass that -1 straight on to the call under test.
int32_t IndexOf(const AutoRunData::EntryList& list, const std::wstring& key)
{
    for (const auto& e : list)
        if (key == e.Key) return e.Index;
    return -1;
}

// The managed list a fresh load of the store gives: what the next start reads.
AutoRunData::EntryList Loaded()
{
    // A separate instance, so the list comes from the registry and not from the memory of m_Data.
    AutoRunData other(true);
    other.LoadManagedList();
    return other.GetManagedList();
}

template <class Name>
std::string ParamName(const ::testing::TestParamInfo<Name>& info)
{
    // gtest appends this to each parameterised test's name, so every case's name field must be
    // unique within its suite.
    return info.param.name;
}

}  // namespace

// Take-over is called as (index, location, key, pre-delay, post-delay, max time after logon, low
// CPU, low IO, launch options), the order SetEntryOptions also uses. A success answers the managed
// count afterwards.
TEST_F(OriginTest, TakeOverRefusesStaleIndexOtherCaseAndManagedEntriesAndChangesNothing)
{
    const Entry alpha = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikAlpha", L"alpha.exe");
    m_Data.AddInventoryEntry(alpha);
    m_Data.AddInventoryEntry(MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikBeta", L"beta.exe"));
    const std::string origin = OriginState(alpha);
    struct {
        int32_t index;
        const wchar_t* key;
        int32_t expected;
    } cases[] = {
        {1, L"LumvikAlpha", ERR_NOT_FOUND},   // stale: Index 1 is Beta now
        {0, L"lumvikalpha", ERR_NOT_FOUND},   // Key compared exactly
        {7, L"LumvikAlpha", ERR_NOT_FOUND},
    };
    // Each case must fail before anything changes; the checks after the loop prove the origin,
    // both lists and the store untouched.
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, m_Data.TakeUnderControl(c.index, 6, c.key, 0, 0, -1, 0, 0, 510)) << c.index;
    }
    // The managed twin differs only in case and is saved (true), so the refusal shows the managed
    // check ignores case while the inventory lookup above does not.
    Entry managedTwin = MakeEntry(LOCATION_MACHINE_RUN64, L"LUMVIKALPHA");
    m_Data.AddManagedEntry(managedTwin, true);
    EXPECT_EQ(ERR_ALREADY_MANAGED, m_Data.TakeUnderControl(0, 6, L"LumvikAlpha", 0, 0, -1, 0, 0, 510));

    EXPECT_EQ(origin, OriginState(alpha));
    EXPECT_EQ((std::vector<std::wstring>{L"LumvikAlpha", L"LumvikBeta"}), Keys(m_Data.GetInventoryList()));
    EXPECT_EQ(std::vector<std::wstring>{L"LUMVIKALPHA"}, Keys(m_Data.GetManagedList()));
    EXPECT_EQ(std::vector<std::wstring>{L"LUMVIKALPHA"}, StoredKeys());
}

TEST_F(OriginTest, TakeOverThatCannotBeStoredLeavesTheOriginAlone)
{
    const Entry e = MakeRunValue(LOCATION_MACHINE_RUN32, L"LumvikUnstorable", L"tool.exe");
    const std::string origin = OriginState(e);
    m_Data.AddInventoryEntry(e);
    // A budget of 0 makes store writes fail, so the take-over cannot save its entry.
    cl::RegistryIniFile::SetWriteBudget(0);
    EXPECT_EQ(ERR_STORE_WRITE_FAILED, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510));
    cl::RegistryIniFile::SetWriteBudget(-1);
    EXPECT_EQ(origin, OriginState(e));
    EXPECT_EQ(0, m_Data.GetManagedCount());
    EXPECT_EQ(1, m_Data.GetInventoryCount());
    EXPECT_TRUE(StoredKeys().empty());
    // With the budget lifted the same call succeeds and answers 1, so the failed try left nothing
    // behind that blocks a retry.
    EXPECT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510));
}

TEST_F(OriginTest, TakeOverIntoAFullManagedListIsRefused)
{
    // false adds without saving, so the list is full only in memory, and that alone gets the
    // take-over refused.
    for (int i = 0; i < MAX_MANAGED_ENTRIES; ++i)
        m_Data.AddManagedEntry(MakeEntry(LOCATION_MACHINE_RUN64, L"k" + std::to_wstring(i)), false);
    const Entry e = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikOneTooMany", L"tool.exe");
    const std::string origin = OriginState(e);
    m_Data.AddInventoryEntry(e);
    EXPECT_EQ(ERR_MANAGED_LIST_FULL, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510));
    EXPECT_EQ(origin, OriginState(e));
    EXPECT_EQ(MAX_MANAGED_ENTRIES, m_Data.GetManagedCount());
    EXPECT_EQ(1, m_Data.GetInventoryCount());
}

TEST_F(OriginTest, NegativeDelaysAreRefusedAndOtherOptionsStoredAsGiven)
{
    const Entry e = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikDelays", L"tool.exe");
    m_Data.AddInventoryEntry(e);
    // Either delay below zero is refused on take-over, and nothing gets managed.
    for (auto [pre, post] : {std::pair{-1, 0}, std::pair{0, -1}}) {
        EXPECT_EQ(ERR_NEGATIVE_DELAY, m_Data.TakeUnderControl(0, e.Location, e.Key, pre, post, -1, 0, 0, 510));
    }
    EXPECT_EQ(0, m_Data.GetManagedCount());
    EXPECT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510));
    // SetEntryOptions refuses the same way, INT32_MIN included, for an entry already managed.
    for (auto [pre, post] : {std::pair{-5, 10}, std::pair{10, INT32_MIN}}) {
        EXPECT_EQ(ERR_NEGATIVE_DELAY, m_Data.SetEntryOptions(0, e.Location, e.Key, pre, post, -1, 0, 0, 510));
    }
    // Only the two delays are checked for sign: a negative max time and low CPU, and the largest
    // int as launch options, are stored as given. The answer 0 is the entry's Index.
    EXPECT_EQ(0, m_Data.SetEntryOptions(0, e.Location, e.Key, 0, 7, -7, -10, 250, 0x7FFFFFFF));
    // A fresh load proves the values reached the store, not only the list in memory.
    AutoRunData loaded(true);
    loaded.LoadManagedList();
    const Entry stored = loaded.GetManagedList().front();
    EXPECT_EQ(0, stored.PreDelayMS);
    EXPECT_EQ(7, stored.PostDelayMS);
    EXPECT_EQ(-7, stored.MaxTimeAfterLogonMS);
    EXPECT_EQ(-10, stored.LowCPU);
    EXPECT_EQ(250, stored.LowIO);
    EXPECT_EQ(0x7FFFFFFF, stored.LaunchOptions);
}

TEST_F(OriginTest, SetEntryOptionsNeedsIndexLocationAndExactKey)
{
    m_Data.AddManagedEntry(MakeEntry(LOCATION_MACHINE_RUN64, L"first"), true);
    m_Data.AddManagedEntry(MakeEntry(LOCATION_USER_RUN64, L"Second"), true);
    // The cases try a wrong location, the key in other case and the index of the other entry. Only
    // the last, with all three right, succeeds and answers the entry's Index, 1.
    struct {
        int32_t index, location;
        const wchar_t* key;
        int32_t expected;
    } cases[] = {
        {1, LOCATION_MACHINE_RUN64, L"Second", ERR_NOT_FOUND},
        {1, LOCATION_USER_RUN64, L"second", ERR_NOT_FOUND},
        {0, LOCATION_USER_RUN64, L"Second", ERR_NOT_FOUND},
        {1, LOCATION_USER_RUN64, L"Second", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, m_Data.SetEntryOptions(c.index, c.location, c.key, 1, 2, 3, 4, 5, 6)) << c.index;
    }
    AutoRunData loaded(true);
    loaded.LoadManagedList();
    // Only the second entry took the options; the first keeps its pre-delay of 0.
    EXPECT_EQ(1, loaded.GetManagedList().back().PreDelayMS);
    EXPECT_EQ(6, loaded.GetManagedList().back().LaunchOptions);
    EXPECT_EQ(0, loaded.GetManagedList().front().PreDelayMS);
}

namespace {

// A service inventory is built from these: the name goes into Arguments, and the dependency list,
// with names joined by &&&, goes into WorkingDir.
struct DependencyCase {
    const char* name;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> services;   // service name, dependencies
    const wchar_t* candidate;
    // Service names of the dependents, in the order GetDependentServices returns their Indexes.
    std::vector<std::wstring> dependents;
    int32_t expected;   // no dependents: the missing service's start type cannot change
};

class Dependencies : public OriginTest, public ::testing::WithParamInterface<DependencyCase> {};

}  // namespace

TEST_P(Dependencies, TakeOverOfAServiceOthersDependOnIsRefused)
{
    // Each service becomes an inventory entry whose Key is its name followed by " display".
    for (auto [name, deps] : GetParam().services) {
        Entry e = MakeEntry(LOCATION_SERVICE, std::wstring(name) + L" display", L"LocalSystem", L"svc.exe");
        cl::CopyText(e.Arguments, name);
        cl::CopyText(e.WorkingDir, deps);
        m_Data.AddInventoryEntry(e);
    }
    // The lookup is by service name, which the entries hold in Arguments.
    const Entry candidate = m_Data.FindServiceEntry(GetParam().candidate);
    ASSERT_EQ(LOCATION_SERVICE, candidate.Location);
    std::vector<std::wstring> dependents;
    const auto inventory = m_Data.GetInventoryList();
    // Maps each Index returned back to the inventory entry's service name, keeping the order
    // returned.
    for (int32_t index : m_Data.GetDependentServices(candidate))
        for (const auto& e : inventory)
            if (e.Index == index) dependents.emplace_back(e.Arguments);
    EXPECT_EQ(GetParam().dependents, dependents);
    // With dependents the take-over is refused; without them it fails changing the start type of a
    // service that does not exist. Either way nothing is managed or stored.
    EXPECT_EQ(GetParam().expected, m_Data.TakeUnderControl(candidate.Index, 8, candidate.Key, 0, 0, -1, 0, 0, 510));
    EXPECT_EQ(0, m_Data.GetManagedCount());
    EXPECT_TRUE(StoredKeys().empty());
}

// Direct: SvcB names svca, matched regardless of case. ThroughAThird: SvcB depends on SvcC (Group
// matches nothing) and SvcC on SVCA, so both count. CycleThroughTheCandidate: SvcA reaches itself
// through SvcB and is listed too. CycleElsewhereEndsTheWalk: the A-B cycle must not keep the walk
// for SvcC from ending, and SvcC has no dependents. UnknownAndEmptyNames: the empty pieces around
// &&& and the unknown name match nothing.
INSTANTIATE_TEST_SUITE_P(
    Control, Dependencies,
    ::testing::Values(
        DependencyCase{"Direct", {{L"SvcA", L""}, {L"SvcB", L"svca"}}, L"SvcA", {L"SvcB"}, ERR_HAS_DEPENDENT_SERVICES},
        DependencyCase{"ThroughAThird",
                       {{L"SvcA", L""}, {L"SvcB", L"Group&&&SvcC"}, {L"SvcC", L"SVCA"}},
                       L"SvcA", {L"SvcB", L"SvcC"}, ERR_HAS_DEPENDENT_SERVICES},
        DependencyCase{"CycleThroughTheCandidate", {{L"SvcA", L"SvcB"}, {L"SvcB", L"SvcA"}}, L"SvcA", {L"SvcA", L"SvcB"},
                       ERR_HAS_DEPENDENT_SERVICES},
        DependencyCase{"CycleElsewhereEndsTheWalk",
                       {{L"SvcA", L"SvcB"}, {L"SvcB", L"SvcA"}, {L"SvcC", L""}}, L"SvcC", {},
                       ERR_START_TYPE_CHANGE_FAILED},
        DependencyCase{"UnknownAndEmptyNames", {{L"SvcA", L""}, {L"SvcB", L"&&&Unknown&&&"}}, L"SvcA", {},
                       ERR_START_TYPE_CHANGE_FAILED}),
    ParamName<DependencyCase>);

TEST_F(OriginTest, ReleaseRestoresOnlyTheStoredOrigin)
{
    const Entry e = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikRelease", L"tool.exe");
    const std::string origin = OriginState(e);
    m_Data.AddInventoryEntry(e);
    // Take-over removes the Run value, so OriginState reads absent until a release restores it.
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510));
    // Location 0 is reported as unknown. Other locations that are not the entry's, whether in
    // range or not, answer not found, and a wrong index or key answers not managed.
    struct {
        int32_t index, location;
        const wchar_t* key;
        int32_t expected;
    } cases[] = {
        {0, 0, L"LumvikRelease", ERR_UNKNOWN_LOCATION},
        {0, 9, L"LumvikRelease", ERR_NOT_FOUND},
        {0, -1, L"LumvikRelease", ERR_NOT_FOUND},
        {0, LOCATION_MACHINE_RUN32, L"LumvikRelease", ERR_NOT_FOUND},
        {0, LOCATION_SERVICE, L"LumvikRelease", ERR_NOT_FOUND},
        {1, LOCATION_MACHINE_RUN64, L"LumvikRelease", ERR_NOT_MANAGED},
        {0, LOCATION_MACHINE_RUN64, L"LumvikOther", ERR_NOT_MANAGED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, m_Data.ReleaseFromControl(c.index, c.location, c.key)) << c.location;
        EXPECT_EQ("absent", OriginState(e));
        EXPECT_EQ(std::vector<std::wstring>{L"LumvikRelease"}, StoredKeys());
    }
    // The key in upper case still releases, since the managed lookup ignores case. The answer is
    // the managed count left, 0.
    EXPECT_EQ(0, m_Data.ReleaseFromControl(0, e.Location, L"LUMVIKRELEASE"));
    EXPECT_EQ(origin, OriginState(e));
}

// A Startup entry whose arguments name a service must not let a caller switch
// that service to automatic start.
TEST_F(OriginTest, ReleaseCannotBeTurnedOnAServiceNamedInTheEntry)
{
    const Entry service = MakeService(L"LumvikVictim", SERVICE_DEMAND_START);
    Entry startup = MakeStartupFile(LOCATION_USER_STARTUP, m_Folder, L"LumvikDecoy.lnk", "decoy");
    cl::CopyText(startup.Arguments, service.Arguments);
    m_Data.AddInventoryEntry(startup);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, startup.Location, startup.Key, 0, 0, -1, 0, 0, 510));
    // The location must match the managed entry's, so naming LOCATION_SERVICE with the Startup
    // entry's key finds nothing, and the service named in its Arguments keeps demand start.
    EXPECT_EQ(ERR_NOT_FOUND, m_Data.ReleaseFromControl(0, LOCATION_SERVICE, startup.Key));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_DEMAND_START), ServiceStartType(L"LumvikVictim"));
    EXPECT_EQ(1, m_Data.GetManagedCount());
    // With its own location the release puts the decoy file back.
    EXPECT_EQ(0, m_Data.ReleaseFromControl(0, startup.Location, startup.Key));
    EXPECT_EQ("file:decoy", OriginState(startup));
}

TEST_F(OriginTest, ReleaseAllRetriesAndKeepsWhatCannotBeRestored)
{
    // Its origin names a Run key that does not exist, so this entry cannot be restored.
    Entry broken = MakeEntry(LOCATION_MACHINE_RUN64, L"LumvikBroken", L"", L"x.exe");
    cl::CopyText(broken.OriginalLocation, L"SOFTWARE\\LumvikNoSuchKey\\Run");
    m_Data.AddManagedEntry(broken, true);
    const Entry a = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikFirst", L"first.exe");
    const Entry b = MakeRunValue(LOCATION_MACHINE_RUN32, L"LumvikSecond", L"%TEMP%\\second.exe");
    const std::string originA = OriginState(a), originB = OriginState(b);
    m_Data.AddInventoryEntry(a);
    m_Data.AddInventoryEntry(b);
    ASSERT_EQ(2, m_Data.TakeUnderControl(IndexOf(m_Data.GetInventoryList(), a.Key), 6, a.Key, 0, 0, -1, 0, 0, 510));
    // b is passed at Index 0 because taking a over removed a from the inventory and renumbered it.
    // The take-overs answer 2 and 3 because the broken entry was already managed.
    ASSERT_EQ(3, m_Data.TakeUnderControl(0, 7, b.Key, 0, 0, -1, 0, 0, 510));

    // ReleaseAll answers 2, matching the two entries restored; the broken one stays managed, stays
    // stored and keeps Index 0.
    EXPECT_EQ(2, m_Data.ReleaseAll());
    EXPECT_EQ(originA, OriginState(a));
    EXPECT_EQ(originB, OriginState(b));
    EXPECT_EQ(std::vector<std::wstring>{L"LumvikBroken"}, Keys(m_Data.GetManagedList()));
    EXPECT_EQ(std::vector<std::wstring>{L"LumvikBroken"}, StoredKeys());
}

namespace {

// count entries k0.. are made at location 6 and added without saving, so the store holds a list
// only if the move saved one; writes says whether it did.
struct MoveCase {
    const char* name;
    int count;
    bool up;
    int32_t index;
    const wchar_t* key;
    int32_t steps;
    int32_t expected;
    const wchar_t* order;   // digits of the keys k0.. afterwards
    bool writes;
};

class Moves : public StoreTest, public ::testing::WithParamInterface<MoveCase> {};

}  // namespace

TEST_P(Moves, MoveReturnsTheNewIndexAndWritesOnlyWhatChanged)
{
    const MoveCase& c = GetParam();
    AutoRunData data(true);
    for (int i = 0; i < c.count; ++i) data.AddManagedEntry(MakeEntry(6, L"k" + std::to_wstring(i)), false);
    // Both moves answer the entry's new Index or a negative code.
    const int32_t result = c.up ? data.MoveUp(c.index, 6, c.key, c.steps) : data.MoveDown(c.index, 6, c.key, c.steps);
    EXPECT_EQ(c.expected, result);
    std::vector<std::wstring> order;
    for (const wchar_t* d = c.order; *d; ++d) order.push_back(std::wstring(L"k") + *d);
    EXPECT_EQ(order, Keys(data.GetManagedList()));
    AutoRunData loaded(true);
    loaded.LoadManagedList();
    // An empty load means the move saved nothing.
    EXPECT_EQ(c.writes ? order : std::vector<std::wstring>{}, Keys(loaded.GetManagedList()));
}

// Steps past an end stop there: k2 moving up by 5 from Index 2 lands at 0, giving k2 k0 k1, and k1
// moving down by 3 lands at 2. A move that changes nothing saves nothing, except zero steps, which
// still saves. The key matches in any case, a key that is not at the index answers not managed,
// and an empty list answers -1.
INSTANTIATE_TEST_SUITE_P(Control, Moves,
                         ::testing::Values(MoveCase{"UpOfTheHead", 3, true, 0, L"k0", 1, 0, L"012", false},
                                           MoveCase{"UpByFiveStopsAtTheHead", 3, true, 2, L"k2", 5, 0, L"201", true},
                                           MoveCase{"UpKeyInOtherCase", 3, true, 1, L"K1", 1, 0, L"102", true},
                                           MoveCase{"UpByNoSteps", 3, true, 1, L"k1", 0, 1, L"012", true},
                                           MoveCase{"UpStaleKey", 3, true, 1, L"k2", 1, ERR_NOT_MANAGED, L"012", false},
                                           MoveCase{"UpInAListOfOne", 1, true, 1, L"k0", 1, 0, L"0", false},
                                           MoveCase{"DownByThreeStopsAtTheTail", 3, false, 1, L"k1", 3, 2, L"021", true},
                                           MoveCase{"DownOne", 3, false, 0, L"k0", 1, 1, L"102", true},
                                           MoveCase{"DownOfTheLast", 3, false, 2, L"k2", 1, 2, L"012", false},
                                           MoveCase{"DownStaleKey", 3, false, 0, L"k2", 1, ERR_NOT_MANAGED, L"012", false},
                                           MoveCase{"DownInAListOfOne", 1, false, 0, L"k0", 1, 0, L"0", false},
                                           MoveCase{"DownInAnEmptyList", 0, false, 0, L"k0", 1, -1, L"", false}),
                         ParamName<MoveCase>);

namespace {

// The store's copy selector: every save switches it.
int StoreSelector()
{
    cl::RegistryIniFile ini(REGISTRY_KEY, KEY_READ | KEY_WOW64_32KEY);
    ini.Open(HKEY_LOCAL_MACHINE, false);
    // -1 when no ID is stored.
    return ini.ReadInteger(L"General", L"ID", -1);
}

// Each entry as its Key's first letter and its Location, in list order.
std::string Placed(const AutoRunData::EntryList& list)
{
    std::string text;
    // Key[6] is the letter after the six-letter prefix Lumvik, H or T here; the setup below gives
    // "H6 T6 T4 ".
    for (const Entry& e : list) text += static_cast<char>(e.Key[6]) + std::to_string(e.Location) + " ";
    return text;
}

struct MoveByLocationCase {
    const char* name;
    bool up;
    int32_t index;
    int32_t location;   // 0: none given
    int32_t expected;
    const char* placed;   // afterwards
};

class MovesByLocation : public StoreTest, public ::testing::WithParamInterface<MoveByLocationCase> {};

}  // namespace

// The user's and the machine's Run value of one name, both managed, and the
// list reordered by another client since the caller read it: a move that
// gives a Location moves only the entry of that Location.
TEST_P(MovesByLocation, AMoveThatGivesALocationMovesOnlyThatEntry)
{
    const MoveByLocationCase& c = GetParam();
    AutoRunData data(true);
    // Two entries share the name LumvikTwice at different locations, so only Location tells them
    // apart.
    data.AddManagedEntry(MakeEntry(LOCATION_MACHINE_RUN64, L"LumvikHead"), false);
    data.AddManagedEntry(MakeEntry(LOCATION_USER_RUN64, L"LumvikTwice", CurrentUserSid()), false);
    data.AddManagedEntry(MakeEntry(LOCATION_MACHINE_RUN64, L"LumvikTwice"), false);
    ASSERT_EQ(1, data.MoveUp(2, LOCATION_MACHINE_RUN64, L"LumvikTwice", 1));   // the other client's move
    ASSERT_EQ("H6 T6 T4 ", Placed(data.GetManagedList()));
    // Read after the setup's own save, so an unchanged selector later shows that this move saved
    // nothing.
    const int selector = StoreSelector();

    // The key is given in lower case; the match ignores case, so only index and location decide
    // which LumvikTwice moves.
    const int32_t result = c.up ? data.MoveUp(c.index, c.location, L"lumviktwice", 1)
                                : data.MoveDown(c.index, c.location, L"lumviktwice", 1);
    EXPECT_EQ(c.expected, result);
    EXPECT_EQ(c.placed, Placed(data.GetManagedList()));
    EXPECT_EQ(c.placed, Placed(Loaded()));
    if (result < 0) {
        EXPECT_EQ(selector, StoreSelector()) << "nothing saved";
    }
}

// After the other client's move, Index 1 holds the machine entry and Index 2 the user entry.
// Naming the user entry at its old Index 1 is refused and saves nothing. At its Index 2 it moves
// up to 1, as the machine entry moves down from 1 to 2. With location 0 the entry at Index 1
// moves, whatever its location.
INSTANTIATE_TEST_SUITE_P(
    Control, MovesByLocation,
    ::testing::Values(MoveByLocationCase{"UserEntryAtItsOldIndexUp", true, 1, LOCATION_USER_RUN64, ERR_NOT_MANAGED,
                                         "H6 T6 T4 "},
                      MoveByLocationCase{"UserEntryAtItsOldIndexDown", false, 1, LOCATION_USER_RUN64,
                                         ERR_NOT_MANAGED, "H6 T6 T4 "},
                      MoveByLocationCase{"UserEntryAtItsIndex", true, 2, LOCATION_USER_RUN64, 1, "H6 T4 T6 "},
                      MoveByLocationCase{"MachineEntryAtItsIndex", false, 1, LOCATION_MACHINE_RUN64, 2, "H6 T4 T6 "},
                      MoveByLocationCase{"NoLocationGivenMovesTheEntryAtTheIndex", true, 1, 0, 0, "T6 H6 T4 "}),
    ParamName<MoveByLocationCase>);

namespace {

struct SweepCase {
    const char* name;
    int32_t location;
    int32_t launchOptions;
    // The origin is written back, with the text "reappeared", between the take-over and the sweep;
    // originGone means the origin ends removed, or at start type 3 for a service.
    bool reappeared;
    int32_t expected;
    bool originGone;   // afterwards
};

class Sweep : public OriginTest, public ::testing::WithParamInterface<SweepCase> {};

}  // namespace

TEST_P(Sweep, KeepControlledEntriesLeaveTheirOriginAgain)
{
    const SweepCase& c = GetParam();
    const Entry e = MakeOrigin(c.location, L"LumvikSweep");
    m_Data.AddInventoryEntry(e);
    // Launch options 510 keep the entry controlled; 0x1FC, in the last case, does not, and there
    // the sweep leaves the origin alone.
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, c.location, e.Key, 0, 0, -1, 0, 0, c.launchOptions));
    if (c.reappeared) {
        Reappear(e, "reappeared");
        // The rescan lists the key upper-cased, so the sweep must match it regardless of case to
        // drop it from the inventory.
        Entry rescanned = e;   // as the next scan would list it
        cl::CopyText(rescanned.Key, cl::UpperCase(e.Key));
        m_Data.AddInventoryEntry(rescanned);
    }
    const std::string before = OriginState(e);

    EXPECT_EQ(c.expected, m_Data.EnforceKeepControlled());
    const std::string gone = c.location == LOCATION_SERVICE ? "start type 3" : "absent";
    EXPECT_EQ(c.originGone ? gone : before, OriginState(e));
    // The inventory keeps the rescanned entry only when the sweep left the origin in place.
    EXPECT_EQ(c.reappeared && !c.originGone ? 1 : 0, m_Data.GetInventoryCount());
    // Startup-file locations are those up to LOCATION_LOCALSERVICE_STARTUP. They keep a copy of
    // the file in the store's subfolder, and a file that came back replaces that copy when the
    // sweep acts.
    if (c.location <= LOCATION_LOCALSERVICE_STARTUP) {
        const std::string stored = testsupport::ReadFileBytes(StoreSubfolder(SubfolderOf(e)) + L"\\" + e.Key);
        EXPECT_EQ(c.reappeared && c.expected ? "reappeared" : "bytes of LumvikSweep", stored);
    }
    EXPECT_EQ(1, m_Data.GetManagedCount());
}

// A Run value still away answers 1 and a Startup file still away answers 0; in both cases the
// origin stays gone.
INSTANTIATE_TEST_SUITE_P(
    Control, Sweep,
    ::testing::Values(SweepCase{"RunValueBack", LOCATION_USER_RUN32, 510, true, 1, true},
                      SweepCase{"RunValueStillAway", LOCATION_MACHINE_RUN64, 510, false, 1, true},
                      SweepCase{"ServiceBackToAutomatic", LOCATION_SERVICE, 510, true, 1, true},
                      SweepCase{"StartupFileBackReplacesTheStoredCopy", LOCATION_USER_STARTUP, 510, true, 1, true},
                      SweepCase{"StartupFileStillAway", LOCATION_COMMON_STARTUP, 510, false, 0, true},
                      SweepCase{"NotKeptControlled", LOCATION_MACHINE_RUN32, 0x1FC, true, 0, false}),
    ParamName<SweepCase>);

namespace {

// Retries while another thread's change makes the Index just read stale.
template <class Op>
int32_t RetryWhileStale(Op op, int32_t staleCode)
{
    // Loops until op answers anything other than staleCode, and never ends while op keeps
    // answering it. Sleep(0) gives other threads the chance to finish the change that made the
    // Index stale.
    for (;;) {
        const int32_t rc = op();
        if (rc != staleCode) return rc;
        Sleep(0);
    }
}

}  // namespace

TEST_F(OriginTest, ConcurrentTakeOverReleaseAndMovesKeepStoreAndListsInStep)
{
    // Each round takes over every unmanaged entry, then moves all four of a thread's entries two
    // steps, up in even rounds and down in odd ones. It then releases every second entry: 0 and 2
    // in rounds 0 and 2, 1 and 3 in round 1. After three rounds, entries 1 and 3 of each thread
    // are managed, 8 of 16.
    constexpr int kThreads = 4, kEntries = 4, kRounds = 3;
    std::vector<std::vector<Entry>> origins(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEntries; ++i) {
            const std::wstring name = L"LumvikThread" + std::to_wstring(t) + L"_" + std::to_wstring(i);
            origins[t].push_back(MakeRunValue(i % 2 ? LOCATION_MACHINE_RUN64 : LOCATION_MACHINE_RUN32, name, name + L".exe"));
            m_Data.AddInventoryEntry(origins[t].back());
        }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, &origins, t] {
            std::vector<bool> managed(kEntries, false);
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kEntries; ++i) {
                    if (managed[i]) continue;
                    const Entry& e = origins[t][i];
                    // Another thread's take-over can shrink and renumber the inventory between
                    // IndexOf and the call, which then answers not found; the retry reads the
                    // Index again.
                    const int32_t rc = RetryWhileStale([&] {
                        return m_Data.TakeUnderControl(IndexOf(m_Data.GetInventoryList(), e.Key), e.Location, e.Key,
                                                       0, 0, -1, 0, 0, 510);
                    }, ERR_NOT_FOUND);
                    // A success answers the managed count, at least 1 after an entry was added.
                    EXPECT_GT(rc, 0);
                    managed[i] = true;
                }
                for (const Entry& e : origins[t]) {
                    auto move = [&] {
                        // The Index is read afresh on each retry, since other threads' moves and
                        // releases shift it.
                        const int32_t index = IndexOf(m_Data.GetManagedList(), e.Key);
                        return round % 2 ? m_Data.MoveDown(index, e.Location, e.Key, 2)
                                         : m_Data.MoveUp(index, e.Location, e.Key, 2);
                    };
                    EXPECT_GE(RetryWhileStale(move, ERR_NOT_MANAGED), 0);
                }
                for (int i = round % 2; i < kEntries; i += 2) {
                    const Entry& e = origins[t][i];
                    const int32_t rc = RetryWhileStale([&] {
                        return m_Data.ReleaseFromControl(IndexOf(m_Data.GetManagedList(), e.Key), e.Location, e.Key);
                    }, ERR_NOT_MANAGED);
                    EXPECT_GE(rc, 0);
                    managed[i] = false;
                    // Added back so the counts at the end add up: each entry is in exactly one of
                    // the two lists.
                    m_Data.AddInventoryEntry(e);   // as a scan would find it again
                }
            }
        });
    for (auto& th : threads) th.join();

    const auto managed = Keys(m_Data.GetManagedList());
    // The list in memory and a fresh load must agree after all the interleaved saves.
    EXPECT_EQ(managed, StoredKeys());
    EXPECT_EQ(kThreads * kEntries, m_Data.GetManagedCount() + m_Data.GetInventoryCount());
    for (const auto& list : origins)
        for (const Entry& e : list) {
            const bool isManaged = std::find(managed.begin(), managed.end(), e.Key) != managed.end();
            // An origin is absent exactly when its entry is managed.
            EXPECT_EQ(isManaged, OriginState(e) == "absent");
        }
}

namespace {

struct SaveCase {
    const char* name;
    int32_t location;
};

class FailedSave : public OriginTest, public ::testing::WithParamInterface<SaveCase> {};

// Every change whose save fails runs with this; the budget is lifted after.
template <class Op>
int32_t WithStoreUnwritable(Op op)
{
    cl::RegistryIniFile::SetWriteBudget(0);
    const int32_t rc = op();
    cl::RegistryIniFile::SetWriteBudget(-1);
    return rc;
}

}  // namespace

// A release whose save fails leaves the entry managed and its origin under
// control: a later service start must not find it in both places.
TEST_P(FailedSave, ReleaseKeepsTheEntryAndTheOriginUnderControl)
{
    const int32_t location = GetParam().location;
    const Entry e = MakeOrigin(location, L"LumvikUnsaved");
    const std::string origin = OriginState(e);
    m_Data.AddInventoryEntry(e);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, location, e.Key, 0, 0, -1, 0, 0, 510));
    // The origin's state while controlled; a failed release must leave exactly this.
    const std::string controlled = OriginState(e);

    EXPECT_EQ(ERR_STORE_WRITE_FAILED, WithStoreUnwritable([&] { return m_Data.ReleaseFromControl(0, location, e.Key); }));
    EXPECT_EQ(controlled, OriginState(e));
    EXPECT_EQ(std::vector<std::wstring>{e.Key}, Keys(m_Data.GetManagedList()));
    EXPECT_EQ(std::vector<std::wstring>{e.Key}, StoredKeys());

    // With the store writable again the same release succeeds and restores the origin.
    EXPECT_EQ(0, m_Data.ReleaseFromControl(0, location, e.Key));
    EXPECT_EQ(origin, OriginState(e));
    EXPECT_TRUE(StoredKeys().empty());
}

// A service set back to automatic start meanwhile stays so when a release
// fails: the origin is left as it was before the call.
TEST_F(OriginTest, FailedReleaseOfAServiceBackToAutomaticLeavesItAutomatic)
{
    const Entry e = MakeService(L"LumvikServiceBack");
    m_Data.AddInventoryEntry(e);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510));
    // Reappear sets the service back to automatic start while it is managed.
    Reappear(e);
    EXPECT_EQ(ERR_STORE_WRITE_FAILED, WithStoreUnwritable([&] { return m_Data.ReleaseFromControl(0, e.Location, e.Key); }));
    // The failed release leaves the start type as it found it at the call.
    EXPECT_EQ(static_cast<DWORD>(SERVICE_AUTO_START), ServiceStartType(e.Arguments));
    EXPECT_EQ(1, m_Data.GetManagedCount());
}

INSTANTIATE_TEST_SUITE_P(Control, FailedSave,
                         ::testing::Values(SaveCase{"StartupFile", LOCATION_USER_STARTUP},
                                           SaveCase{"RunValue", LOCATION_MACHINE_RUN64},
                                           SaveCase{"Service", LOCATION_SERVICE}),
                         ParamName<SaveCase>);

TEST_F(OriginTest, MovesAndOptionChangesWhoseSaveFailsKeepTheListAsSaved)
{
    for (int i = 0; i < 3; ++i) m_Data.AddManagedEntry(MakeEntry(6, L"k" + std::to_wstring(i)), false);
    // Saved once, so the store and the list start equal and a failed change can be checked against
    // both.
    m_Data.SaveManagedList();
    const std::vector<std::wstring> saved{L"k0", L"k1", L"k2"};
    const auto before = m_Data.GetManagedList();

    EXPECT_EQ(ERR_STORE_WRITE_FAILED, WithStoreUnwritable([&] { return m_Data.MoveUp(2, 6, L"k2", 2); }));
    EXPECT_EQ(ERR_STORE_WRITE_FAILED, WithStoreUnwritable([&] { return m_Data.MoveDown(0, 6, L"k0", 1); }));
    EXPECT_EQ(ERR_STORE_WRITE_FAILED,
              WithStoreUnwritable([&] { return m_Data.SetEntryOptions(1, 6, L"k1", 5, 5, 5, 5, 5, 0x1FC); }));
    EXPECT_EQ(saved, Keys(m_Data.GetManagedList()));
    EXPECT_EQ(saved, StoredKeys());
    auto b = before.begin();
    // Every field of each entry, Index included, matches the copy taken before the failed changes.
    for (const Entry& e : m_Data.GetManagedList()) ExpectSameEntry(*b++, e);

    // The same move as the first one above now saves: k2 goes up two steps to Index 0.
    EXPECT_EQ(0, m_Data.MoveUp(2, 6, L"k2", 2));
    EXPECT_EQ((std::vector<std::wstring>{L"k2", L"k0", L"k1"}), StoredKeys());
}

namespace {

// Makes one flush of the store fail: the one after `good` further flushes
// that succeed. atFailure, when given, runs at that moment.
class FailingFlush {
public:
    explicit FailingFlush(int good, void (*atFailure)() = nullptr)
    {
        s_good = good;
        s_atFailure = atFailure;
    }
    // Back to -1, where Fail never fails, when the scope ends.
    ~FailingFlush() { s_good = -1; }

private:
    // With good 1, the first flush finds s_good at 1, answers false and leaves 0. The second finds
    // 0, runs atFailure and fails, leaving -1, and every later flush then succeeds. So exactly one
    // flush fails.
    static bool Fail()
    {
        if (s_good < 0 || s_good-- > 0) return false;
        if (s_atFailure) s_atFailure();
        return true;
    }
    // Statics, since the hook is a plain function pointer with no object; two FailingFlush objects
    // alive at once would share one count.
    static inline int s_good = -1;
    static inline void (*s_atFailure)() = nullptr;
    // Installs Fail as RegistryIniFile::FlushFault; Fail answers true for the flush that is to
    // fail.
    cl::ScopedOverride<bool (*)()> seam_{cl::RegistryIniFile::FlushFault, &Fail};
};

// Each wide character is converted to char, which keeps ASCII keys as they are.
std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Each entry's Key and options, in list order: what a save writes.
std::string Describe(const AutoRunData::EntryList& list)
{
    // For example, the sweep test below expects "LumvikRunBack 1500 2500 60000 40 30 1022;" for
    // its one entry.
    std::string text;
    for (const Entry& e : list) {
        text += Ascii(e.Key);
        for (int32_t n : {e.PreDelayMS, e.PostDelayMS, e.MaxTimeAfterLogonMS, e.LowCPU, e.LowIO, e.LaunchOptions}) {
            text += ' ';
            text += std::to_string(n);
        }
        text += ';';
    }
    return text;
}

bool Lists(const AutoRunData::EntryList& list, const Entry& e)
{
    // Matches the Key exactly in case.
    return std::any_of(list.begin(), list.end(), [&](const Entry& x) { return std::wstring(x.Key) == e.Key; });
}

struct FlushCase {
    const char* name;
    const char* operation;
    int failingFlush;   // 0: the one before the switch, 1: the last one, after it
};

class FlushFails : public OriginTest, public ::testing::WithParamInterface<FlushCase> {};

}  // namespace

// A save is committed once its switch is written: a flush failing before it
// fails the change, the last one after it does not. Either way the store, the
// list and the origins agree with the answer.
TEST_P(FlushFails, AFreshLoadAgreesWithTheAnswer)
{
    const FlushCase& c = GetParam();
    const std::string operation = c.operation;
    const Entry a = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikFlushA", L"a.exe");
    const Entry b = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikFlushB", L"b.exe");
    m_Data.AddInventoryEntry(a);
    m_Data.AddInventoryEntry(b);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, a.Location, a.Key, 0, 0, -1, 0, 0, 510));
    // For the take-over case b stays in the inventory, to be taken over below; the other
    // operations need it managed.
    if (operation != "take over") {
        ASSERT_EQ(2, m_Data.TakeUnderControl(0, b.Location, b.Key, 0, 0, -1, 0, 0, 510));
    }
    // What the store held before the call: a success must change it, a failure must not.
    const std::string before = Describe(Loaded());

    int32_t rc = 0;
    {
        FailingFlush flush(c.failingFlush);
        if (operation == "release") rc = m_Data.ReleaseFromControl(0, a.Location, a.Key);
        if (operation == "options") rc = m_Data.SetEntryOptions(0, a.Location, a.Key, 1, 2, 3, 4, 5, 0x1FC);
        if (operation == "take over") rc = m_Data.TakeUnderControl(0, b.Location, b.Key, 0, 0, -1, 0, 0, 510);
        // b sits at Index 1, behind a, so moving it up one step swaps the two.
        if (operation == "move") rc = m_Data.MoveUp(1, b.Location, b.Key, 1);
    }

    // A failure of the flush before the switch answers the write-failure code; a failure of the
    // one after it still answers success.
    EXPECT_EQ(c.failingFlush == 0, rc == ERR_STORE_WRITE_FAILED) << rc;
    EXPECT_TRUE(rc >= 0 || rc == ERR_STORE_WRITE_FAILED) << rc;
    const auto stored = Loaded();
    EXPECT_EQ(rc >= 0, Describe(stored) != before);
    EXPECT_EQ(Describe(stored), Describe(m_Data.GetManagedList()));
    for (const Entry& e : {a, b}) {
        // Each entry is in the store exactly when its Run value is absent, whatever the answer
        // was.
        EXPECT_EQ(Lists(stored, e), OriginState(e) == "absent") << Ascii(e.Key);
    }
}

INSTANTIATE_TEST_SUITE_P(Control, FlushFails,
                         ::testing::Values(FlushCase{"ReleaseBeforeSwitch", "release", 0},
                                           FlushCase{"ReleaseAfterSwitch", "release", 1},
                                           FlushCase{"OptionsBeforeSwitch", "options", 0},
                                           FlushCase{"OptionsAfterSwitch", "options", 1},
                                           FlushCase{"TakeOverBeforeSwitch", "take over", 0},
                                           FlushCase{"TakeOverAfterSwitch", "take over", 1},
                                           FlushCase{"MoveBeforeSwitch", "move", 0},
                                           FlushCase{"MoveAfterSwitch", "move", 1}),
                         ParamName<FlushCase>);

namespace {

const wchar_t kRollbackRun[] = L"SOFTWARE\\LumvikRollbackRun";

// Makes the test's Run key unwritable, so neither restoring nor removing a value there can
// succeed.
void RefuseRunKeyWrites() { testsupport::SetKeyWritable(HKEY_LOCAL_MACHINE, kRollbackRun, KEY_WOW64_64KEY, false); }

struct RollbackCase {
    const char* name;
    bool release;   // else a take-over whose origin cannot be removed
};

class RollbackTest : public OriginTest, public ::testing::WithParamInterface<RollbackCase> {
protected:
    // A change of e whose undoing fails: a release whose save fails (refuse
    // runs at that moment), or a take-over that refuse makes fail and whose
    // undoing save fails.
    int32_t FailTheUndo(const Entry& e, void (*refuse)())
    {
        if (GetParam().release) {
            // Answers 0 if the take-over itself fails, which the caller's check against
            // ERR_ROLLBACK_FAILED then reports.
            if (m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510) != 1) return 0;
            // With good 0 the release's first flush fails, so its save fails, and refuse locks the
            // Run key at that moment.
            FailingFlush flush(0, refuse);
            return m_Data.ReleaseFromControl(0, e.Location, e.Key);
        }
        refuse();
        FailingFlush flush(2);   // the two of the take-over's save succeed, the undoing one fails
        return m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510);
    }
};

class FailedRollback : public RollbackTest {};

}  // namespace

// A change whose save fails is undone; when the undoing fails as well (the
// origin cannot be taken back under control, or the store cannot be written
// back), the entry is both managed and in its origin, and the caller is told.
TEST_P(FailedRollback, LeavesTheEntryManagedAndInItsOriginAndSaysSo)
{
    cl::UniqueKey key;
    // A Run key made in the 64-bit view for this test alone, so locking it affects no other value.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRollbackRun, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr));
    // Queued right after the key exists, before any ASSERT below could end the test.
    m_Cleanups.push_back([] { testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, kRollbackRun, KEY_WOW64_64KEY); });
    m_Cleanups.push_back([] { testsupport::SetKeyWritable(HKEY_LOCAL_MACHINE, kRollbackRun, KEY_WOW64_64KEY, true); });
    Entry e = MakeEntry(LOCATION_MACHINE_RUN64, L"LumvikRollback", L"", L"tool.exe");
    cl::CopyText(e.OriginalLocation, kRollbackRun);
    // The value is written through the code under test, which answers 1.
    ASSERT_EQ(1, m_Data.SetRunValue(HKEY_LOCAL_MACHINE, kRollbackRun, e.Key, e.Command, true));
    key.reset();
    const std::string origin = OriginState(e);
    m_Data.AddInventoryEntry(e);

    // Both kinds of undo failure answer ERR_ROLLBACK_FAILED and leave the entry stored and
    // managed, with its Run value in place.
    EXPECT_EQ(ERR_ROLLBACK_FAILED, FailTheUndo(e, RefuseRunKeyWrites));
    EXPECT_EQ(std::vector<std::wstring>{e.Key}, StoredKeys());
    EXPECT_EQ(std::vector<std::wstring>{e.Key}, Keys(m_Data.GetManagedList()));
    EXPECT_EQ(origin, OriginState(e));

    // Once the origin can be written again, a release clears it up.
    ASSERT_TRUE(testsupport::SetKeyWritable(HKEY_LOCAL_MACHINE, kRollbackRun, KEY_WOW64_64KEY, true));
    // The release answers 0, the managed count left, and the value stays as it was.
    EXPECT_EQ(0, m_Data.ReleaseFromControl(0, e.Location, e.Key));
    EXPECT_TRUE(StoredKeys().empty());
    EXPECT_EQ(origin, OriginState(e));
}

INSTANTIATE_TEST_SUITE_P(Control, FailedRollback,
                         ::testing::Values(RollbackCase{"Release", true}, RollbackCase{"TakeOver", false}),
                         ParamName<RollbackCase>);

// A Run key that the service may read but not write: the release fails, the
// entry stays managed and the store unchanged.
TEST_F(OriginTest, ReleaseIntoARunKeyThatRefusesTheWriteKeepsTheEntry)
{
    const wchar_t path[] = L"SOFTWARE\\LumvikReadOnlyRun";
    cl::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                             nullptr, key.put(), nullptr));
    m_Cleanups.push_back([path] { testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY); });
    Entry e = MakeEntry(LOCATION_MACHINE_RUN64, L"LumvikReadOnly", L"", L"tool.exe");
    cl::CopyText(e.OriginalLocation, path);
    // The value was never written; only the managed entry refers to it.
    m_Data.AddManagedEntry(e, true);
    key.reset();
    ASSERT_TRUE(testsupport::SetKeyWritable(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, false));
    m_Cleanups.push_back([path] { testsupport::SetKeyWritable(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, true); });

    // Any negative answer counts: the release cannot write the value.
    EXPECT_LT(m_Data.ReleaseFromControl(0, e.Location, e.Key), 0);
    EXPECT_EQ(std::vector<std::wstring>{e.Key}, Keys(m_Data.GetManagedList()));
    EXPECT_EQ(std::vector<std::wstring>{e.Key}, StoredKeys());
    cl::UniqueKey check;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, check.put()));
    // Querying the value fails, so the release wrote nothing into the locked key.
    EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(check.get(), e.Key, nullptr, nullptr, nullptr, nullptr));
}

namespace {


// A Run value written as a program writes itself back.
void WriteRunValue(const Entry& e, const std::wstring& data, DWORD type)
{
    cl::UniqueKey key;
    // The key is opened at the root and view that the entry's location gives, under its
    // OriginalLocation path.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(RunKeyRoot(e.Location), e.OriginalLocation, 0,
                                           KEY_SET_VALUE | RunKeyView(e.Location), key.put()));
    // The size comes from data.size() plus the terminating NUL, so data with an inner NUL is
    // written whole.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), e.Key, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))));
}

std::string RunState(DWORD type, const std::wstring& data)
{
    // The raw bytes, terminating NUL included, so two states differ when the type or any byte of
    // the data does; the release case compares this form with OriginState of a Run value.
    return "type " + std::to_string(type) + ":" +
           std::string(reinterpret_cast<const char*>(data.c_str()), (data.size() + 1) * sizeof(wchar_t));
}

// Absent means nothing is written back, SameData the taken command again, OtherData a new command
// as REG_EXPAND_SZ, and Empty an empty string.
enum class Back { Absent, SameData, OtherData, Empty };
enum class RunOp { Release, ReleaseSaveFails, Sweep };

struct RunBackCase {
    const char* name;
    Back back;
    RunOp op;
};

class RunValueBack : public ReportingTest, public ::testing::WithParamInterface<RunBackCase> {};

const wchar_t kOldCommand[] = L"C:\\Tools\\old.exe /min";
const wchar_t kNewCommand[] = L"C:\\Tools\\New\\new.exe /update";

}  // namespace

// A Run value of a managed entry's name that a program wrote back: a release
// keeps what is there, a failed release leaves it as it was, and the sweep
// takes its data into the entry before it removes it.
TEST_P(RunValueBack, WhatCameBackIsKept)
{
    const RunBackCase& c = GetParam();
    const Entry e = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikRunBack", kOldCommand);
    m_Data.AddInventoryEntry(e);
    // The options are chosen unlike any default, so the sweep check below can see they survive.
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 1500, 2500, 60000, 40, 30, LAUNCH_DEFAULT | 0x200));
    // Whole, as a scan gives it: a section the load cannot read would be reported too.
    Entry behind = MakeEntry(LOCATION_MACHINE_RUN32, L"LumvikBehind", L"", L"C:\\Tools\\behind.exe");
    cl::CopyText(behind.OriginalLocation, RunKeyPath(LOCATION_MACHINE_RUN32));
    // Gives each case a second managed entry that must come through unchanged.
    behind.LaunchOptions = LAUNCH_EVERY_DAY;   // not swept
    m_Data.AddManagedEntry(behind, true);
    if (c.back == Back::SameData) WriteRunValue(e, kOldCommand, REG_SZ);
    // Written as a program does, of the other string type than a release would write.
    if (c.back == Back::OtherData) WriteRunValue(e, kNewCommand, REG_EXPAND_SZ);
    // Names no program: never taken for the entry's command.
    if (c.back == Back::Empty) WriteRunValue(e, L"", REG_SZ);
    const std::string before = OriginState(e);

    if (c.op == RunOp::Release) {
        EXPECT_EQ(1, m_Data.ReleaseFromControl(0, e.Location, e.Key));
        // With nothing written back, the release writes the old command as REG_SZ; a value written
        // back is left as found.
        EXPECT_EQ(c.back == Back::Absent ? RunState(REG_SZ, kOldCommand) : before, OriginState(e));
        EXPECT_EQ(std::vector<std::wstring>{L"LumvikBehind"}, StoredKeys());
        return;
    }
    if (c.op == RunOp::ReleaseSaveFails) {
        EXPECT_EQ(ERR_STORE_WRITE_FAILED,
                  WithStoreUnwritable([&] { return m_Data.ReleaseFromControl(0, e.Location, e.Key); }));
        EXPECT_EQ(before, OriginState(e)) << "the origin as it was before the call";
        EXPECT_EQ((std::vector<std::wstring>{e.Key, L"LumvikBehind"}), StoredKeys());
        EXPECT_EQ((std::vector<std::wstring>{e.Key, L"LumvikBehind"}), Keys(m_Data.GetManagedList()));
        return;
    }
    // The sweep answers 1 and removes the value in every Sweep case.
    EXPECT_EQ(1, m_Data.EnforceKeepControlled());
    EXPECT_EQ("absent", OriginState(e));
    // Only a different, non-empty command replaces the entry's; the same one or an empty one
    // leaves the old command.
    const std::wstring command = c.back == Back::OtherData ? kNewCommand : kOldCommand;
    for (const auto& list : {m_Data.GetManagedList(), Loaded()}) {
        ASSERT_EQ(2u, list.size());
        const Entry& managed = list.front();
        EXPECT_EQ(command, managed.Command);
        EXPECT_STREQ(e.Key, managed.Key);
        EXPECT_EQ(0, managed.Index);
        // Options and Index survive the sweep's rewrite of the entry.
        EXPECT_EQ("LumvikRunBack 1500 2500 60000 40 30 1022;", Describe(AutoRunData::EntryList{managed}));
    }
    // Only a changed command is reported, in one event naming the key and both commands.
    ASSERT_EQ(c.back == Back::OtherData ? 1u : 0u, g_events.size());
    if (!g_events.empty()) {
        EXPECT_NE(std::wstring::npos, g_events[0].find(e.Key));
        EXPECT_NE(std::wstring::npos, g_events[0].find(kNewCommand));
        EXPECT_NE(std::wstring::npos, g_events[0].find(kOldCommand));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Control, RunValueBack,
    ::testing::Values(RunBackCase{"AbsentRelease", Back::Absent, RunOp::Release},
                      RunBackCase{"AbsentReleaseSaveFails", Back::Absent, RunOp::ReleaseSaveFails},
                      RunBackCase{"AbsentSweep", Back::Absent, RunOp::Sweep},
                      RunBackCase{"SameDataRelease", Back::SameData, RunOp::Release},
                      RunBackCase{"SameDataReleaseSaveFails", Back::SameData, RunOp::ReleaseSaveFails},
                      RunBackCase{"SameDataSweep", Back::SameData, RunOp::Sweep},
                      RunBackCase{"EmptySweep", Back::Empty, RunOp::Sweep},
                      RunBackCase{"OtherDataRelease", Back::OtherData, RunOp::Release},
                      RunBackCase{"OtherDataReleaseSaveFails", Back::OtherData, RunOp::ReleaseSaveFails},
                      RunBackCase{"OtherDataSweep", Back::OtherData, RunOp::Sweep}),
    ParamName<RunBackCase>);

// A program that writes its Run value with more text after a NUL, anew at
// every start. Its command is what the scan lists, the text up to the NUL:
// each service start's sweep finds it unchanged, so it reports nothing and
// saves nothing, and only removes the value again.
TEST_F(ReportingTest, RunValueWithTextAfterANulComesBackUnchanged)
{
    const std::wstring command = L"C:\\Tools\\tray.exe /autorun";
    const Entry made = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikNulTail", command);
    const auto writeBack = [&](const std::wstring& tail) {
        // The NUL is inside the string, so the value holds the command, a NUL and then the tail.
        const std::wstring data = command + L'\0' + tail;
        WriteRunValue(made, data, REG_SZ);
    };
    writeBack(L"written at install");
    ASSERT_EQ(0, m_Data.ScanInventory());
    int32_t index = -1;
    for (const Entry& e : m_Data.GetInventoryList())
        if (e.Location == made.Location && std::wstring(e.Key) == made.Key) {
            EXPECT_EQ(command, e.Command) << "the scan reads up to the NUL";
            index = e.Index;
        }
    // index is the scanned entry's Index; it stays -1 if the scan did not list the value.
    ASSERT_EQ(1, m_Data.TakeUnderControl(index, made.Location, made.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT));

    for (const wchar_t* tail : {L"written at start 1", L"written at start 2"}) {
        // A new tail at each start: the data differs in the registry but not in the text up to the
        // NUL.
        writeBack(tail);
        // Read before the start, so an unchanged selector afterwards shows that the sweep saved
        // nothing.
        const int selector = StoreSelector();
        AutoRunData start(true);   // a service start: load, then sweep
        start.LoadManagedList();
        EXPECT_EQ(1, start.EnforceKeepControlled());
        EXPECT_EQ("absent", OriginState(made)) << "removed again";
        EXPECT_EQ(selector, StoreSelector()) << "nothing saved";
        EXPECT_TRUE(g_events.empty()) << (g_events.empty() ? "" : Ascii(g_events.front()));
        const auto stored = Loaded();
        ASSERT_EQ(1u, stored.size());
        // The stored command is still the text up to the NUL.
        EXPECT_EQ(command, stored.front().Command);
    }
}

namespace {

// A handle that holds a Startup file open without delete sharing, as a
// program that has it open does: it can be neither moved nor deleted.
cl::UniqueFile g_holder;
std::wstring g_heldPath;
void HoldTheFile()
{
    // Only FILE_SHARE_READ is granted, so Windows refuses any other open that asks for delete
    // access while this handle is open.
    g_holder.reset(CreateFileW(g_heldPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

class StuckAfterRollback : public RollbackTest {
protected:
    void TearDown() override
    {
        // Closes the handle before the base TearDown runs, so the file is no longer held.
        g_holder.reset();
        OriginTest::TearDown();
    }
};

}  // namespace

// A take-over or release answering -30 leaves a Startup entry managed, its
// file in the Startup folder and no stored copy: the next release completes.
TEST_P(StuckAfterRollback, TheNextReleaseCompletes)
{
    const Entry e = MakeStartupFile(LOCATION_COMMON_STARTUP, m_Folder, L"LumvikStuck.lnk", "stuck");
    const std::string origin = OriginState(e);
    // Where the store would keep its copy of the file.
    const std::wstring stored = StoreSubfolder(SubfolderOf(e)) + L"\\" + e.Key;
    g_heldPath = std::wstring(e.OriginalLocation) + L"\\" + e.Key;
    m_Data.AddInventoryEntry(e);

    ASSERT_EQ(ERR_ROLLBACK_FAILED, FailTheUndo(e, HoldTheFile));
    EXPECT_EQ(std::vector<std::wstring>{e.Key}, StoredKeys());
    EXPECT_EQ(origin, OriginState(e));
    // There is no copy in the store while the file is back in the Startup folder.
    EXPECT_EQ("absent", TreeState(stored));
    g_holder.reset();

    // With the handle closed, this release completes and answers 0.
    EXPECT_EQ(0, m_Data.ReleaseFromControl(0, e.Location, e.Key));
    EXPECT_EQ(0, m_Data.GetManagedCount());
    EXPECT_TRUE(StoredKeys().empty());
    EXPECT_EQ(origin, OriginState(e));
    EXPECT_EQ("absent", TreeState(stored));
}

INSTANTIATE_TEST_SUITE_P(Control, StuckAfterRollback,
                         ::testing::Values(RollbackCase{"Release", true}, RollbackCase{"TakeOver", false}),
                         ParamName<RollbackCase>);
