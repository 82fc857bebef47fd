// AutoRunData in client mode: each operation that needs the service is one
// exchange over the control interface (bind, connect, one call, disconnect,
// unbind), and the local copies are changed to match what the service holds.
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

// One exchange that makes one call; false when the service could not be
// reached (not bound, or the call failed in transport).
template <class F>
bool CallService(void*& context, F&& call)
{
    Exchange x(context);
    return x.Open() && x.Call(std::forward<F>(call));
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

    LONG answer = 0;
    if (!CallService(m_RpcContext, [&] {
            answer = RpcTakeUnderControl(m_RpcContext, it->Index, it->Location, KeyOf(*it), options.PreDelayMS,
                                         options.PostDelayMS, options.MaxTimeAfterLogonMS, options.LowCPU,
                                         options.LowIO, options.LaunchOptions);
        }))
        return ERR_SERVICE_UNREACHABLE;
    if (answer < 0) return AfterRefusal(answer);

    // Not read back: both copies stay as the service last gave them, and
    // the next change of the entry is refused and reloads them.
    if (const int32_t loaded = LoadManagedList(); loaded < 0) return loaded;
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

    LONG answer = 0;
    if (!CallService(m_RpcContext,
                     [&] { answer = RpcReleaseFromControl(m_RpcContext, it->Index, it->Location, KeyOf(*it)); }))
        return ERR_SERVICE_UNREACHABLE;
    if (answer < 0) return AfterRefusal(answer);

    if (const int32_t scanned = ScanInventory(); scanned < 0) return scanned;   // as for a take-over
    m_ManagedList.erase(it);
    RenumberManaged(false);
    return GetManagedCount();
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
    Lock lock(*m_ManagedLock);
    auto it = FindManaged(index, key, false);
    if (it == m_ManagedList.end() || it->Location != location) return ERR_NOT_FOUND;

    LONG answer = 0;
    if (!CallService(m_RpcContext, [&] {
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
    Lock lock(*m_ManagedLock);
    int32_t result = 0;
    const auto it = FindEntryToMove(index, location, key, towardHead, result);
    if (it == m_ManagedList.end()) return result;

    LONG answer = 0;
    if (!CallService(m_RpcContext, [&] {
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
