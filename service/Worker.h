#pragma once
// The scheduler thread of the service. It owns the service-mode AutoRunData,
// the control interface's listener thread and the load meters; it starts the
// managed services allowed today when the service starts (boot phase) and
// each user's managed entries after that user's logon, in the user's session
// (logon phase), one start step per turn of its loop.
//
// Threads: constructed and destroyed on the service program's main thread,
// whose message loop delivers the session notifications to the hidden window
// (OnSessionChange, OnLogon, OnLogoff run there). Execute and the start step
// run on the Worker thread. RPC call threads use GetRunData and
// RequestServiceStop only, never Section.
//
// Lock order: Section before any lock of AutoRunData.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "AutoRunData.h"
#include "CriticalSection.h"
#include "ProgramDefinition.h"
#include "SystemUsage.h"
#include "Thread.h"
#include "Unique.h"

class TMessageHandler;
class Worker;

// Process creation with a user's token (CreateProcessAsUserW's signature).
using ProcessStarterFn = BOOL(WINAPI*)(HANDLE token, LPCWSTR application, LPWSTR commandLine,
                                       LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                       BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                                       LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                       LPPROCESS_INFORMATION processInfo);

// Where the scheduler reads the clock (Meters.TickCount, shared with its load
// meters) and creates processes. The defaults are the system's; tests pass
// their own where Wine cannot produce the case: a clock they move, loads,
// process creation whose arguments they record (Wine ignores the priority).
struct SchedulerSeams {
    MeterSources Meters;
    ProcessStarterFn ProcessStarter = &CreateProcessAsUserW;
};

// Makes the control interface's listener thread (not yet started) for a
// Worker. The service program passes the RPC listener's; none (null) gives a
// scheduler without its control interface.
using ListenerFactory = std::unique_ptr<cl::Thread> (*)(Worker* worker);

// Scheduler states.
enum : int32_t { SS_INIT = 0, SS_BOOT = 1, SS_LOGON = 2, SS_IDLE = 3 };

class Worker : public cl::Thread {
public:
    using Entry = AutoRunData::_AUTORUN_ENTRY_T;
    using EntryList = AutoRunData::EntryList;

    // Loads the session functions, creates the hidden window on the calling
    // thread and registers it for the session notifications of all sessions.
    explicit Worker(bool createSuspended, ListenerFactory createListener = nullptr,
                    const SchedulerSeams& seams = SchedulerSeams());
    ~Worker() override;

    // The service-mode AutoRunData; null until Execute has created it.
    AutoRunData* GetRunData() { return RunData.get(); }

    // Told why, when the scheduler can no longer be trusted: its thread
    // ended by an exception, or a change through the control interface was
    // cut off by one. The owner stops the service. Set before Start.
    using FailureHandler = std::function<void(const std::wstring& text)>;
    void SetFailureHandler(FailureHandler handler) { OnFailure = std::move(handler); }
    // The event the service signals once the control manager has started it.
    // The scheduler's first work that reaches the manager (load, boot list
    // and sweep, and with them a logon's sweep) waits for it, at most 30 s,
    // and not past a stop. Without one (a scheduler built on its own)
    // nothing waits. Set before Start; the event must outlive the thread.
    void SetServiceStartedEvent(HANDLE started) { ServiceStarted = started; }
    // Passes text to the failure handler; any thread. From then on no logon
    // changes anything (no sweep runs, no list is filed).
    void Fail(const std::wstring& text);
    // Asks the Worker to stop the own service after delayMS, every turn until
    // the service's stop terminates the thread.
    void RequestServiceStop(int32_t delayMS);
    bool StopOwnService();

    // One session-change notification: wParam the event code, lParam the
    // session id. An exception in its handling fails the scheduler (Fail),
    // as one on the scheduler's own thread does.
    void OnSessionChange(WPARAM wParam, LPARAM lParam);
    void OnLogon(DWORD sessionId);
    void OnLogoff(DWORD sessionId);

    // Lets the disk poller run; the service object calls it once the
    // service runs (a run that only installs or uninstalls never does).
    void StartDiskPoller() { Usage.StartDiskPoller(); }

    int32_t GetState() const { return State; }
    HWND MessageWindowHandle() const;

    // Priority class and window state of a request from the entry's options.
    static void ApplyLaunchOptions(const Entry& entry, _PROGRAM_DEFINITION& request);
    // Starts the request's program in its user's session through starter;
    // true when the process was created.
    static bool StartProgram(const _PROGRAM_DEFINITION& request, ProcessStarterFn starter = &CreateProcessAsUserW);
    // The same with the token OpenUserToken gave for the request.
    static bool StartProgram(const _PROGRAM_DEFINITION& request, HANDLE token, ProcessStarterFn starter);
    // The primary token of the request's user's session (the first session
    // of that user, or the console's when the request names none); false
    // when there is none.
    static bool OpenUserToken(const _PROGRAM_DEFINITION& request, cl::UniqueHandle& token);

protected:
    void Execute() override;
    // The start-up half of Execute: store loaded, boot list built, reappeared
    // keep-controlled origins removed. Session notifications wait for it.
    void Prepare();

    // One start step.
    void StartNext();
    bool CheckStartConditions(const Entry& entry);
    bool DoStartService(const Entry& entry);
    void EraseServiceEntryFromAutorunListsUsingCompare(const std::wstring& serviceName);

    std::map<std::wstring, EntryList> PendingLists;   // upper-case SID -> entries still to start
    std::map<std::wstring, DWORD> LogonTicks;         // upper-case SID -> tick of the last logon
    EntryList BootList;                               // services still to start at service start
    cl::CriticalSection Section;
    const MeterSources::TickCountFn TickCount;   // the clock of the scheduler and its meters
    const ProcessStarterFn ProcessStarter;
    const ListenerFactory CreateListener;
    std::unique_ptr<TMessageHandler> MessageWindow;
    cl::UniqueModule SessionLibrary;
    // Destroying it stops it (the RPC listener's destructor ends its listen).
    std::unique_ptr<cl::Thread> Listener;
    std::unique_ptr<AutoRunData> RunData;
    std::atomic<int32_t> State{SS_INIT};
    SystemUsage Usage;
    DWORD LastStartTick = 0;
    int32_t LastPostDelayMS = 0;
    std::atomic<int32_t> StopDelayMS{0};
    std::atomic<bool> StopRequested{false};

private:
    bool StartUserEntry(const std::wstring& key, const Entry& entry);
    // Waits until Prepare has run; false when the thread ends without it.
    bool WaitForData();
    // Waits for ServiceStarted (bounded); false when the thread is asked to end.
    bool WaitForServiceStart();

    // Execute's body; an exception that leaves it ends the scheduler.
    void Run();

    cl::UniqueHandle DataReady;
    cl::UniqueHandle LogonArrived;   // ends an idle turn early
    HANDLE ServiceStarted = nullptr;   // not owned
    FailureHandler OnFailure;
    std::atomic<bool> Failed{false};
};
