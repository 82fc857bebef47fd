/*
 * Runs the program either as its own installer or uninstaller, or as a service hosted across three
 * threads. Run keeps the main thread in a message loop and starts a dispatcher thread that
 * connects to the control manager. The manager then runs Main on a service thread, reached through
 * ServiceMainEntry and g_service. Control codes come in through Controller, are queued under
 * controlsLock_, and controlEvent_ wakes Main. Before reporting STOPPED, the service thread asks
 * the main thread to leave its loop, run ServiceStopped, release the instance mutex and signal
 * tornDown_.
 */
#include "ServiceApplication.h"

#include <shellapi.h>

#include "EventLog.h"
#include "Lock.h"
#include "ServiceHandle.h"

namespace cl {

namespace {
// The one service of this process, for the dispatcher's plain callback.
Service* g_service = nullptr;
// Set by the constructor and cleared by the destructor; the service thread reaches the teardown
// through it, and skips the teardown while it is null.
ServiceApplication* g_application = nullptr;
}  // namespace

// controlEvent_ is auto-reset, so one SetEvent wakes Main once; that is enough because Main drains
// the whole queue on each wake. started_ is manual-reset, so it stays signalled for every waiter.
Service::Service()
    : controlEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), started_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
}

Service::~Service() = default;

// Runs on the dispatcher's thread and returns at once, so a slow stop handler never holds up the
// dispatcher; the event is set after the lock is released.
void Service::Controller(DWORD code)
{
    {
        Lock lock(controlsLock_);
        controls_.push_back(code);
    }
    SetEvent(controlEvent_.get());
}

void Service::StopWithError(const std::wstring& text, DWORD exitCode)
{
    // Logged before the check, so the text of every call is kept even though only the first exit
    // code is reported.
    WriteEventLog(Name, EVENTLOG_ERROR_TYPE, text);
    {
        Lock lock(controlsLock_);
        if (failed_) return;
        // The code before the flag: whoever sees the flag sees its code.
        failureExitCode_ = exitCode;
        failed_ = true;
    }
    SetEvent(controlEvent_.get());
}

void Service::ReportStatus(DWORD state, DWORD waitHintMs)
{
    status_.dwCurrentState = state;
    status_.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // Only the final report carries the failure: the control manager reads
    // a STOPPED with an exit code as a service that failed.
    const bool failedStop = state == SERVICE_STOPPED && failed_;
    // Worked path for a failure with code 7: every earlier report carries NO_ERROR, and only the
    // STOPPED report carries ERROR_SERVICE_SPECIFIC_ERROR and 7.
    status_.dwWin32ExitCode = failedStop ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
    status_.dwServiceSpecificExitCode = failedStop ? failureExitCode_.load() : 0;
    status_.dwWaitHint = waitHintMs;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    // The checkpoint counts up only through a pending run. A failure gives START_PENDING 1,
    // RUNNING 0, STOP_PENDING 1, STOP_PENDING 2 (from ReportStopped), STOPPED 0.
    status_.dwCheckPoint = pending ? status_.dwCheckPoint + 1 : 0;
    // Before registration succeeds the handle is null and the report is dropped.
    if (statusHandle_) SetServiceStatus(statusHandle_, &status_);
}

