// AutoRunData, service mode: the start lists the scheduler works from, filtered
// from the managed list by owner, the inactive bit and the weekday.
#include "AutoRunData.h"

#include "AccountUtils.h"
#include "CaseMap.h"
#include "Lock.h"

namespace {

void SystemLocalClock(SYSTEMTIME* now) { GetLocalTime(now); }

bool IsSelected(const AutoRunData::_AUTORUN_ENTRY_T& e, bool includeInactive, bool todayOnly)
{
    return (includeInactive || !(e.LaunchOptions & LAUNCH_INACTIVE)) && (!todayOnly || AutoRunData::IsLaunchDay(e));
}

}  // namespace

AutoRunData::LocalClockFn AutoRunData::LocalClock = SystemLocalClock;

bool AutoRunData::IsEntryForUser(const _AUTORUN_ENTRY_T& entry, const std::wstring& sid)
{
    switch (entry.Location) {
    case LOCATION_COMMON_STARTUP:
    case LOCATION_MACHINE_RUN64:
    case LOCATION_MACHINE_RUN32:
    case LOCATION_SERVICE:
        return true;
    case LOCATION_USER_STARTUP:
    case LOCATION_USER_RUN64:
    case LOCATION_USER_RUN32:
        // An unknown account ("") owns no per-user entry.
        return !sid.empty() && cl::UpperCase(entry.UserID) == sid;
    default:
        return false;
    }
}

bool AutoRunData::IsLaunchDay(const _AUTORUN_ENTRY_T& entry)
{
    SYSTEMTIME now{};
    LocalClock(&now);
    // wDayOfWeek counts from 0 = Sunday; LAUNCH_SUNDAY is the lowest day bit.
    return (entry.LaunchOptions & (LAUNCH_SUNDAY << now.wDayOfWeek)) != 0;
}

AutoRunData::EntryList AutoRunData::GetStartListForUser(const std::wstring& domain, const std::wstring& user,
                                                        bool includeInactive, bool todayOnly)
{
    Lock lock(*m_ManagedLock);
    const std::wstring sid = AccountToSidString(domain, user);
    EntryList result;
    for (const auto& e : m_ManagedList) {
        if (!IsDamaged(e) && IsEntryForUser(e, sid) && IsSelected(e, includeInactive, todayOnly)) result.push_back(e);
    }
    return result;
}

AutoRunData::EntryList AutoRunData::GetServiceStartList(bool includeInactive, bool todayOnly)
{
    Lock lock(*m_ManagedLock);
    EntryList result;
    for (const auto& e : m_ManagedList) {
        if (!IsDamaged(e) && e.Location == LOCATION_SERVICE && IsSelected(e, includeInactive, todayOnly))
            result.push_back(e);
    }
    return result;
}
