// AutoRunData, service mode: taking entries under control and releasing
// them, reordering, options, the keep-controlled sweep and the service
// dependency walk. Operations that touch both lists take the inventory lock
// before the managed lock and hold both throughout, origin changes included.
#include "AutoRunData.h"

#include <algorithm>
#include <iterator>

#include "CaseMap.h"
#include "Definitions.h"
#include "EventLog.h"
#include "Lock.h"

namespace {

void ReportToEventLog(const std::wstring& text) { cl::WriteEventLog(SERVICE_NAME, EVENTLOG_WARNING_TYPE, text); }

bool IsOriginCode(int32_t location) { return location >= LOCATION_COMMON_STARTUP && location <= LOCATION_SERVICE; }

}  // namespace

AutoRunData::EventReportFn AutoRunData::ReportEvent = ReportToEventLog;

int32_t AutoRunData::ServiceTakeUnderControl(int32_t index, const std::wstring& key, const AutoRunOptions& options)
{
    if (options.HasNegativeDelay()) return ERR_NEGATIVE_DELAY;
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    auto candidate = m_InventoryList.begin();
    while (candidate != m_InventoryList.end() && !(candidate->Index == index && key == candidate->Key)) ++candidate;
    if (candidate == m_InventoryList.end()) return ERR_NOT_FOUND;
    if (IsManaged(candidate->Location, candidate->Key, candidate->UserID)) return ERR_ALREADY_MANAGED;
    if (candidate->Location == LOCATION_SERVICE && !GetDependentServices(*candidate).empty())
        return ERR_HAS_DEPENDENT_SERVICES;
    // The store loads no more than this: one more would vanish at the next start.
    if (static_cast<int32_t>(m_ManagedList.size()) >= MAX_MANAGED_ENTRIES) return ERR_MANAGED_LIST_FULL;

    _AUTORUN_ENTRY_T managed = *candidate;
    managed.SetOptions(options);
    AddManagedEntry(managed, false);
    // The store must hold the entry before its origin goes, or a failure in
    // between would leave it in neither place.
    const int32_t saved = SaveManagedList();
    if (saved < 0) {
        m_ManagedList.pop_back();
        RenumberManaged(false);
        return saved;
    }

    const int32_t removed = RemoveFromOrigin(*candidate);
    if (removed < 0) {
        // When the store cannot drop the entry again, it stays managed, as
        // the next start will find it, while its origin still holds it.
        if (SaveWithout(std::prev(m_ManagedList.end())) < 0) return ERR_ROLLBACK_FAILED;
        return removed;
    }
    m_InventoryList.erase(candidate);
    SortInventory();
    return static_cast<int32_t>(m_ManagedList.size());
}

int32_t AutoRunData::ServiceReleaseFromControl(int32_t index, int32_t location, const std::wstring& key)
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    auto it = FindManaged(index, key, true);
    if (it == m_ManagedList.end()) return ERR_NOT_MANAGED;
    if (IsDamaged(*it)) return ERR_ENTRY_DAMAGED;
    if (location == 0) return ERR_UNKNOWN_LOCATION;
    // The origin restored is always the one the entry came from: a caller
    // cannot point the service at another origin.
    if (!IsOriginCode(location) || location != it->Location) return ERR_NOT_FOUND;

    bool changed = false;
    const int32_t restored = RestoreOrigin(*it, changed);
    if (restored < 0) return restored;
    if (const int32_t saved = SaveWithout(it); saved < 0) {
        // The store still lists the entry: it stays managed, and what the
        // release put back goes under control again, so the origin is as it
        // was before the call. What was there already stays.
        if (changed && TakeFromOrigin(*it, false) < 0) return ERR_ROLLBACK_FAILED;
        return saved;
    }
    return static_cast<int32_t>(m_ManagedList.size());
}

void AutoRunData::EraseManagedEntry(int32_t position, bool save)
{
    Lock lock(*m_ManagedLock);
    if (position >= 0 && position < static_cast<int32_t>(m_ManagedList.size())) {
        const auto it = std::next(m_ManagedList.begin(), position);
        m_DamagedEntries.erase(&*it);
        m_ManagedList.erase(it);
    }
    RenumberManaged(save);
}

int32_t AutoRunData::ServiceMoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps)
{
    Lock lock(*m_ManagedLock);
    int32_t result = 0;
    const auto it = FindEntryToMove(index, location, key, true, result);
    if (it == m_ManagedList.end()) return result;

    const int32_t moves = ShiftManaged(it, steps, true);
    if (const int32_t saved = SaveMovedList(std::prev(it, moves), moves, true); saved < 0) return saved;
    return index - moves;
}