void Service::Main()
{
    statusHandle_ = RegisterServiceCtrlHandlerW(Name.c_str(), GetServiceController());
    // If registration fails, nothing is ever reported and started_ stays unsignalled.
    if (!statusHandle_) return;
    ReportStatus(SERVICE_START_PENDING, 3000);
    // A StopWithError raised during ServiceStart only sets the event, so the stop is handled after
    // RUNNING is reported.
    ServiceStart();
    ReportStatus(SERVICE_RUNNING);
    SetEvent(started_.get());
    for (;;) {
        WaitForSingleObject(controlEvent_.get(), INFINITE);
        // A failure is checked before the queue, so it wins over queued controls, and the
        // handler's answer in stopped is not consulted.
        if (failed_) {
            ReportStatus(SERVICE_STOP_PENDING, ServiceApplication::kStopWaitHintMs);
            bool stopped = true;
            ServiceStop(stopped);
            ReportStopped();
            return;
        }
        // Each code is taken under the lock but handled outside it, so Controller can keep
        // queueing while a handler runs.
        for (;;) {
            DWORD code;
            {
                Lock lock(controlsLock_);
                if (controls_.empty()) break;
                code = controls_.front();
                controls_.pop_front();
            }
            if (code == SERVICE_CONTROL_STOP) {
                ReportStatus(SERVICE_STOP_PENDING, ServiceApplication::kStopWaitHintMs);
                bool stopped = true;
                ServiceStop(stopped);
                if (stopped) {
                    ReportStopped();
                    return;
                }
                // The handler refused the stop by setting stopped to false; the service goes back
                // to running and keeps draining.
                ReportStatus(SERVICE_RUNNING);
            } else if (code == SERVICE_CONTROL_SHUTDOWN) {
                ReportStatus(SERVICE_STOP_PENDING, ServiceApplication::kStopWaitHintMs);
                ServiceShutdown();
                ReportStopped();
                return;
            } else {
                ReportStatus(status_.dwCurrentState, status_.dwWaitHint);   // interrogate and the rest
            }
        }
    }
}

void Service::ReportStopped()
{
    // The control manager may start the next instance the moment it reads
    // STOPPED: everything this one holds goes first.
    ReportStatus(SERVICE_STOP_PENDING, ServiceApplication::kTeardownWaitMs + 1000);
    // Blocks for at most kTeardownWaitMs while the main thread frees its resources.
    if (g_application) g_application->TearDownBeforeStopped();
    ReportStatus(SERVICE_STOPPED);
}

// The constructing thread is recorded as the main thread, so Run must be called on this same
// thread: the quit message is posted to this id.
ServiceApplication::ServiceApplication()
    : mainThreadId_(GetCurrentThreadId()), tornDown_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    g_application = this;
}

ServiceApplication::~ServiceApplication()
{
    // The service is destroyed before the globals are cleared.
    service_.reset();
    g_service = nullptr;
    g_application = nullptr;
}

void ServiceApplication::TearDownBeforeStopped()
{
    // Set before the quit message is posted, so Run sees it once its loop ends.
    stopping_ = true;
    // If the post fails, nothing will signal tornDown_, so the wait is skipped.
    if (!PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0)) return;
    WaitForSingleObject(tornDown_.get(), kTeardownWaitMs);
}

void ServiceApplication::Initialize()
{
    int argc = 0;
    UniqueLocal argvMemory;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    argvMemory.reset(argv);
    // argv[0] is skipped. One leading '/' or '-' is dropped and the match ignores case, so
    // "-INSTALL" sets install_. Unknown words are ignored, and a null argv skips the loop.
    for (int i = 1; argv && i < argc; ++i) {
        const wchar_t* a = argv[i];
        if (*a == L'/' || *a == L'-') ++a;
        if (_wcsicmp(a, L"install") == 0) install_ = true;
        else if (_wcsicmp(a, L"uninstall") == 0) uninstall_ = true;
        else if (_wcsicmp(a, L"silent") == 0) silent_ = true;
    }
}

void ServiceApplication::Run()
{
    // With no service there is nothing to run and ExitCode stays 0.
    if (!service_) return;
    if (install_ || uninstall_) {
        // When both install and uninstall were given, only install runs.
        const bool ok = install_ ? Install() : Uninstall();
        exitCode_ = ok ? 0 : 1;
        return;
    }
    // Must be set before the dispatcher thread exists, because ServiceMainEntry reads it on the
    // service thread.
    g_service = service_.get();
    // The dispatcher's quit message needs a queue on this thread, also when
    // no window was made here.
    MSG msg;
    // PeekMessageW creates this thread's message queue, so a WM_QUIT posted before the loop starts
    // is kept.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // The dispatcher blocks until the service has stopped; the main thread
    // meanwhile delivers the messages of the windows it owns.
    UniqueHandle dispatcher(CreateThread(nullptr, 0, &ServiceApplication::DispatcherThread, this, 0, nullptr));
    if (!dispatcher) return;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // stopping_ is false when the service never ran, for example when the manager did not start
    // the program; the teardown is then skipped.
    if (stopping_) {
        // The service thread waits for this before it reports STOPPED.
        service_->ServiceStopped();
        if (instanceMutex_) ReleaseMutex(instanceMutex_.get());
        instanceMutex_.reset();
        SetEvent(tornDown_.get());
    }
    // The dispatcher returns only after STOPPED has been reported, so the service object outlives
    // every callback.
    WaitForSingleObject(dispatcher.get(), INFINITE);
}

