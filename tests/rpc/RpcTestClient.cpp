/*
 * Implements the test session. The constructor builds a string binding from the interface's
 * protocol sequence and endpoint, binds, and then connects inside the guard. Reads, lists and
 * lookups go through Call, so a faulting service gives LONG_MIN and leaves its exception code in
 * lastException_.
 */
#include "RpcTestClient.h"

#include "Definitions.h"
#include "RemoteEntry.h"

namespace testsupport {

namespace {
char kConnectName[] = " ZelvanLumvik_connect ";
}

RpcSession::RpcSession()
{
    cl::UniqueRpcString text;
    if (RpcStringBindingComposeW(nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcProtocolSequence)),
                                 nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcEndpoint)), nullptr,
                                 text.put()) != RPC_S_OK ||
        RpcBindingFromStringBindingW(text.get(), binding_.put()) != RPC_S_OK)
        return;
    // If either bind step failed the constructor has already returned, so context_ stays null and
    // Connected() is false. A fault in the connect also leaves the context null and records its
    // code.
    AUTORUN_CONTEXT context = nullptr;
    RPC_BINDING_HANDLE binding = binding_.get();
    lastException_ = Guard([&] { context = RpcConnect(binding, kConnectName); });
    context_ = context;
}

RpcSession::~RpcSession()
{
    // When the disconnect call itself faults, the client-side context is destroyed locally, so it
    // does not outlive the session.
    if (context_ && Guard([this] { RpcDisconnect(&context_); }) != 0) RpcSsDestroyClientContext(&context_);
}

LONG RpcSession::Read(bool managed, LONG index, Entry& e)
{
    return Call([&](AUTORUN_CONTEXT c) { return ReadRemoteEntry(c, managed, index, e); });
}

LONG RpcSession::ReadInventory(LONG index, Entry& e)
{
    return Read(false, index, e);
}

LONG RpcSession::ReadManaged(LONG index, Entry& e)
{
    return Read(true, index, e);
}

std::list<Entry> RpcSession::List(bool managed)
{
    std::list<Entry> list;
    // A failed count comes back as LONG_MIN, so the loop runs zero times. Entries whose read fails
    // are skipped, so the list can be shorter than the count.
    const LONG count = Call(managed ? RpcGetManagedCount : RpcGetInventoryCount);
    for (LONG i = 0; i < count; ++i) {
        Entry e;
        if (Read(managed, i, e) >= 0) list.push_back(e);
    }
    return list;
}

LONG RpcSession::FindInventory(const wchar_t* key, int32_t location)
{
    // Fetches the whole inventory afresh on each call. The first entry matching Location and the
    // exact, case-sensitive Key wins, and its Index field is returned, not its place in the list.
    for (const Entry& e : InventoryList())
        if (e.Location == location && wcscmp(e.Key, key) == 0) return e.Index;
    return -1;
}

}  // namespace testsupport