int32_t AutoRunData::ServiceMoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps)
{
    Lock lock(*m_ManagedLock);
    int32_t result = 0;
    const auto it = FindEntryToMove(index, location, key, false, result);
    if (it == m_ManagedList.end()) return result;

    const int32_t moves = ShiftManaged(it, steps, false);
    if (const int32_t saved = SaveMovedList(std::next(it, moves), moves, false); saved < 0) return saved;
    return index + moves;
}

int32_t AutoRunData::ServiceSetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                                            const AutoRunOptions& options)
{
    if (options.HasNegativeDelay()) return ERR_NEGATIVE_DELAY;
    Lock lock(*m_ManagedLock);
    auto it = FindManaged(index, key, false);
    if (it == m_ManagedList.end() || it->Location != location) return ERR_NOT_FOUND;
    if (IsDamaged(*it)) return ERR_ENTRY_DAMAGED;
    const _AUTORUN_ENTRY_T before = *it;
    it->SetOptions(options);
    if (const int32_t saved = SaveManagedList(); saved < 0) {
        *it = before;   // the list stays as the store holds it
        return saved;
    }
    return it->Index;
}

int32_t AutoRunData::SaveMovedList(EntryList::iterator moved, int32_t moves, bool towardHead)
{
    RenumberManaged(false);
    const int32_t saved = SaveManagedList();
    if (saved < 0) {
        // Back to the order the store holds.
        ShiftManaged(moved, moves, !towardHead);
        RenumberManaged(false);
    }
    return saved;
}

int32_t AutoRunData::SaveWithout(EntryList::iterator it)
{
    // Held aside, not freed, until the store no longer lists it.
    EntryList held;
    const auto next = std::next(it);
    held.splice(held.begin(), m_ManagedList, it);
    RenumberManaged(false);
    const int32_t saved = SaveManagedList();
    if (saved < 0) {
        m_ManagedList.splice(next, held);
        RenumberManaged(false);
    }
    return saved;
}

int32_t AutoRunData::ReRemoveFromOrigin(const _AUTORUN_ENTRY_T& entry)
{
    Lock inventoryLock(*m_InventoryLock);
    if (TakeBackRunValue(entry) < 0) return 0;
    // A Startup file that reappeared replaces the stored copy: left in place it
    // would be started by Windows and by us.
    std::wstring obstacle;
    const int32_t removed = TakeFromOrigin(entry, true, &obstacle);
    // Nothing is merged nor deleted, and no caller is there to be told. (A
    // Run key that does not open, a user's whose profile is not loaded say,
    // holds nothing that came back.)
    if (!obstacle.empty())
        ReportOnce(entry, L"The Startup item \"" + std::wstring(entry.OriginalLocation) + L"\\" + entry.Key +
                              L"\" is back, but " + obstacle);
    else if (removed == ERR_RUN_VALUE_DELETE_FAILED)
        ReportOnce(entry, L"The Run value \"" + std::wstring(entry.OriginalLocation) + L"\\" + entry.Key +
                              L"\" is back and could not be removed again. Windows starts its program as well until "
                              L"it is removed.");
    if (removed < 0) return 0;
    ForgetReport(entry);   // a later problem with it is told again
    m_InventoryList.remove_if([&entry](const _AUTORUN_ENTRY_T& e) { return SameEntry(e, entry); });
    SortInventory();
    return 1;
}

int32_t AutoRunData::TakeBackRunValue(const _AUTORUN_ENTRY_T& entry)
{
    std::wstring data;
    // An empty value names no program: it goes as one with the same command does.
    if (ReadRunValue(entry, data) <= 0 || data.empty() || data == entry.Command) return 1;
    // A program that writes its value back with another command (after an
    // update, say) tells where it now is: the entry starts that from now on,
    // with its options and its place kept.
    Lock managedLock(*m_ManagedLock);
    // A damaged entry of the same name is never the one to change.
    const auto managed = std::find_if(m_ManagedList.begin(), m_ManagedList.end(), [&](const _AUTORUN_ENTRY_T& e) {
        return !IsDamaged(e) && SameEntry(e, entry);
    });
    if (managed == m_ManagedList.end()) return 1;
    const std::wstring value = std::wstring(entry.OriginalLocation) + L"\\" + entry.Key;
    const std::wstring before = managed->Command;
    if (!cl::CopyText(managed->Command, data)) {
        cl::CopyText(managed->Command, before);
        ReportOnce(entry, L"The Run value \"" + value + L"\" is back with a command too long to be kept. It is left "
                          L"as it is; the entry stays managed and starts \"" + before + L"\".");
        return ERR_STORE_WRITE_FAILED;   // the store's field cannot hold it
    }
    if (const int32_t saved = SaveManagedList(); saved < 0) {
        cl::CopyText(managed->Command, before);
        ReportOnce(entry, L"The Run value \"" + value + L"\" is back with the command \"" + data +
                              L"\", which could not be stored. It is left as it is; the entry stays managed and "
                              L"starts \"" + before + L"\".");
        return saved;
    }
    ReportEvent(L"The Run value \"" + value + L"\" came back with the command \"" + data + L"\". The entry of " +
                PRODUCT_NAME + L" starts that from now on, in place of \"" + before + L"\", and the value is removed "
                L"again.");
    return 1;
}

