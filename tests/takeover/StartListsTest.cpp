// Start lists: the managed entries of one user's logon and of the service's start.
#include <gtest/gtest.h>

#include "CaseMap.h"
#include "OriginFixture.h"
#include "ScopedOverride.h"

#include <sddl.h>

namespace {

// Read by FixedClock on every call, so a case must set it before asking for a list; it counts 0 to
// 6, as wDayOfWeek does.
WORD g_weekday = 0;   // 0 = Sunday, as SYSTEMTIME counts
void FixedClock(SYSTEMTIME* now)
{
    *now = SYSTEMTIME{};
    now->wYear = 2026;
    now->wMonth = 12;
    // The day of the month moves with the weekday, so wDay and wDayOfWeek describe the same day
    // for any g_weekday from 0 to 6; for weekday 1 the day is 14.
    now->wDay = 13 + g_weekday;   // 13 December 2026 is a Sunday
    now->wDayOfWeek = g_weekday;
}

// Resolves the current user's SID to the domain and account name that GetStartListForUser takes.
// If the conversion or lookup fails, the ASSERT returns early and both strings keep what they
// held.
void CurrentAccount(std::wstring& domain, std::wstring& user)
{
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(CurrentUserSid().c_str(), &sid));
    wchar_t name[256] = {}, dom[256] = {};
    DWORD nameChars = 256, domChars = 256;
    SID_NAME_USE use;
    const BOOL found = LookupAccountSidW(nullptr, sid, name, &nameChars, dom, &domChars, &use);
    // The SID is freed before the assertion, so a failed lookup does not leak it.
    LocalFree(sid);
    ASSERT_TRUE(found);
    domain = dom;
    user = name;
}

enum Who { Me, Unknown, Services };

struct StartListCase {
    const char* name;
    Who who;
    bool includeInactive;
    bool todayOnly;
    WORD weekday;
    std::vector<std::wstring> expected;
};

class StartLists : public ::testing::TestWithParam<StartListCase> {
protected:
    // Each entry tests one selection rule: the owner SID (mineLowerCase matches although its SID
    // is lower-cased, someoneElse never does), no owner (noOwner), no origin (noOrigin),
    // local-service startup, inactive, Monday-only and no day flag. The expected lists keep this
    // insertion order.
    void SetUp() override
    {
        const std::wstring sid = CurrentUserSid();
        struct {
            int32_t location;
            const wchar_t* key;
            std::wstring userId;
            int32_t options;
        } entries[] = {
            {LOCATION_SERVICE, L"svcB", L"LocalSystem", 510},
            {LOCATION_COMMON_STARTUP, L"common", L"", 510},
            {LOCATION_USER_RUN64, L"mineLowerCase", cl::LowerCase(sid), 510},
            {LOCATION_USER_STARTUP, L"mineStartup", sid, 510},
            {LOCATION_USER_RUN32, L"someoneElse", L"S-1-5-21-7-7-7-1001", 510},
            {LOCATION_LOCALSERVICE_STARTUP, L"localService", L"", 510},
            {LOCATION_MACHINE_RUN64, L"inactive", L"", 510 | LAUNCH_INACTIVE},
            {LOCATION_MACHINE_RUN32, L"mondays", L"", LAUNCH_MONDAY},
            {LOCATION_MACHINE_RUN64, L"noDay", L"", LAUNCH_KEEP_CONTROLLED},
            {LOCATION_SERVICE, L"svcA", L"LocalSystem", LAUNCH_MONDAY | LAUNCH_INACTIVE},
            {0, L"noOrigin", L"", 510},
            {LOCATION_USER_RUN64, L"noOwner", L"", 510},
        };
        for (const auto& e : entries) {
            Entry entry = MakeEntry(e.location, e.key, e.userId);
            entry.LaunchOptions = e.options;
            m_Data.AddManagedEntry(entry, false);
        }
    }

    AutoRunData m_Data{true};
    // Replaces AutoRunData::LocalClock for the fixture's lifetime, so "today" comes from g_weekday
    // and not from the real clock.
    cl::ScopedOverride<AutoRunData::LocalClockFn> m_Clock{AutoRunData::LocalClock, FixedClock};
};

}  // namespace

TEST_P(StartLists, SelectOwnerActiveEntriesAndWeekday)
{
    const StartListCase& c = GetParam();
    // Must be set before the list calls, which read the clock through FixedClock.
    g_weekday = c.weekday;
    AutoRunData::EntryList list;
    if (c.who == Services) {
        list = m_Data.GetServiceStartList(c.includeInactive, c.todayOnly);
    } else {
        // Unknown keeps this name and an empty domain; Me overwrites both.
        std::wstring domain, user = L"LumvikNoSuchUser";
        if (c.who == Me) CurrentAccount(domain, user);
        list = m_Data.GetStartListForUser(domain, user, c.includeInactive, c.todayOnly);
    }
    std::vector<std::wstring> keys;
    for (const auto& e : list) keys.emplace_back(e.Key);
    EXPECT_EQ(c.expected, keys);
    // Building lists removes no entry, so all twelve stay managed.
    EXPECT_EQ(12, m_Data.GetManagedCount());
}

// Traced for Monday: the user's list holds the service svcB, the machine-wide common, both of the
// user's entries and mondays. It leaves out inactive and svcA (inactive), noDay (no weekday),
// someoneElse, localService, noOrigin and noOwner. Tuesday drops mondays. The service list holds
// service entries only, so svcA joins it with inactive entries on Monday but not on Sunday.
INSTANTIATE_TEST_SUITE_P(
    Control, StartLists,
    ::testing::Values(
        StartListCase{"LogonOnAMonday", Me, false, true, 1,
                      {L"svcB", L"common", L"mineLowerCase", L"mineStartup", L"mondays"}},
        StartListCase{"LogonOnATuesday", Me, false, true, 2, {L"svcB", L"common", L"mineLowerCase", L"mineStartup"}},
        StartListCase{"EverythingOfTheUser", Me, true, false, 2,
                      {L"svcB", L"common", L"mineLowerCase", L"mineStartup", L"inactive", L"mondays", L"noDay",
                       L"svcA"}},
        StartListCase{"UnknownAccountGetsMachineWideOnly", Unknown, false, false, 1,
                      {L"svcB", L"common", L"mondays", L"noDay"}},
        StartListCase{"BootOnAMonday", Services, false, true, 1, {L"svcB"}},
        StartListCase{"BootWithInactiveOnAMonday", Services, true, true, 1, {L"svcB", L"svcA"}},
        StartListCase{"BootWithInactiveOnASunday", Services, true, true, 0, {L"svcB"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing managed, both lists are empty whatever the flags.
TEST(StartList, EmptyManagedListGivesEmptyLists)
{
    AutoRunData data(true);
    EXPECT_TRUE(data.GetServiceStartList(true, false).empty());
    EXPECT_TRUE(data.GetStartListForUser(L"", L"nobody", true, false).empty());
}
