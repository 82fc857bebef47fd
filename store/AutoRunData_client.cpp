// AutoRunData in client mode: each operation that needs the service is one
// exchange over the control interface (bind, connect, one call, disconnect,
// unbind), and the local copies are changed to match what the service holds.
#include <algorithm>
#include <iterator>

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

// Reads a whole list, its count and then each entry; false when the
// transport failed.
bool ReadList(Exchange& x, void* context, bool managed, AutoRunData::EntryList& list)
{
    LONG count = 0;
    return x.Call([&] { count = managed ? RpcGetManagedCount(context) : RpcGetInventoryCount(context); }) &&
           ReadEntries(x, context, managed, count, list);
}

wchar_t* KeyOf(const Entry& e) { return const_cast<wchar_t*>(e.Key); }

// Operations 8 and 9 name the entry, then carry the six options.
LONG SendWithOptions(decltype(&RpcSetEntryOptions) call, void* context, const Entry& e, const AutoRunOptions& o)
{
    return call(context, e.Index, e.Location, KeyOf(e), o.PreDelayMS, o.PostDelayMS, o.MaxTimeAfterLogonMS, o.LowCPU,
                o.LowIO, o.LaunchOptions);
}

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
    EntryList fresh;
    if (!x.Open() || !x.Call([&] { RpcScanInventory(m_RpcContext); }) || !ReadList(x, m_RpcContext, false, fresh))
        return ERR_SERVICE_UNREACHABLE;
    x.Close();
    m_InventoryList.swap(fresh);
    SortInventory();
    return 0;
}

int32_t AutoRunData::ReadBothLists(bool scan)
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    Exchange x(m_RpcContext);
    EntryList managed, inventory;
    if (!x.Open() || (scan && !x.Call([&] { RpcScanInventory(m_RpcContext); })) ||
        !ReadList(x, m_RpcContext, true, managed) || !ReadList(x, m_RpcContext, false, inventory))
        return ERR_SERVICE_UNREACHABLE;
    x.Close();
    m_ManagedList.swap(managed);
    RenumberManaged(false);
    m_InventoryList.swap(inventory);
    SortInventory();
    return 0;
}

int32_t AutoRunData::ChangeEntry(bool managed, EntryList::iterator& it, int32_t gone, const RemoteChange& change,
                                 LONG& answer)
{
    // The service finds the entry by the Index and Key it is sent, and the
    // control interface carries no user: an Index read before another
    // client changed the list may name another user's entry of that Key
    // there now. So the exchange that makes the change first reads the
    // entry at that Index.
    EntryList& list = managed ? m_ManagedList : m_InventoryList;
    for (bool caughtUp = false;; caughtUp = true) {
        {
            Exchange x(m_RpcContext);
            if (!x.Open()) return ERR_SERVICE_UNREACHABLE;
            _AUTORUN_ENTRY_T there;
            LONG read = 0;
            if (!ReadEntry(x, m_RpcContext, managed, it->Index, there, read)) return ERR_SERVICE_UNREACHABLE;
            if (read >= 0 && SameEntry(there, *it))
                return x.Call([&] { answer = change(there); }) ? 0 : ERR_SERVICE_UNREACHABLE;
        }
        // Moved again between the reading and the check: another client is
        // changing the list; answered as the service answers a stale Index.
        if (caughtUp) return gone;
        // The service's own lists, not a scan: they hold the Indexes it
        // matches. An entry they lack is refused as the service would.
        const _AUTORUN_ENTRY_T shown = *it;
        if (const int32_t read = ReadBothLists(false); read < 0) return read;
        it = std::find_if(list.begin(), list.end(), [&](const _AUTORUN_ENTRY_T& e) { return SameEntry(e, shown); });
        if (it == list.end()) return gone;
    }
}

