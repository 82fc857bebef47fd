// AutoRunData: construction, the two lists, their ordering and the queries.
#include "AutoRunData.h"

#include <cwchar>
#include <iterator>
#include <utility>

#include "AutoRunMode.h"
#include "CaseMap.h"
#include "Lock.h"

// Members are built in declaration order, so m_Mode comes last and receives a *this whose locks,
// mode flag and store handler already exist.
AutoRunData::AutoRunData(bool serviceMode)
    : m_ManagedLock(std::make_unique<cl::CriticalSection>()),
      m_InventoryLock(std::make_unique<cl::CriticalSection>()),
      m_bServiceMode(serviceMode),
      m_Ini(true),
      m_Mode(AutoRunMode::Make(*this, serviceMode))
{
}

AutoRunData::~AutoRunData()
{
    m_Ini.Close();
}

void AutoRunData::ClearInventory()
{
    Lock lock(*m_InventoryLock);
    m_InventoryList.clear();
}

void AutoRunData::ClearManaged()
{
    Lock lock(*m_ManagedLock);
    m_ManagedList.clear();
    m_DamagedEntries.clear();
}

void AutoRunData::SortInventory()
{
    Lock lock(*m_InventoryLock);
    // Lower-case each key once, then a stable merge sort of the nodes:
    // equal entries keep the order in which they were appended.
    std::map<const _AUTORUN_ENTRY_T*, std::wstring> lowered;
    for (const auto& e : m_InventoryList) lowered.emplace(&e, cl::LowerCase(e.Key));
    m_InventoryList.sort([&lowered](const _AUTORUN_ENTRY_T& a, const _AUTORUN_ENTRY_T& b) {
        if (a.Location != b.Location) return a.Location < b.Location;
        return lowered[&a] < lowered[&b];
    });
    // Indexes follow the sorted order. For example, (4,"b"), (2,"Z") and (4,"A") become (2,"Z")=0,
    // (4,"A")=1 and (4,"b")=2.
    int32_t i = 0;
    for (auto& e : m_InventoryList) e.Index = i++;
}

// Every addition sorts again, so an inventory Index read earlier may point at another entry
// afterwards.
void AutoRunData::AddInventoryEntry(const _AUTORUN_ENTRY_T& entry)
{
    Lock lock(*m_InventoryLock);
    m_InventoryList.push_back(entry);
    SortInventory();
}

void AutoRunData::AddManagedEntry(const _AUTORUN_ENTRY_T& entry, bool save)
{
    Lock lock(*m_ManagedLock);
    m_ManagedList.push_back(entry);
    RenumberManaged(save);
}

int32_t AutoRunData::GetManagedCount()
{
    Lock lock(*m_ManagedLock);
    return static_cast<int32_t>(m_ManagedList.size());
}

// The copy is taken under the lock, so the caller works on a snapshot that later changes do not
// touch.
AutoRunData::EntryList AutoRunData::GetManagedList()
{
    Lock lock(*m_ManagedLock);
    return m_ManagedList;
}

int32_t AutoRunData::GetInventoryCount()
{
    Lock lock(*m_InventoryLock);
    return static_cast<int32_t>(m_InventoryList.size());
}

AutoRunData::EntryList AutoRunData::GetInventoryList()
{
    Lock lock(*m_InventoryLock);
    return m_InventoryList;
}

bool AutoRunData::SameEntry(const _AUTORUN_ENTRY_T& a, const _AUTORUN_ENTRY_T& b)
{
    if (a.Location != b.Location) return false;
    // A service is its service name: display names may be alike, or empty.
    if (a.Location == LOCATION_SERVICE) return cl::SameTextNoCase(a.Arguments, b.Arguments);
    return cl::SameTextNoCase(a.Key, b.Key) && cl::SameTextNoCase(a.UserID, b.UserID);
}

// Unlike SameEntry, a service is matched here by Key and user, not by its service name.
bool AutoRunData::IsManaged(int32_t location, const std::wstring& key, const std::wstring& userId)
{
    Lock lock(*m_ManagedLock);
    for (const auto& e : m_ManagedList) {
        if (e.Location == location && cl::SameTextNoCase(e.Key, key.c_str()) &&
            cl::SameTextNoCase(e.UserID, userId.c_str()))
            return true;
    }
    return false;
}

// No lock is taken here; the caller holds the managed lock. Both Index and Key must match, so a
// stale Index that now holds another entry gives end().
AutoRunData::EntryList::iterator AutoRunData::FindManaged(int32_t index, const std::wstring& key, bool ignoreCase)
{
    for (auto it = m_ManagedList.begin(); it != m_ManagedList.end(); ++it) {
        if (it->Index != index) continue;
        if (ignoreCase ? cl::SameTextNoCase(it->Key, key.c_str()) : key == it->Key) return it;
    }
    return m_ManagedList.end();
}

AutoRunData::EntryList::iterator AutoRunData::FindEntryToMove(int32_t index, int32_t location, const std::wstring& key,
                                                              bool towardHead, int32_t& result)
{
    const auto none = m_ManagedList.end();
    // For example, moving Index 0 up answers 0. With one entry the answer is 0, and with none it
    // is -1.
    if (towardHead && index < 1) {
        result = index;
        return none;
    }
    if (m_ManagedList.size() < 2) {
        result = static_cast<int32_t>(m_ManagedList.size()) - 1;
        return none;
    }
    auto it = FindManaged(index, key, true);
    // Entries of one Key can come from several origins (a user's and the
    // machine's Run value): after another client reordered the list, the
    // Index a caller read may now hold the other one.
    if (it != none && location != 0 && it->Location != location) it = none;
    // When nothing is found, result is ERR_NOT_MANAGED and the return below still yields end().
    if (it == none) {
        result = ERR_NOT_MANAGED;
    } else if (!towardHead && std::next(it) == none) {
        result = it->Index;
        return none;
    }
    return it;
}

int32_t AutoRunData::ShiftManaged(EntryList::iterator it, int32_t steps, bool towardHead)
{
    int32_t moves = 0;
    // Once at an end, the remaining steps change nothing.
    while (moves < steps && (towardHead ? it != m_ManagedList.begin() : std::next(it) != m_ManagedList.end())) {
        auto other = towardHead ? std::prev(it) : std::next(it);
        // Whole records are exchanged, Index included, so the list's Indexes stay with their
        // records and are out of list order after a move.
        std::swap(*it, *other);
        // A damaged record's stored section goes with it.
        auto mine = m_DamagedEntries.extract(&*it), theirs = m_DamagedEntries.extract(&*other);
        if (mine) m_DamagedEntries.emplace(&*other, std::move(mine.mapped()));
        if (theirs) m_DamagedEntries.emplace(&*it, std::move(theirs.mapped()));
        // For example, 3 steps toward the head from the second entry make one move, reach begin()
        // and return 1.
        it = other;
        ++moves;
    }
    return moves;
}

bool AutoRunData::FindManagedEntryByIndex(int32_t index, _AUTORUN_ENTRY_T& out)
{
    Lock lock(*m_ManagedLock);
    for (const auto& e : m_ManagedList)
        if (e.Index == index) { out = e; return true; }
    return false;
}

bool AutoRunData::FindInventoryEntryByIndex(int32_t index, _AUTORUN_ENTRY_T& out)
{
    Lock lock(*m_InventoryLock);
    for (const auto& e : m_InventoryList)
        if (e.Index == index) { out = e; return true; }
    return false;
}
