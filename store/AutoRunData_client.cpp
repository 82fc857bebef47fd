// AutoRunData in client mode: each operation that needs the service is one
// exchange over the control interface (bind, connect, one call, disconnect,
// unbind), and the local copies are changed to match what the service holds.
#include <algorithm>
#include <iterator>
#include <utility>

#include "AutoRunData.h"
#include "AutoRunDataRpc.h"
#include "AutoRunMode.h"
#include "CaseMap.h"
#include "Definitions.h"
#include "Lock.h"
#include "RpcGuard.h"
#include "RemoteEntry.h"
#include "ServiceBinding.h"

namespace {

char kConnectName[] = " ZelvanLumvik_connect ";

// One exchange with the service. A call that fails in transport drops the
// context and the binding at once; the owner then answers -22.
class Exchange {
public:
    explicit Exchange(void*& context) : context_(context) {}
    ~Exchange() { Close(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    bool Open()
    {
        if (!BindToService()) return false;
        bound_ = true;
        AUTORUN_CONTEXT context = nullptr;
        if (RpcGuarded([&] { context = RpcConnect(AutoRunDataRpc_Binding, kConnectName); }) != 0 || !context) {
            Drop();
            return false;
        }
        context_ = context;
        return true;
    }

    // Runs one stub call in the guard; false when the transport failed.
    template <class F>
    bool Call(F&& call)
    {
        if (!context_) return false;
        if (RpcGuarded(call) == 0) return true;
        Drop();
        return false;
    }

    void Close()
    {
        if (context_ && RpcGuarded([&] { RpcDisconnect(&context_); }) != 0) Drop();
        if (bound_) UnbindFromService();
        bound_ = false;
    }

private:
    void Drop()
    {
        // The server may be gone: free the client's half of the context locally.
        if (context_) RpcSsDestroyClientContext(&context_);
        context_ = nullptr;
        if (bound_) UnbindFromService();
        bound_ = false;
    }

    void*& context_;
    bool bound_ = false;
};

// One exchange that makes one change; false when the service could not be
// reached (not bound, or the call failed in transport). A call that went out
// and lost its answer may have been carried out: the copies are then in doubt.
template <class F>
bool CallService(void*& context, bool& inDoubt, F&& call)
{
    Exchange x(context);
    if (!x.Open()) return false;
    if (x.Call(std::forward<F>(call))) return true;
    inDoubt = true;
    return false;
}

using Entry = AutoRunData::_AUTORUN_ENTRY_T;
// Reads the entry at index into a fresh record; false when the transport
// failed. answer is the service's result.
bool ReadEntry(Exchange& x, void* context, bool managed, int32_t index, Entry& e, LONG& answer)
{
    return x.Call([&] { answer = ReadRemoteEntry(context, managed, index, e); });
}

// Reads entries 0 .. count - 1 into list, leaving out those the service
// answers negatively for; false when the transport failed. The caller's copy
// is replaced only after a whole read: a service that cannot be reached
// leaves the copy the panel shows as the service last gave it.
bool ReadEntries(Exchange& x, void* context, bool managed, LONG count, AutoRunData::EntryList& list)
{
    for (int32_t i = 0; i < count; ++i) {
        Entry e;
        LONG answer = 0;
        if (!ReadEntry(x, context, managed, i, e, answer)) return false;
        if (answer >= 0) list.push_back(e);
    }
    return true;
}

wchar_t* KeyOf(const Entry& e) { return const_cast<wchar_t*>(e.Key); }

}  // namespace

AutoRunData::ReadBackHookFn AutoRunData::BeforeReadBack = nullptr;

int32_t AutoRunData::ClientLoadManagedList()
{
    Lock lock(*m_ManagedLock);
    Exchange x(m_RpcContext);
    LONG count = 0;
    EntryList fresh;
    if (!x.Open() || !x.Call([&] { count = RpcGetManagedCount(m_RpcContext); }) ||
        !ReadEntries(x, m_RpcContext, true, count, fresh))
        return ERR_SERVICE_UNREACHABLE;
    x.Close();
    m_ManagedList.swap(fresh);
    RenumberManaged(false);
    return count;
}

int32_t AutoRunData::ClientScanInventory()
{
    Lock lock(*m_InventoryLock);
    Exchange x(m_RpcContext);
    LONG count = 0;
    EntryList fresh;
    if (!x.Open() || !x.Call([&] { RpcScanInventory(m_RpcContext); }) ||
        !x.Call([&] { count = RpcGetInventoryCount(m_RpcContext); }) ||
        !ReadEntries(x, m_RpcContext, false, count, fresh))
        return ERR_SERVICE_UNREACHABLE;
    x.Close();
    m_InventoryList.swap(fresh);
    SortInventory();
    return 0;
}

int32_t AutoRunData::ClientTakeUnderControl(int32_t index, int32_t location, const std::wstring& key,
                                            const AutoRunOptions& options)
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    auto it = m_InventoryList.begin();
    while (it != m_InventoryList.end() && !(it->Index == index && it->Location == location && key == it->Key)) ++it;
    if (it == m_InventoryList.end()) return ERR_NOT_IN_INVENTORY;
    if (const int32_t caught = CatchUp(m_InventoryList, it, ERR_NOT_IN_INVENTORY); caught < 0) return caught;

