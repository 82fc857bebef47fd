#include "SetupFixtures.h"

#include <vector>

#include "Definitions.h"
#include "TestSupport.h"

namespace setuptest {

namespace {

const wchar_t kReleaseEventName[] = L"Global\\LumvikSetupFixtureServiceRelease";
constexpr DWORD kStartTimeoutMs = 10000;

std::wstring UniqueEventName()
{
    // The per-process counter together with the process ID gives each fixture window its own event
    // name; for example, process 4200's second window gets the suffix 4200_2.
    static unsigned counter = 0;
    return L"Local\\LumvikSetupReceived" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param)
{
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

}  // namespace

Plugin::Plugin() : module_(LoadLibraryW(HelperPath(L"lumviksetup.dll").c_str())) {}

std::int32_t Plugin::Call(const char* exportName) const
{
    using Export = std::int32_t(WINAPI*)();
    auto fn = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(module_.get(), exportName)));
    // -1000 marks a missing export (GetProcAddress returned null); nothing is called then.
    return fn ? fn() : -1000;
}

ChildProcess::ChildProcess(const std::wstring& commandLine)
{
    PROCESS_INFORMATION pi{};
    if (testsupport::StartProcess(commandLine, CREATE_NO_WINDOW, pi)) {
        // Only the process handle is kept; the thread handle is closed at once so it does not
        // leak.
        CloseHandle(pi.hThread);
        process_.reset(pi.hProcess);
    }
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        TerminateProcess(process_.get(), 1);
        WaitForExit(5000);
    }
}

bool ChildProcess::Running() const
{
    // A zero-timeout wait tells running (WAIT_TIMEOUT) from exited; an empty handle counts as not
    // running.
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(DWORD timeoutMs) const
{
    return process_ && WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD ChildProcess::ExitCode() const
{
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

FixtureWindow::FixtureWindow(const std::wstring& program, const std::wstring& mode, const std::wstring& title,
                             bool panel)
{
    std::wstring eventName = UniqueEventName();
    // A manual-reset, initially unset event whose name goes to the child; ReceivedRequest tests it
    // with a zero wait.
    received_.reset(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    // The command line is the quoted program, the mode, the quoted title and the event name, with
    // " panel" appended only for a panel.
    process_ = ChildProcess(L"\"" + program + L"\" " + mode + L" \"" + title + L"\" " + eventName +
                            (panel ? L" panel" : L""));
    // Polls every 20 ms for up to 10 s for a window of the helper's class with this title,
    // stopping early if the child exits; on failure hwnd_ stays null, which Ready reports.
    for (DWORD waited = 0; process_.Running() && waited < kStartTimeoutMs; waited += 20) {
        hwnd_ = FindWindowW(L"LumvikSetupFixtureWindow", title.c_str());
        if (hwnd_) break;
        Sleep(20);
    }
}

std::wstring HelperPath(const std::wstring& fileName)
{
    return testsupport::BinDir() + L"\\" + fileName;
}

std::wstring CopyHelperAs(const std::wstring& helperFileName, const std::wstring& dir, const std::wstring& name)
{
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring target = dir + L"\\" + name;
    // FALSE lets an existing target be overwritten; an empty string means the copy failed. A
    // failure of CreateDirectoryW, e.g. because dir exists, is ignored.
    return CopyFileW(HelperPath(helperFileName).c_str(), target.c_str(), FALSE) ? target : std::wstring();
}

int ZOrderIndex(HWND hwnd)
{
    std::vector<HWND> windows;
    // EnumWindows gives top-level windows in Z order, front first, so a window's position in the
    // vector is its Z-order index.
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i] == hwnd) return static_cast<int>(i);
    }
    return -1;
}

bool PanelMutexExists()
{
    cl::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, PANEL_MUTEX_NAME));
    return static_cast<bool>(mutex);
}

FixtureService::FixtureService(bool linger)
    : release_(CreateEventW(nullptr, TRUE, FALSE, kReleaseEventName)),
      manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS))
{
    RemoveExisting();
    // CreateEventW on an existing name opens it without changing its state, so the reset keeps a
    // new lingering service waiting for Release rather than for a signal left from before.
    ResetEvent(release_.get());
    std::wstring binary = L"\"" + HelperPath(L"lumvik_setup_fixture_service.exe") + L"\"";
    // Only a lingering service gets the release event's name on its command line.
    if (linger) binary += std::wstring(L" linger ") + kReleaseEventName;
    service_.reset(CreateServiceW(manager_.get(), SERVICE_NAME, SERVICE_NAME, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                  binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
}

FixtureService::~FixtureService()
{
    Release();
    // The service handle is closed before RemoveExisting, whose deletion waits until the name can
    // no longer be opened.
    service_.reset();
    RemoveExisting();
}

bool FixtureService::Start()
{
    // Succeeds only if the start call works and the service reports running within 10 s.
    return StartServiceW(service_.get(), 0, nullptr) && WaitForState(SERVICE_RUNNING, kStartTimeoutMs);
}

bool FixtureService::RequestStop()
{
    SERVICE_STATUS status{};
    return ControlService(service_.get(), SERVICE_CONTROL_STOP, &status) != FALSE;
}

void FixtureService::Release()
{
    SetEvent(release_.get());
}

bool FixtureService::WaitForState(DWORD state, DWORD timeoutMs) const
{
    // Checks before sleeping, so a state already reached returns at once; a 5000 ms timeout allows
    // 101 queries, 50 ms apart.
    for (DWORD waited = 0;; waited += 50) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service_.get(), &status) && status.dwCurrentState == state) return true;
        if (waited >= timeoutMs) return false;
        Sleep(50);
    }
}

void FixtureService::RemoveExisting()
{
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    cl::UniqueScHandle service(OpenServiceW(manager.get(), SERVICE_NAME, SERVICE_ALL_ACCESS));
    if (!service) return;
    SERVICE_STATUS status{};
    // The result of the stop request is ignored. Then up to 200 polls, 50 ms apart (10 s), wait
    // for stopped before the delete.
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 200 && QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED;
         ++i) {
        Sleep(50);
    }
    DeleteService(service.get());
    service.reset();
    // Deletion completes once the last handle is closed.
    for (int i = 0; i < 100; ++i) {
        // Up to 100 tries, 50 ms apart (5 s), until the name no longer opens.
        cl::UniqueScHandle again(OpenServiceW(manager.get(), SERVICE_NAME, SERVICE_QUERY_STATUS));
        if (!again) return;
        Sleep(50);
    }
}

}  // namespace setuptest
