// A service that does nothing but wait for its stop: the floor next to which
// the idle benchmark (tools/bench.sh idle) measures the service. With a
// number of milliseconds as its argument it wakes that often and does
// nothing else, which shows what the platform charges for a timed wait alone.
// Tests install it as a plain service that the product takes under control.
#include <windows.h>

#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;
DWORD g_turnMs = INFINITE;

void Report(DWORD state)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stop);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR* argv)
{
    g_status = RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
    if (!g_status) return;
    Report(SERVICE_RUNNING);
    while (WaitForSingleObject(g_stop, g_turnMs) == WAIT_TIMEOUT) {
    }
    Report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1) g_turnMs = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t name[] = L"LumvikIdleFloor";
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
