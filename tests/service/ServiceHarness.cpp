/*
 * Drives the service control manager for the tests. A status query underlies the state and process
 * id readers, and the waits poll such readers, or an RPC check that the server is listening, every
 * 50 ms until a timeout. Starting waits for RUNNING and then for the control interface to listen.
 * Stopping and killing take a handle to the service's process first and wait for that process to
 * end. Removal stops a running service, deletes it and waits for its registry key to go, so that a
 * fresh install can follow.
 */
#include "ServiceHarness.h"

#include <rpc.h>

#include "Definitions.h"
#include "ServiceHandle.h"
#include "TestSupport.h"
#include "Unique.h"
#include "UniqueRpc.h"

namespace testsupport {

namespace {

cl::UniqueScHandle OpenOwnService(DWORD access, const wchar_t* name = SERVICE_NAME)
{
    return std::move(cl::OpenServiceOf(name, SC_MANAGER_CONNECT, access).service);
}

SERVICE_STATUS_PROCESS QueryStatus(const wchar_t* name = SERVICE_NAME)
{
    // Zero-filled so that a service that cannot be opened reads as state 0 and process id 0.
    SERVICE_STATUS_PROCESS status{};
    cl::UniqueScHandle service = OpenOwnService(SERVICE_QUERY_STATUS, name);
    DWORD needed = 0;
    if (service)
        QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                             &needed);
    return status;
}

bool IsListening()
{
    cl::UniqueRpcString text;
    // Any failure to compose, bind or reach the server counts as not listening.
    if (RpcStringBindingComposeW(nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcProtocolSequence)),
                                 nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(RpcEndpoint)), nullptr,
                                 text.put()) != RPC_S_OK)
        return false;
    cl::UniqueRpcBinding binding;
    return RpcBindingFromStringBindingW(text.get(), binding.put()) == RPC_S_OK &&
           RpcMgmtIsServerListening(binding.get()) == RPC_S_OK;
}

template <class F>
bool WaitUntil(F done, DWORD timeoutMs)
{
    // The unsigned difference stays right when the tick count wraps. The condition is tested
    // first, so a timeout of 0 still succeeds if it already holds.
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

}  // namespace

std::wstring ServiceProgram()
{
    return BinDir() + L"\\lumviksvc.exe";
}

DWORD RunServiceProgram(const std::wstring& arguments, DWORD timeoutMs)
{
    return RunProgram(ServiceProgram(), arguments, timeoutMs);
}

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs)
{
    return RunAndWait(L"\"" + program + L"\" " + arguments, timeoutMs);
}

DWORD ServiceState(const wchar_t* name)
{
    return QueryStatus(name).dwCurrentState;
}

DWORD ServiceProcessId()
{
    return QueryStatus().dwProcessId;
}

bool WaitForServiceState(DWORD state, DWORD timeoutMs, const wchar_t* name)
{
    return WaitUntil([state, name] { return ServiceState(name) == state; }, timeoutMs);
}

bool WaitUntilListening(DWORD timeoutMs)
{
    return WaitUntil(IsListening, timeoutMs);
}

bool InstallService()
{
    return RunServiceProgram(L"/install /silent") == 0;
}

bool StartLumvikService(DWORD timeoutMs)
{
    cl::UniqueScHandle service = OpenOwnService(SERVICE_START);
    if (!service) return false;
    // Wine's manager may already have started it: it starts automatic
    // services in the background when it comes up.
    if (!::StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return false;
    // RUNNING comes before the pipe is served, so both waits are needed.
    return WaitForServiceState(SERVICE_RUNNING, timeoutMs) && WaitUntilListening(timeoutMs);
}

bool StopLumvikService(DWORD timeoutMs)
{
    const DWORD pid = ServiceProcessId();
    // The process is opened before the stop because once the service has stopped its id reads 0.
    // Holding the handle lets the wait see the process itself end.
    cl::UniqueHandle process(pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr);
    cl::UniqueScHandle service = OpenOwnService(SERVICE_STOP);
    SERVICE_STATUS status{};
    if (!service || !ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) return false;
    if (!WaitForServiceState(SERVICE_STOPPED, timeoutMs)) return false;
    return !process || WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool KillService(DWORD timeoutMs)
{
    const DWORD pid = ServiceProcessId();
    cl::UniqueHandle process(pid ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : nullptr);
    if (!process || !TerminateProcess(process.get(), 1)) return false;
    // Wine's manager keeps reporting a killed service as running, and starts
    // it anew on the next start request: the process's end is what counts.
    return WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

void RemoveService()
{
    // A stop is sent only while running or start-pending. Other states go straight to deletion.
    if (ServiceState() == SERVICE_RUNNING || ServiceState() == SERVICE_START_PENDING) StopLumvikService();
    cl::UniqueScHandle service = OpenOwnService(DELETE);
    if (service) DeleteService(service.get());
    // The handle is closed before waiting, since the key is not dropped while any handle to the
    // service stays open.
    service.reset();
    // Deleting only marks it; it is gone (and may be installed again) once
    // the manager has dropped its key.
    const std::wstring key = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") + SERVICE_NAME;
    // The result is ignored: after 20 s removal returns whether or not the key is gone.
    WaitUntil(
        [&key] {
            cl::UniqueKey k;
            return RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS;
        },
        20000);
}

void DeleteServiceStore()
{
    // The store is cleared in both the 32-bit and 64-bit registry views, so none of it is left in
    // either.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, REGISTRY_KEY, KEY_WOW64_32KEY);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, REGISTRY_KEY, KEY_WOW64_64KEY);
}

}  // namespace testsupport
