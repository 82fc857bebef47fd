#include "RpcTestClient.h"

#include "Definitions.h"

namespace testsupport {

namespace {
char kConnectName[] = " ZelvanLumvik_connect ";
}

RpcSession::RpcSession()
{
    RPC_WSTR text = nullptr;
    if (RpcStringBindingComposeW(nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcProtocolSequence)),
                                 nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcEndpoint)), nullptr,
                                 &text) != RPC_S_OK)
        return;
    const bool bound = RpcBindingFromStringBindingW(text, &binding_) == RPC_S_OK;
    RpcStringFreeW(&text);
    if (!bound) return;
    AUTORUN_CONTEXT context = nullptr;
    RPC_BINDING_HANDLE binding = binding_;
    lastException_ = Guard([&] { context = RpcConnect(binding, kConnectName); });
    context_ = context;
}

RpcSession::~RpcSession()
{
    if (context_ && Guard([this] { RpcDisconnect(&context_); }) != 0) RpcSsDestroyClientContext(&context_);
    if (binding_) RpcBindingFree(&binding_);
}

LONG RpcSession::Read(bool managed, LONG index, Entry& e)
{
    e = Entry();
    LONG location = 0, n[6] = {};
    const LONG answer = Call([&](AUTORUN_CONTEXT c) {
        return (managed ? RpcGetManagedEntry : RpcGetInventoryEntry)(c, index, &location, e.Key, e.Command,
                                                                      e.WorkingDir, e.UserID, e.Arguments, e.Vendor,
                                                                      &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
    });
    if (answer < 0) return answer;
    e.Index = index;
    e.Location = location;
    e.PreDelayMS = n[0];
    e.PostDelayMS = n[1];
    e.MaxTimeAfterLogonMS = n[2];
    e.LowCPU = n[3];
    e.LowIO = n[4];
    e.LaunchOptions = n[5];
    return answer;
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
    const LONG count = Call(managed ? RpcGetManagedCount : RpcGetInventoryCount);
    for (LONG i = 0; i < count; ++i) {
        Entry e;
        if (Read(managed, i, e) >= 0) list.push_back(e);
    }
    return list;
}

LONG RpcSession::FindInventory(const wchar_t* key, int32_t location)
{
    for (const Entry& e : InventoryList())
        if (e.Location == location && wcscmp(e.Key, key) == 0) return e.Index;
    return -1;
}

}  // namespace testsupport
