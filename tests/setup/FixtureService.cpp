// A service that the tests register under the product's service name. With
// the argument "linger" it stays stop-pending after a stop request until the
// event named in its second argument is set (at most a minute).
#include <windows.h>

#include <cwchar>

#include "Definitions.h"
#include "Unique.h"

namespace {

// Set once by ServiceMain and used by Report, whether Report is called from ServiceMain or from
// Handler; while it is null, ServiceMain returns before anything is reported.
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
// A manual-reset event created by wmain before the dispatcher starts, so Handler can set it and
// ServiceMain can wait on it.
HANDLE g_stopRequested = nullptr;
bool g_linger = false;
const wchar_t* g_releaseEventName = nullptr;

void Report(DWORD state)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Only a running service accepts stop, so a second stop request while stop-pending is not
    // delivered; the 60000 ms wait hint matches the most the linger wait can take.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = state == SERVICE_STOP_PENDING ? 60000 : 0;
    SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (control != SERVICE_CONTROL_STOP) return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR
                                                                                      : ERROR_CALL_NOT_IMPLEMENTED;
    // Reporting stop-pending before setting the event means ServiceMain cannot report stopped
    // first.
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stopRequested);
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    g_statusHandle = RegisterServiceCtrlHandlerExW(SERVICE_NAME, Handler, nullptr);
    if (!g_statusHandle) return;
    Report(SERVICE_RUNNING);
    WaitForSingleObject(g_stopRequested, INFINITE);
    if (g_linger) {
        // Opens the test's event if it already exists under that name, otherwise creates one
        // nobody will set, so the wait then runs the full minute; if creation fails, the service
        // reports stopped at once.
        cl::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, g_releaseEventName));
        if (release) WaitForSingleObject(release.get(), 60000);
    }
    Report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    g_linger = argc > 2 && std::wcscmp(argv[1], L"linger") == 0;
    if (g_linger) g_releaseEventName = argv[2];
    cl::UniqueHandle stopRequested(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_stopRequested = stopRequested.get();
    wchar_t name[64];
    wcscpy_s(name, SERVICE_NAME);
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    // Blocks until ServiceMain has returned; outside the service manager the call fails and the
    // process exits with 1.
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
