// The server routines of the control interface: each carries its call to the
// service-mode AutoRunData of the Worker. The context's value is that object
// but is never read: the current listener's Worker is asked each time.
#include <optional>
#include <string>

#include "AutoRunData.h"
#include "AutoRunDataRpc.h"
#include "CaseMap.h"
#include "Lock.h"
#include "RPCListener.h"
#include "RpcAccess.h"
#include "ServiceApplication.h"
#include "Worker.h"

namespace {

using Entry = AutoRunData::_AUTORUN_ENTRY_T;

Worker* CurrentWorker()
{
    RPCListener* listener = RPCListener::Current();
    return listener ? listener->GetWorker() : nullptr;
}

AutoRunData* RunData()
{
    Worker* worker = CurrentWorker();
    return worker ? worker->GetRunData() : nullptr;
}

// What a server routine does to the service's state: a read leaves it as it
// was, whatever happens inside; a change may be cut off half way.
enum class Routine { Read, Change };

// Tells the Worker that a change was cut off: the list, the store and the
// origins may no longer agree, so the service stops rather than go on from
// there (and starts afresh from its store).
void ChangeCutOff(const std::exception* e) noexcept
{
    try {
        if (Worker* worker = CurrentWorker())
            worker->Fail(L"A change through the control interface was cut off by an exception: " +
                         cl::ExceptionText(e));
    } catch (...) {
    }
}

// No exception may unwind from a server routine into the RPC run time: it
// would end the service. The call answers ERR_SERVICE_FAULT instead, and
// the locks it held are left by their guards on the way.
template <class Run>
LONG Guarded(Routine routine, Run run) noexcept
{
    try {
        if (RpcServerFault) RpcServerFault();
        return run();
    } catch (const std::exception& e) {
        if (routine == Routine::Change) ChangeCutOff(&e);
    } catch (...) {
        if (routine == Routine::Change) ChangeCutOff(nullptr);
    }
    return ERR_SERVICE_FAULT;
}

// A routine on the service's AutoRunData; ERR_NOT_FOUND while there is none.
template <class Run>
LONG OnRunData(Routine routine, Run run) noexcept
{
    return Guarded(routine, [&]() -> LONG {
        AutoRunData* data = RunData();
        return data ? run(*data) : ERR_NOT_FOUND;
    });
}

template <size_t N>
void CopyOut(wchar_t* out, const wchar_t (&text)[N])
{
    wcsncpy(out, text, N - 1);
    out[N - 1] = L'\0';
}

// The six options of the record that an entry-reading call sends back.
struct OptionsOut {
    LONG* PreDelayMS;
    LONG* PostDelayMS;
    LONG* MaxTimeAfterLogonMS;
    LONG* LowCPU;
    LONG* LowIO;
    LONG* LaunchOptions;