    LONG answer = 0;
    if (!CallService(m_RpcContext, m_bCopiesInDoubt, [&] {
            answer = RpcTakeUnderControl(m_RpcContext, it->Index, it->Location, KeyOf(*it), options.PreDelayMS,
                                         options.PostDelayMS, options.MaxTimeAfterLogonMS, options.LowCPU,
                                         options.LowIO, options.LaunchOptions);
        }))
        return ERR_SERVICE_UNREACHABLE;
    if (answer < 0) return AfterRefusal(answer);

    if (BeforeReadBack) BeforeReadBack();
    // Not read back: both copies stay as the service last gave them, and
    // the next change reads them again before it names an entry.
    if (const int32_t loaded = LoadManagedList(); loaded < 0) {
        m_bCopiesInDoubt = true;
        return loaded;
    }
    m_InventoryList.erase(it);
    SortInventory();
    return GetManagedCount();
}

int32_t AutoRunData::ClientReleaseFromControl(int32_t index, const std::wstring& key)
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    auto it = FindManaged(index, key, true);
    if (it == m_ManagedList.end()) return ERR_NOT_MANAGED;
    if (const int32_t caught = CatchUp(m_ManagedList, it, ERR_NOT_MANAGED); caught < 0) return caught;

    LONG answer = 0;
    if (!CallService(m_RpcContext, m_bCopiesInDoubt,
                     [&] { answer = RpcReleaseFromControl(m_RpcContext, it->Index, it->Location, KeyOf(*it)); }))
        return ERR_SERVICE_UNREACHABLE;
    if (answer < 0) return AfterRefusal(answer);

    if (BeforeReadBack) BeforeReadBack();
    if (const int32_t scanned = ScanInventory(); scanned < 0) {   // as for a take-over
        m_bCopiesInDoubt = true;
        return scanned;
    }
    m_ManagedList.erase(it);
    RenumberManaged(false);
    return GetManagedCount();
}

int32_t AutoRunData::CatchUp(EntryList& list, EntryList::iterator& it, int32_t gone)
{
    if (!m_bCopiesInDoubt) return 0;
    // The Index the caller read may be another entry's at the service now
    // (one of the same name next to it, say): the entry is found again by
    // identity in both lists read afresh.
    const _AUTORUN_ENTRY_T shown = *it;
    if (const int32_t loaded = LoadManagedList(); loaded < 0) return loaded;
    if (const int32_t scanned = ScanInventory(); scanned < 0) return scanned;
    m_bCopiesInDoubt = false;
    it = std::find_if(list.begin(), list.end(), [&](const _AUTORUN_ENTRY_T& e) { return SameEntry(e, shown); });
    return it == list.end() ? gone : 0;
}

