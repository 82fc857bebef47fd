#include "RPCListener.h"

#include <rpcasync.h>

#include <atomic>

#include "AutoRunDataRpc.h"
#include "Definitions.h"
#include "RpcAccess.h"

namespace {
std::atomic<RPCListener*> g_current{nullptr};

constexpr unsigned kCallQueueLength = 10;
constexpr unsigned kMaxCalls = 1234;
// Not in the mingw headers.
constexpr unsigned long kQueryIsClientLocal = 0x20;
constexpr unsigned long kQueryNoAuthRequired = 0x40;   // the panel calls without authentication
}  // namespace

RPCListener::RPCListener(Worker* worker, bool createSuspended) : worker_(worker)
{
    g_current = this;
    if (!createSuspended) Start();
}

RPCListener::~RPCListener()
{
    Stop();
}

std::unique_ptr<cl::Thread> RPCListener::Create(Worker* worker)
{
    return std::make_unique<RPCListener>(worker, true);
}

void RPCListener::Stop()
{
    // A listener that has not begun to listen sees the flag and skips it.
    Terminate();
    // A stop issued before the listen began has no effect, so it is repeated
    // until the thread is gone; and one that meets the listen while it is
    // still starting can hang the RPC run time, so a listener is stopped only
    // once it was seen listening at two looks in a row.
    bool seenListening = false;
    while (!WaitFor(50)) {
        const bool listening = RpcMgmtIsServerListening(nullptr) == RPC_S_OK;
        if (listening && seenListening) RpcMgmtStopServerListening(nullptr);
        seenListening = listening;
    }
}

RPCListener* RPCListener::Current()
{
    return g_current;
}

void RPCListener::Execute()
{
    // The endpoint policy of the listener: no endpoint flags, no NIC flags.
    RPC_POLICY policy = {sizeof(RPC_POLICY), 0, 0};
    RPC_STATUS status = RpcServerUseProtseqEpExW(
        reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcProtocolSequence)), kCallQueueLength,
        reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcEndpoint)), nullptr, &policy);
    // A second listener in one process finds the endpoint already there.
    if ((status != RPC_S_OK && status != RPC_S_DUPLICATE_ENDPOINT) || Terminated()) return;

    status = RpcServerRegisterIfEx(AutoRunDataRpc_v1_0_s_ifspec, nullptr, nullptr,
                                   RPC_IF_ALLOW_CALLBACKS_WITH_NO_AUTH, kMaxCalls, &RpcSecurityCallback);
    if (status != RPC_S_OK) return;
    if (!Terminated()) RpcServerListen(1, kMaxCalls, FALSE);
    // Waits for the calls in progress, so nothing runs on after this thread.
    RpcServerUnregisterIf(AutoRunDataRpc_v1_0_s_ifspec, nullptr, TRUE);
}

RPC_STATUS CALLBACK RpcSecurityCallback(RPC_IF_HANDLE, void* context)
{
    RPC_CALL_ATTRIBUTES_V2_W attributes = {};
    attributes.Version = 2;
    attributes.Flags = kQueryIsClientLocal | kQueryNoAuthRequired;
    const RPC_STATUS status = RpcServerInqCallAttributesW(context, &attributes);
    return DecideLocality(status, attributes.IsClientLocal);
}
