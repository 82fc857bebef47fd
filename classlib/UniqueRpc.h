#pragma once
// Owners of the RPC run time's binding handle and string binding, on the
// pattern of Unique.h: freed by the destructor on every path.
#include <windows.h>
#include <rpc.h>

#include "Unique.h"

namespace cl {

struct RpcBindingTraits {
    using type = RPC_BINDING_HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { RpcBindingFree(&h); }
};
struct RpcStringTraits {
    using type = RPC_WSTR;
    static type invalid() { return nullptr; }
    static void close(type s) { RpcStringFreeW(&s); }
};

using UniqueRpcBinding = Unique<RpcBindingTraits>;
using UniqueRpcString = Unique<RpcStringTraits>;

}  // namespace cl