    void Send(const AutoRunOptions& o) const
    {
        *PreDelayMS = o.PreDelayMS;
        *PostDelayMS = o.PostDelayMS;
        *MaxTimeAfterLogonMS = o.MaxTimeAfterLogonMS;
        *LowCPU = o.LowCPU;
        *LowIO = o.LowIO;
        *LaunchOptions = o.LaunchOptions;
    }
};

// Operations 4 and 5, which differ only in the list they read. Every
// out-value is defined whatever the answer (found, none, or a fault): the
// buffers travel back anyway, and an unset number would carry stale memory.
LONG ServeEntry(bool managed, LONG index, LONG* location, wchar_t* key, wchar_t* command, wchar_t* workingDir,
                wchar_t* userId, wchar_t* arguments, wchar_t* vendor, const OptionsOut& options)
{
    const auto send = [&](const Entry& e, const AutoRunOptions& o) noexcept {
        *location = e.Location;
        CopyOut(key, e.Key);
        CopyOut(command, e.Command);
        CopyOut(workingDir, e.WorkingDir);
        CopyOut(userId, e.UserID);
        CopyOut(arguments, e.Arguments);
        CopyOut(vendor, e.Vendor);
        options.Send(o);
    };
    // No entry: empty texts and every number 0, not a fresh record's defaults.
    send(Entry(), AutoRunOptions{.MaxTimeAfterLogonMS = 0, .LaunchOptions = 0});
    return Guarded(Routine::Read, [&]() -> LONG {
        AutoRunData* data = RunData();
        Entry e;
        if (!data || !(managed ? data->FindManagedEntryByIndex(index, e) : data->FindInventoryEntryByIndex(index, e)))
            return ERR_NOT_FOUND;
        send(e, e.Options());
        return e.Index;
    });
}

// The caller of a changing call, read from the pipe before any lock is taken.
struct Caller {
    RpcCaller info;
    bool known = IdentifyRpcCaller(info);
};

// Whether the caller may make this change to this entry.
bool Permitted(const Caller& c, int operation, const Entry& entry, int32_t requestedLocation)
{
    if (!c.known) return false;
    const RpcCaller& caller = c.info;
    switch (DecideChange(caller.Sid, caller.IsAdministrator, operation, entry.Location, entry.UserID,
                         requestedLocation)) {
    case AccessDecision::Allow:
        return true;
    case AccessDecision::Deny:
        return false;
    case AccessDecision::AllowIfFileAccess:
        return operation == RPC_OP_TAKE_OVER
                   ? MayDeleteFile(caller.Token.get(), std::wstring(entry.OriginalLocation) + L"\\" + entry.Key)
                   : MayCreateFileIn(caller.Token.get(), entry.OriginalLocation);
    }
    return false;
}

// The managed entry that a call names by Index and Key, and by Location
// unless that is 0: every changing operation's own search matches at least
// these, so a call that finds none here changes nothing and may pass.
bool FindNamed(AutoRunData& data, bool managed, LONG index, const wchar_t* key, LONG location, Entry& e)
{
    const bool found = managed ? data.FindManagedEntryByIndex(index, e) : data.FindInventoryEntryByIndex(index, e);
    return found && cl::SameTextNoCase(e.Key, key) && (location == 0 || e.Location == location);
}

// Runs a changing operation on the entry that index and key name, when the
// caller may change that entry. The caller is read from the pipe before any
// lock is taken; the entry is looked at under the locks the operation itself
// takes (both for take-over and release, the managed one for the rest), held
// until it is done, so the entry decided on is the entry changed.
template <class Operation>
LONG Change(int operation, LONG index, const wchar_t* key, LONG requestedLocation, Operation run)
{
    AutoRunData* data = RunData();
    if (!data) return ERR_NOT_FOUND;
    const Caller caller;
    const bool bothLists = operation == RPC_OP_TAKE_OVER || operation == RPC_OP_RELEASE;
    std::optional<Lock> inventoryLock;
    if (bothLists) inventoryLock.emplace(data->InventoryLock());
    Lock managedLock(data->ManagedLock());
    Entry e;
    // A move finds its entry by the Location it is given too, so the entry
    // judged is one it may move; a stale one answers the move's own refusal.
    const bool moving = operation == RPC_OP_MOVE_UP || operation == RPC_OP_MOVE_DOWN;
    // Only a release acts on the Location it is given; the others on the entry's own.
    if (FindNamed(*data, operation != RPC_OP_TAKE_OVER, index, key, moving ? requestedLocation : 0, e) &&
        !Permitted(caller, operation, e, operation == RPC_OP_RELEASE ? requestedLocation : e.Location))
        return ERR_ACCESS_DENIED;
    return run(*data);
}

}  // namespace

void (*RpcServerFault)() = nullptr;

