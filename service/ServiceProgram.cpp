#include "ServiceProgram.h"

#include <exception>

#include "Definitions.h"
#include "ServiceHandle.h"
#include "Unique.h"

namespace {

// Within the control manager's wait for a new service process to connect
// (10 s under Wine, 30 s on Windows).
constexpr DWORD kPredecessorWaitMs = 5000;

// True when the control manager started this process as the service.
bool StartedAsTheService()
{
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    return service &&
           QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof(status), &needed) &&
           status.dwCurrentState == SERVICE_START_PENDING && status.dwProcessId == GetCurrentProcessId();
}

// A start right after a stop can find the instance just stopped still
// ending: the control manager's own start waits for it, a while; a copy
// started by hand does not wait. An abandoned mutex is free.
bool WaitForPredecessor(HANDLE mutex)
{
    if (!StartedAsTheService()) return false;
    const DWORD waited = WaitForSingleObject(mutex, kPredecessorWaitMs);
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

}  // namespace

int ServiceProgramMain(ServiceFactory createService)
{
    cl::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, SERVICE_MUTEX_NAME));
    if (!mutex) return -1;
    if (GetLastError() == ERROR_ALREADY_EXISTS && !WaitForPredecessor(mutex.get())) return -2;

    cl::ServiceApplication application;
    application.HoldInstanceMutex(std::move(mutex));
    try {
        application.Initialize();
        createService(application);
        application.Run();
    } catch (const std::exception& e) {
        application.ShowException(&e);
    } catch (...) {
        application.ShowException(nullptr);
    }
    return application.ExitCode();
}
