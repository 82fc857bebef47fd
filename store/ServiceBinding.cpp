// The control panel's binding to the service's pipe (see ServiceBinding.h).
#include "ServiceBinding.h"

#include <utility>

#include "AutoRunDataRpc.h"
#include "Definitions.h"
#include "UniqueRpc.h"

bool BindToService()
{
    auto text = [](const wchar_t* t) { return const_cast<RPC_WSTR>(reinterpret_cast<const unsigned short*>(t)); };
    cl::UniqueRpcString stringBinding;
    cl::UniqueRpcBinding binding;
    // A step that fails leaves nothing behind: the owners free what was made.
    if (RpcStringBindingComposeW(nullptr, text(RpcProtocolSequence), nullptr, text(RpcEndpoint), nullptr,
                                 stringBinding.put()) != RPC_S_OK ||
        RpcBindingFromStringBindingW(stringBinding.get(), binding.put()) != RPC_S_OK ||
        RpcEpResolveBinding(binding.get(), AutoRunDataRpc_v1_0_c_ifspec) != RPC_S_OK ||
        RpcMgmtIsServerListening(binding.get()) != RPC_S_OK)
        return false;
    // Process-wide until UnbindFromService: the stubs call through the interface's binding variable.
    RpcStringBinding = reinterpret_cast<wchar_t*>(stringBinding.release());
    AutoRunDataRpc_Binding = binding.release();
    return true;
}

void UnbindFromService()
{
    // Both go, whatever freeing the first one answers: nothing may stay bound.
    // Declared in reverse, so that the string binding goes first.
    const cl::UniqueRpcBinding binding(std::exchange(AutoRunDataRpc_Binding, nullptr));
    const cl::UniqueRpcString stringBinding(reinterpret_cast<RPC_WSTR>(std::exchange(RpcStringBinding, nullptr)));
}