int32_t AutoRunData::AfterRefusal(int32_t answer)
{
    // A change the service could not undo leaves the entry managed there and
    // in its origin too: both copies are read again to show it where it is.
    if (answer == ERR_ROLLBACK_FAILED) {
        LoadManagedList();
        ScanInventory();
    }
    return answer;
}

int32_t AutoRunData::ClientSetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                                           const AutoRunOptions& options)
{
    Lock inventoryLock(*m_InventoryLock);   // for a read-back first
    Lock managedLock(*m_ManagedLock);
    auto it = FindManaged(index, key, false);
    if (it == m_ManagedList.end() || it->Location != location) return ERR_NOT_FOUND;
    if (const int32_t caught = CatchUp(m_ManagedList, it, ERR_NOT_FOUND); caught < 0) return caught;

    LONG answer = 0;
    if (!CallService(m_RpcContext, m_bCopiesInDoubt, [&] {
            answer = RpcSetEntryOptions(m_RpcContext, it->Index, it->Location, KeyOf(*it), options.PreDelayMS,
                                        options.PostDelayMS, options.MaxTimeAfterLogonMS, options.LowCPU,
                                        options.LowIO, options.LaunchOptions);
        }))
        return ERR_SERVICE_UNREACHABLE;
    if (answer >= 0) it->SetOptions(options);
    return answer;
}

int32_t AutoRunData::ClientMove(int32_t index, int32_t location, const std::wstring& key, int32_t steps,
                                bool towardHead)
{
    Lock inventoryLock(*m_InventoryLock);   // for a read-back first
    Lock managedLock(*m_ManagedLock);
    int32_t result = 0;
    auto it = FindEntryToMove(index, location, key, towardHead, result);
    if (it == m_ManagedList.end()) return result;
    if (const int32_t caught = CatchUp(m_ManagedList, it, ERR_NOT_MANAGED); caught < 0) return caught;

    LONG answer = 0;
    if (!CallService(m_RpcContext, m_bCopiesInDoubt, [&] {
            answer = (towardHead ? RpcMoveUp : RpcMoveDown)(m_RpcContext, it->Index, it->Location, KeyOf(*it), steps);
        }))
        return ERR_SERVICE_UNREACHABLE;
    if (answer < 0) return answer;
    ShiftManaged(it, steps, towardHead);
    RenumberManaged(false);
    return answer;
}

class AutoRunClientMode final : public AutoRunMode {
public:
    explicit AutoRunClientMode(AutoRunData& data) : data_(data) {}

    int32_t LoadManagedList() override { return data_.ClientLoadManagedList(); }
    int32_t ScanInventory() override { return data_.ClientScanInventory(); }
    int32_t TakeUnderControl(int32_t index, int32_t location, const std::wstring& key,
                             const AutoRunOptions& options) override
    {
        return data_.ClientTakeUnderControl(index, location, key, options);
    }
    int32_t ReleaseFromControl(int32_t index, int32_t, const std::wstring& key) override
    {
        return data_.ClientReleaseFromControl(index, key);
    }
    int32_t MoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps) override
    {
        return data_.ClientMove(index, location, key, steps, true);
    }
    int32_t MoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps) override
    {
        return data_.ClientMove(index, location, key, steps, false);
    }
    int32_t SetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                            const AutoRunOptions& options) override
    {
        return data_.ClientSetEntryOptions(index, location, key, options);
    }
    void SaveRenumbered() override {}   // the service keeps the store

private:
    AutoRunData& data_;
};

// Named by KeepClientMode.cpp in every program linking the library.
const bool ClientModeProvided = AutoRunMode::Provide(
    false, [](AutoRunData& data) -> std::unique_ptr<AutoRunMode> { return std::make_unique<AutoRunClientMode>(data); });