DWORD WINAPI ServiceApplication::DispatcherThread(void* self)
{
    auto* app = static_cast<ServiceApplication*>(self);
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<LPWSTR>(app->service_->Name.c_str()), &ServiceApplication::ServiceMainEntry},
        {nullptr, nullptr},
    };
    // Fails at once when the program was not started by the control manager.
    StartServiceCtrlDispatcherW(table);
    // Ends Run's loop in the case where no service ran and no teardown posted a quit.
    PostThreadMessageW(app->mainThreadId_, WM_QUIT, 0, 0);
    return 0;
}

void WINAPI ServiceApplication::ServiceMainEntry(DWORD, LPWSTR*)
{
    if (g_service) g_service->Main();
}

bool ServiceApplication::Install()
{
    wchar_t path[MAX_PATH + 2];
    DWORD n = GetModuleFileNameW(nullptr, path + 1, MAX_PATH);
    // A result of MAX_PATH or more is treated as a possibly cut-off name and refused.
    if (n == 0 || n >= MAX_PATH) return false;
    // Quoted, so a path with blanks cannot be read as another program.
    path[0] = L'"';
    // path[0] is the quote and the name takes n characters. For n = 10 this gives 11 characters,
    // plus the closing quote, 12 in all.
    std::wstring image = std::wstring(path, n + 1) + L"\"";

    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    UniqueScHandle service;
    if (manager) {
        service.reset(CreateServiceW(manager.get(), service_->Name.c_str(), service_->DisplayName.c_str(),
                                     SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, service_->StartType,
                                     SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr,
                                     nullptr));
    }
    // Read before Report runs, so the calls inside Report cannot change the reported error.
    const DWORD error = service ? 0 : GetLastError();
    if (!service) {
        Report(L"The service \"" + service_->Name + L"\" could not be installed (error " + std::to_wstring(error) +
                   L").",
               true);
        return false;
    }
    Report(L"The service \"" + service_->Name + L"\" was installed.", false);
    return true;
}

bool ServiceApplication::Uninstall()
{
    // The manager handle stays open alongside the service until both are released together when
    // this function returns.
    const OpenedService service = OpenServiceOf(service_->Name.c_str(), SC_MANAGER_CONNECT, DELETE);
    const bool ok = service && DeleteService(service.get());
    if (!ok) {
        Report(L"The service \"" + service_->Name + L"\" could not be uninstalled (error " +
                   std::to_wstring(GetLastError()) + L").",
               true);
        return false;
    }
    Report(L"The service \"" + service_->Name + L"\" was uninstalled.", false);
    return true;
}

std::wstring ExceptionText(const std::exception* e)
{
    std::wstring text;
    if (!e) return text;
    const char* what = e->what();
    // The first call only measures the text, terminator included. For "bad" it returns 4, the text
    // is resized to 3, and the second call writes 4 characters, the last one into the terminator
    // slot of the wstring. A result of 0 or 1 leaves the text empty.
    const int n = MultiByteToWideChar(CP_ACP, 0, what, -1, nullptr, 0);
    if (n > 1) {
        text.resize(n - 1);
        MultiByteToWideChar(CP_ACP, 0, what, -1, text.data(), n);
    }
    return text;
}

void ServiceApplication::ShowException(const std::exception* e)
{
    Report(ExceptionText(e), true);
}

void ServiceApplication::Report(const std::wstring& text, bool error)
{
    const std::wstring source = service_ ? service_->Name : std::wstring();
    // A silent install or uninstall falls through to the log; there, and in a service run,
    // messages that are not errors are dropped.
    if ((install_ || uninstall_) && !silent_) {
        MessageBoxW(nullptr, text.c_str(), source.c_str(), MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
        return;
    }
    // A service never shows a window: its errors go to the event log.
    if (error) WriteEventLog(source, EVENTLOG_ERROR_TYPE, text);
}

}  // namespace cl