extern "C" {

AUTORUN_CONTEXT __cdecl RpcConnect(handle_t, char*)
{
    return RunData();
}

void __cdecl RpcDisconnect(AUTORUN_CONTEXT* context)
{
    *context = nullptr;
}

LONG __cdecl RpcScanInventory(AUTORUN_CONTEXT)
{
    return OnRunData(Routine::Read, [](AutoRunData& data) { return data.ScanInventory(); });
}

LONG __cdecl RpcGetInventoryCount(AUTORUN_CONTEXT)
{
    return OnRunData(Routine::Read, [](AutoRunData& data) { return data.GetInventoryCount(); });
}

LONG __cdecl RpcGetInventoryEntry(AUTORUN_CONTEXT, LONG index, LONG* location, wchar_t* key, wchar_t* command,
                                  wchar_t* workingDir, wchar_t* userId, wchar_t* arguments, wchar_t* vendor,
                                  LONG* preDelayMS, LONG* postDelayMS, LONG* maxTimeAfterLogonMS, LONG* lowCPU,
                                  LONG* lowIO, LONG* launchOptions)
{
    return ServeEntry(false, index, location, key, command, workingDir, userId, arguments, vendor,
                      {preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU, lowIO, launchOptions});
}

LONG __cdecl RpcGetManagedEntry(AUTORUN_CONTEXT, LONG index, LONG* location, wchar_t* key, wchar_t* command,
                                wchar_t* workingDir, wchar_t* userId, wchar_t* arguments, wchar_t* vendor,
                                LONG* preDelayMS, LONG* postDelayMS, LONG* maxTimeAfterLogonMS, LONG* lowCPU,
                                LONG* lowIO, LONG* launchOptions)
{
    return ServeEntry(true, index, location, key, command, workingDir, userId, arguments, vendor,
                      {preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU, lowIO, launchOptions});
}

LONG __cdecl RpcGetManagedCount(AUTORUN_CONTEXT)
{
    return OnRunData(Routine::Read, [](AutoRunData& data) { return data.GetManagedCount(); });
}

LONG __cdecl RpcSaveManagedList(AUTORUN_CONTEXT)
{
    // 0, or the store's own failure code: a failed write is not reported as done.
    return OnRunData(Routine::Change, [](AutoRunData& data) { return data.SaveManagedList(); });
}

LONG __cdecl RpcTakeUnderControl(AUTORUN_CONTEXT, LONG index, LONG location, wchar_t* key, LONG preDelayMS,
                                 LONG postDelayMS, LONG maxTimeAfterLogonMS, LONG lowCPU, LONG lowIO,
                                 LONG launchOptions)
{
    return Guarded(Routine::Change, [&]() -> LONG {
        return Change(RPC_OP_TAKE_OVER, index, key, location, [&](AutoRunData& data) {
            return data.TakeUnderControl(index, location, key, preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU,
                                         lowIO, launchOptions);
        });
    });
}

LONG __cdecl RpcSetEntryOptions(AUTORUN_CONTEXT, LONG index, LONG location, wchar_t* key, LONG preDelayMS,
                                LONG postDelayMS, LONG maxTimeAfterLogonMS, LONG lowCPU, LONG lowIO,
                                LONG launchOptions)
{
    return Guarded(Routine::Change, [&]() -> LONG {
        return Change(RPC_OP_SET_OPTIONS, index, key, location, [&](AutoRunData& data) {
            return data.SetEntryOptions(index, location, key, preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU,
                                        lowIO, launchOptions);
        });
    });
}

LONG __cdecl RpcReleaseFromControl(AUTORUN_CONTEXT, LONG index, LONG location, wchar_t* key)
{
    return Guarded(Routine::Change, [&]() -> LONG {
        return Change(RPC_OP_RELEASE, index, key, location,
                      [&](AutoRunData& data) { return data.ReleaseFromControl(index, location, key); });
    });
}

LONG __cdecl RpcMoveUp(AUTORUN_CONTEXT, LONG index, LONG location, wchar_t* key, LONG steps)
{
    return Guarded(Routine::Change, [&]() -> LONG {
        return Change(RPC_OP_MOVE_UP, index, key, location,
                      [&](AutoRunData& data) { return data.MoveUp(index, location, key, steps); });
    });
}

LONG __cdecl RpcMoveDown(AUTORUN_CONTEXT, LONG index, LONG location, wchar_t* key, LONG steps)
{
    return Guarded(Routine::Change, [&]() -> LONG {
        return Change(RPC_OP_MOVE_DOWN, index, key, location,
                      [&](AutoRunData& data) { return data.MoveDown(index, location, key, steps); });
    });
}

LONG __cdecl RpcReleaseAllAndStop(AUTORUN_CONTEXT)
{
    return Guarded(Routine::Change, [&]() -> LONG {
        AutoRunData* data = RunData();
        if (!data) return ERR_NOT_FOUND;
        RpcCaller caller;
        if (!IdentifyRpcCaller(caller) ||
            DecideChange(caller.Sid, caller.IsAdministrator, RPC_OP_RELEASE_ALL, 0, L"", 0) != AccessDecision::Allow)
            return ERR_ACCESS_DENIED;
        const LONG released = data->ReleaseAll();
        CurrentWorker()->RequestServiceStop(200);
        return released;
    });
}

// A client that vanished with its context open: the context owns nothing.
void RpcContextRundown(void*)
{
}

void __RPC_USER AUTORUN_CONTEXT_rundown(AUTORUN_CONTEXT context)
{
    RpcContextRundown(context);
}

}  // extern "C"