namespace {
std::wstring ReportedItem(const AutoRunData::_AUTORUN_ENTRY_T& entry)
{
    return std::to_wstring(entry.Location) + L"|" + cl::UpperCase(entry.UserID) + L"|" + cl::UpperCase(entry.Key);
}
}  // namespace

void AutoRunData::ReportOnce(const _AUTORUN_ENTRY_T& entry, const std::wstring& text)
{
    Lock managedLock(*m_ManagedLock);
    if (m_Reported.insert(ReportedItem(entry)).second) ReportEvent(text);
}

void AutoRunData::ForgetReport(const _AUTORUN_ENTRY_T& entry)
{
    Lock managedLock(*m_ManagedLock);
    m_Reported.erase(ReportedItem(entry));
}

int32_t AutoRunData::EnforceKeepControlled()
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    int32_t count = 0;
    for (const auto& e : m_ManagedList)
        if ((e.LaunchOptions & LAUNCH_KEEP_CONTROLLED) && !IsDamaged(e)) count += ReRemoveFromOrigin(e);
    return count;
}

int32_t AutoRunData::ReleaseAll()
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    int32_t count = 0;
    auto it = m_ManagedList.begin();
    while (it != m_ManagedList.end()) {
        const std::wstring key = it->Key;
        if (ReleaseFromControl(it->Index, it->Location, key) >= 0) {
            // Entries that failed get another try after each success.
            ++count;
            it = m_ManagedList.begin();
        } else {
            ++it;
        }
    }
    return count;
}

AutoRunData::_AUTORUN_ENTRY_T AutoRunData::FindServiceEntry(const std::wstring& serviceName)
{
    Lock lock(*m_InventoryLock);
    for (const auto& e : m_InventoryList)
        if (e.Location == LOCATION_SERVICE && cl::SameTextNoCase(e.Arguments, serviceName.c_str())) return e;
    _AUTORUN_ENTRY_T none;
    none.Index = 0;
    none.MaxTimeAfterLogonMS = 0;
    none.LaunchOptions = 0;
    return none;
}

bool AutoRunData::DependsOnService(const std::wstring& serviceName, const _AUTORUN_ENTRY_T& entry)
{
    std::vector<std::wstring> seen;
    return DependsOnServiceWalk(cl::LowerCase(serviceName), entry, seen);
}

bool AutoRunData::DependsOnServiceWalk(const std::wstring& serviceLower, const _AUTORUN_ENTRY_T& entry,
                                       std::vector<std::wstring>& seen)
{
    if (entry.Location != LOCATION_SERVICE) return false;
    // A service already walked either led nowhere or is on the current chain
    // (a cycle): either way, walking it again cannot find anything new.
    seen.push_back(cl::LowerCase(entry.Arguments));
    const std::wstring list = entry.WorkingDir;
    const std::wstring separator = DEPENDENCY_SEPARATOR;
    for (size_t start = 0;;) {
        const size_t end = list.find(separator, start);
        const std::wstring name = list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        const std::wstring lower = cl::LowerCase(name);
        if (lower == serviceLower) return true;
        bool walked = false;
        for (const auto& s : seen) walked |= s == lower;
        if (!walked && DependsOnServiceWalk(serviceLower, FindServiceEntry(name), seen)) return true;
        if (end == std::wstring::npos) return false;
        start = end + separator.size();
    }
}

std::vector<int32_t> AutoRunData::GetDependentServices(const _AUTORUN_ENTRY_T& entry)
{
    Lock lock(*m_InventoryLock);
    std::vector<int32_t> dependents;
    if (entry.Location != LOCATION_SERVICE) return dependents;
    for (const auto& e : m_InventoryList)
        if (e.Location == LOCATION_SERVICE && e.WorkingDir[0] && DependsOnService(entry.Arguments, e))
            dependents.push_back(e.Index);
    return dependents;
}
