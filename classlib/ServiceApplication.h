#pragma once
// The service-application part of our layer: a service object (name, how it
// is installed, its stop and shutdown handlers) and the application that runs
// it. The application installs or uninstalls the service from its own command
// line (/install, /uninstall, /silent), or connects to the service control
// manager on a thread of its own while the main thread runs the message loop,
// so windows created on the main thread get their messages.
//
// Threads: controls arrive on the dispatcher's thread and are queued; the
// service thread (the one the control manager starts the service on) runs the
// handlers and reports every state.
#include <windows.h>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "Unique.h"

namespace cl {

class ServiceApplication;

// The text of an exception for a log ("" when it carries none).
std::wstring ExceptionText(const std::exception* e);

class Service {
public:
    Service();
    virtual ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Settings used by the control manager and by installing.
    std::wstring Name;
    std::wstring DisplayName;
    DWORD StartType = SERVICE_DEMAND_START;

    // The plain control callback registered with the control manager; it must
    // pass each code on to Controller of this object.
    virtual LPHANDLER_FUNCTION GetServiceController() = 0;
    // Queues a control for the service thread; returns at once.
    void Controller(DWORD code);
    // Stops the service because it cannot go on, from any thread: writes text
    // to the event log, then the service thread stops the service as for a
    // stop control (a failure cannot be refused) and reports it STOPPED with
    // the service-specific exit code exitCode, which the control manager
    // treats as a failure (its recovery actions may restart the service).
    // The first failure's code is the one reported. Before the service has
    // been started, the stop follows its start; a run that only installs or
    // uninstalls only logs.
    void StopWithError(const std::wstring& text, DWORD exitCode);
    // Signalled (manual reset) once the control manager has started the
    // service: the service thread has registered the control handler and
    // reported the service running. Never signalled in a run that only
    // installs or uninstalls, nor in a program the manager did not start.
    // Other threads of the process wait for it before they call the control
    // manager themselves: calls made while the dispatcher is still connecting
    // can cost the service its own status reports.
    HANDLE Started() const { return started_.get(); }

protected:
    // Run on the service thread once the control manager has started the
    // service, before it is reported running; never on a run that only
    // installs or uninstalls.
    virtual void ServiceStart() {}
    // Run on the service thread. stopped starts true; false keeps it running.
    virtual void ServiceStop(bool& stopped) { (void)stopped; }
    virtual void ServiceShutdown() {}
    // Run on the main thread once the service has stopped, before the
    // control manager is told so: frees what the next start must find free.
    virtual void ServiceStopped() {}

private:
    friend class ServiceApplication;
    // The service thread's body: reports the states and runs the handlers.
    void Main();
    void ReportStatus(DWORD state, DWORD waitHintMs = 0);
    // Lets the main thread free everything, then reports STOPPED.
    void ReportStopped();

    SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
    SERVICE_STATUS status_{};
    std::atomic<bool> failed_{false};   // set once by StopWithError
    std::atomic<DWORD> failureExitCode_{0};
    CriticalSection controlsLock_;
    std::deque<DWORD> controls_;
    UniqueHandle controlEvent_;
    UniqueHandle started_;
};

class ServiceApplication {
public:
    // The wait hint of a stop: long enough for a handler that waits about 10 s.
    static constexpr DWORD kStopWaitHintMs = 15000;

    ServiceApplication();
    ~ServiceApplication();
    ServiceApplication(const ServiceApplication&) = delete;
    ServiceApplication& operator=(const ServiceApplication&) = delete;

    // Reads the command line.
    void Initialize();
    // Creates a service object owned by the application (one per program).
    template <class T>
    T* CreateForm()
    {
        auto s = std::make_unique<T>();
        T* raw = s.get();
        service_ = std::move(s);
        return raw;
    }
    // Installs or uninstalls when asked to, else runs the service until the
    // control manager has stopped it.
    void Run();
    // Reports an exception that escaped start-up: a message box only when a
    // user installs or uninstalls interactively, else the event log.
    void ShowException(const std::exception* e);
    // 0, or 1 when installing or uninstalling failed.
    int ExitCode() const { return exitCode_; }
    // Takes a mutex owned by the main thread that keeps a second instance
    // out; it is released right before the service reports STOPPED, so a
    // start issued as soon as STOPPED is seen finds it free.
    void HoldInstanceMutex(UniqueHandle mutex) { instanceMutex_ = std::move(mutex); }

    // How long the service thread waits for the main thread to free
    // everything before it reports STOPPED anyway.
    static constexpr DWORD kTeardownWaitMs = 5000;

private:
    friend class Service;
    static void WINAPI ServiceMainEntry(DWORD argc, LPWSTR* argv);
    static DWORD WINAPI DispatcherThread(void* self);
    bool Install();
    bool Uninstall();
    void Report(const std::wstring& text, bool error);
    // Service thread: asks the main thread to free everything and waits.
    void TearDownBeforeStopped();

    std::unique_ptr<Service> service_;
    bool install_ = false;
    bool uninstall_ = false;
    bool silent_ = false;
    int exitCode_ = 0;
    DWORD mainThreadId_ = 0;
    UniqueHandle instanceMutex_;
    UniqueHandle tornDown_;
    std::atomic<bool> stopping_{false};
};

}  // namespace cl
