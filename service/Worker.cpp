#include "Worker.h"

#include "AccountUtils.h"
#include "CaseMap.h"
#include "Definitions.h"
#include "Lock.h"
#include "ServiceApplication.h"
#include "ServiceHandle.h"
#include "SessionFunctions.h"
#include "TMessageHandler.h"

namespace {

// How long the scheduler waits for the control manager to start the service
// before it goes on without.
constexpr DWORD kServiceStartWaitMs = 30000;

// The account of a session ("" for what cannot be read).
void SessionAccount(DWORD sessionId, std::wstring& domain, std::wstring& user)
{
    GetSessionUserName(sessionId, user);
    GetSessionDomainName(sessionId, domain);
}

// Runs body; an exception that leaves it fails the scheduler, saying what it cut off.
template <class Body>
void FailOnException(Worker& worker, const wchar_t* what, Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        worker.Fail(std::wstring(what) + L" ended by an exception: " + cl::ExceptionText(&e));
    } catch (...) {
        worker.Fail(std::wstring(what) + L" ended by an exception.");
    }
}

}  // namespace

Worker::Worker(bool createSuspended, ListenerFactory createListener, const SchedulerSeams& seams)
    : TickCount(seams.Meters.TickCount),
      ProcessStarter(seams.ProcessStarter),
      CreateListener(createListener),
      Usage(seams.Meters)
{
    SessionLibrary.reset(LoadLibraryW(L"wtsapi32.dll"));
    LoadSessionFunctions(SessionLibrary.get());

    MessageWindow = std::make_unique<TMessageHandler>(this);
    LastStartTick = TickCount();
    DataReady.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    LogonArrived.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));

    if (pWTSRegisterSessionNotification)
        pWTSRegisterSessionNotification(MessageWindow->Handle(), NOTIFY_FOR_ALL_SESSIONS);

    if (!createSuspended) Start();
}

Worker::~Worker()
{
    // Nothing the thread body uses may go before the body has ended.
    Terminate();
    WaitFor();
    // Nor may the window and the session library go while the disk poller
    // may still be loading WMI's libraries: under Wine that loading and this
    // thread's window teardown can deadlock.
    Usage.StopDiskPoller();

    if (pWTSUnRegisterSessionNotification) pWTSUnRegisterSessionNotification(MessageWindow->Handle());
    MessageWindow.reset();

    Listener.reset();

    RunData.reset();

    // The pointers would dangle once the library is gone.
    LoadSessionFunctions(nullptr);
    SessionLibrary.reset();
}

HWND Worker::MessageWindowHandle() const
{
    return MessageWindow->Handle();
}

void Worker::Prepare()
{
    RunData = std::make_unique<AutoRunData>(true);
    RunData->LoadManagedList();
    {
        Lock lock(Section);
        BootList = RunData->GetServiceStartList(false, true);
    }
    RunData->EnforceKeepControlled();
    SetEvent(DataReady.get());
}

void Worker::Execute()
{
    FailOnException(*this, L"The scheduler", [this] { Run(); });
    // However the loop ended, the control interface ends with it: a
    // scheduler that has ended must not go on taking changes.
    Listener.reset();
}

void Worker::Fail(const std::wstring& text)
{
    Failed = true;
    if (OnFailure) OnFailure(text);
}

void Worker::Run()
{
    if (!WaitForServiceStart()) return;
    Prepare();

    if (CreateListener) {
        Listener = CreateListener(this);
        if (Listener) Listener->Start();
    }

    {
        Lock lock(Section);
        // A logon handled since Prepare has already set SS_LOGON, which stays.
        if (State == SS_INIT) {
            LastStartTick = TickCount();
            State = SS_BOOT;
        }
    }

    while (!Terminated()) {
        Usage.Update();
        switch (State) {
        case SS_BOOT:
        case SS_LOGON:
            StartNext();
            WaitForSingleObject(TerminateEvent(), 100);
            break;
        case SS_IDLE: {
            {
                // A logon since State was read has switched the poller on for itself.
                Lock lock(Section);
                if (State == SS_IDLE) Usage.DiskPoller->Enabled = false;
            }
            // A logon or a stop ends the idle turn at once, so a logon's
            // first start is judged without waiting out the turn.
            const HANDLE idleWaits[] = {TerminateEvent(), LogonArrived.get()};
            WaitForMultipleObjects(2, idleWaits, FALSE, 500);
            break;
        }
        default:
            Sleep(500);
            break;
        }
        if (StopRequested) {
            Sleep(static_cast<DWORD>(StopDelayMS.load()));
            StopOwnService();
        }
    }
}

bool Worker::WaitForServiceStart()
{
    if (ServiceStarted) {
        const HANDLE waits[] = {TerminateEvent(), ServiceStarted};
        WaitForMultipleObjects(2, waits, FALSE, kServiceStartWaitMs);
    }
    return !Terminated();
}

bool Worker::WaitForData()
{
    while (WaitForSingleObject(DataReady.get(), 50) != WAIT_OBJECT_0) {
        if (Terminated() || Finished()) return false;
    }
    return true;
}

void Worker::OnSessionChange(WPARAM wParam, LPARAM lParam)
{
    const DWORD sessionId = static_cast<DWORD>(lParam);
    // A logon runs the sweep, which changes origins and the store: cut off
    // half-way, it leaves the scheduler as little to be trusted as an
    // exception on its own thread does.
    FailOnException(*this, L"The session handling", [&] {
        switch (wParam) {
        case WTS_SESSION_LOGON:
            OnLogon(sessionId);
            break;
        case WTS_SESSION_LOGOFF:
            OnLogoff(sessionId);
            break;
        default:
            break;
        }
    });
}

void Worker::OnLogon(DWORD sessionId)
{
    // A logon that arrives while the store is still being loaded waits for it:
    // it must not be lost, nor undone by the boot list built afterwards.
    if (!WaitForData()) return;
    std::wstring domain, user;
    SessionAccount(sessionId, domain, user);

    Lock lock(Section);
    if (Failed) return;   // a failed scheduler changes no origin: no sweep, no list
    // Read before the sweep: an entry's time after logon counts from the
    // logon, however long the sweep takes.
    const DWORD now = TickCount();
    // The sweep first: a command it takes into an entry from a Run value that
    // came back is the one this logon must start.
    RunData->EnforceKeepControlled();
    EntryList list = RunData->GetStartListForUser(domain, user, false, true);
    const std::wstring key = cl::UpperCase(AccountToSidString(domain, user));
    if (!list.empty()) {
        PendingLists[key] = std::move(list);
        LogonTicks[key] = now;
        LastStartTick = now;
        BootList.clear();
    }
    Usage.DiskPoller->Enabled = true;
    State = SS_LOGON;
    SetEvent(LogonArrived.get());
}

void Worker::OnLogoff(DWORD sessionId)
{
    if (!WaitForData()) return;
    std::wstring domain, user;
    SessionAccount(sessionId, domain, user);

    Lock lock(Section);
    PendingLists.erase(cl::UpperCase(AccountToSidString(domain, user)));
}

void Worker::RequestServiceStop(int32_t delayMS)
{
    // The delay is stored before the flag, so a reader that sees the flag sees
    // the delay. A negative delay would make the sleep endless.
    StopDelayMS = delayMS < 0 ? 0 : delayMS;
    StopRequested = true;
}

bool Worker::StopOwnService()
{
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, GENERIC_READ, SERVICE_STOP);
    if (!service) return false;
    SERVICE_STATUS status = {};
    return ControlService(service.get(), SERVICE_CONTROL_STOP, &status) != FALSE;
}