int32_t AutoRunData::ClientTakeUnderControl(int32_t index, int32_t location, const std::wstring& key,
                                            const AutoRunOptions& options)
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    auto it = m_InventoryList.begin();
    while (it != m_InventoryList.end() && !(it->Index == index && it->Location == location && key == it->Key)) ++it;
    if (it == m_InventoryList.end()) return ERR_NOT_IN_INVENTORY;

    LONG answer = 0;
    const auto takeOver = [&](const _AUTORUN_ENTRY_T& e) {
        return SendWithOptions(RpcTakeUnderControl, m_RpcContext, e, options);
    };
    if (const int32_t made = ChangeEntry(false, it, ERR_NOT_FOUND, takeOver, answer); made < 0)
        return made;
    if (answer < 0) return AfterRefusal(answer);

    if (BeforeReadBack) BeforeReadBack();
    // Both lists, so that an entry another client took over or released
    // meanwhile shows in one section. The service took the entry out of its
    // inventory itself: no scan. Not read back, the copies stay as the
    // service last gave them; the next change finds its entry all the same.
    if (const int32_t read = ReadBothLists(false); read < 0) return read;
    return GetManagedCount();
}

int32_t AutoRunData::ClientReleaseFromControl(int32_t index, const std::wstring& key)
{
    Lock inventoryLock(*m_InventoryLock);
    Lock managedLock(*m_ManagedLock);
    auto it = FindManaged(index, key, true);
    if (it == m_ManagedList.end()) return ERR_NOT_MANAGED;

    LONG answer = 0;
    const auto release = [&](const _AUTORUN_ENTRY_T& e) {
        return RpcReleaseFromControl(m_RpcContext, e.Index, e.Location, KeyOf(e));
    };
    if (const int32_t made = ChangeEntry(true, it, ERR_NOT_MANAGED, release, answer); made < 0)
        return made;
    if (answer < 0) return AfterRefusal(answer);

    if (BeforeReadBack) BeforeReadBack();
    // The service scans anew, so that the released entry is listed there.
    if (const int32_t read = ReadBothLists(true); read < 0) return read;
    return GetManagedCount();
}

int32_t AutoRunData::AfterRefusal(int32_t answer)
{
    // A change the service could not undo leaves the entry managed there and
    // in its origin too: both copies are read again to show it where it is.
    if (answer == ERR_ROLLBACK_FAILED) ReadBothLists(true);
    return answer;
}

int32_t AutoRunData::ClientSetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                                           const AutoRunOptions& options)
{
    Lock inventoryLock(*m_InventoryLock);   // for reading both lists again
    Lock managedLock(*m_ManagedLock);
    auto it = FindManaged(index, key, false);
    if (it == m_ManagedList.end() || it->Location != location) return ERR_NOT_FOUND;

    LONG answer = 0;
    const auto setOptions = [&](const _AUTORUN_ENTRY_T& e) {
        return SendWithOptions(RpcSetEntryOptions, m_RpcContext, e, options);
    };
    if (const int32_t made = ChangeEntry(true, it, ERR_NOT_FOUND, setOptions, answer); made < 0)
        return made;
    if (answer >= 0) it->SetOptions(options);
    return answer;
}

int32_t AutoRunData::ClientMove(int32_t index, int32_t location, const std::wstring& key, int32_t steps,
                                bool towardHead)
{
    Lock inventoryLock(*m_InventoryLock);   // for reading both lists again
    Lock managedLock(*m_ManagedLock);
    int32_t result = 0;
    auto it = FindEntryToMove(index, location, key, towardHead, result);
    if (it == m_ManagedList.end()) return result;

    LONG answer = 0;
    const auto move = [&](const _AUTORUN_ENTRY_T& e) {
        return (towardHead ? RpcMoveUp : RpcMoveDown)(m_RpcContext, e.Index, e.Location, KeyOf(e), steps);
    };
    if (const int32_t made = ChangeEntry(true, it, ERR_NOT_MANAGED, move, answer); made < 0)
        return made;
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
