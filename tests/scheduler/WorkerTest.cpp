#include <gtest/gtest.h>

#include <new>

#include <rpc.h>

#include <optional>
#include <thread>
#include <vector>

#include "CaseMap.h"
#include "RPCListener.h"
#include "ServiceHandle.h"
#include "TestSupport.h"
#include "WorkerFixture.h"

using namespace schedtest;

namespace {

const std::wstring& Sid() { return OwnAccount().sid; }

class SessionChangeTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        Entry inactive = UserEntry(L"C:\\inactive.exe");
        inactive.LaunchOptions |= LAUNCH_INACTIVE;
        Entry stranger = UserEntry(L"C:\\stranger.exe", LOCATION_USER_RUN64);
        cl::CopyText(stranger.UserID, L"S-1-5-21-9-9-9-9999");
        StoreEntries({ServiceEntry(L"LumvikNoSuchService"), UserEntry(L"C:\\own.exe", LOCATION_USER_RUN64), stranger,
                      inactive, UserEntry(L"C:\\machine.exe")});
        worker = std::make_unique<TestWorker>(true);
        sessions.emplace(std::vector<FakeSession>{{1, OwnAccount().domain, OwnAccount().user}, {2, L"", L"nobody-known"}});
        worker->Prepare();
        window = worker->MessageWindowHandle();
    }
    void TearDown() override
    {
        sessions.reset();
        worker.reset();
        WorkerTest::TearDown();
    }
    std::vector<std::wstring> Pending(const std::wstring& key)
    {
        std::vector<std::wstring> keys;
        for (const Entry& e : worker->PendingLists[key]) keys.push_back(e.Key);
        return keys;
    }

    std::unique_ptr<TestWorker> worker;
    std::optional<FakeSessions> sessions;   // made after the Worker, ended before it
    HWND window = nullptr;
};

TEST_F(SessionChangeTest, LogonFilesTheUsersListAndEndsTheBootPhase)
{
    ASSERT_EQ(1u, worker->BootList.size());
    worker->Usage.DiskPoller->Enabled = false;
    g_now = 5000;
    SendSessionChange(window, WTS_SESSION_LOGON, 1);

    const std::vector<std::wstring> expected = {L"LumvikNoSuchService", L"C:\\own.exe", L"C:\\machine.exe"};
    EXPECT_EQ(expected, Pending(Sid()));
    EXPECT_EQ(5000u, worker->LogonTicks[Sid()]);
    EXPECT_EQ(5000u, worker->LastStartTick);
    EXPECT_TRUE(worker->BootList.empty());
    EXPECT_EQ(SS_LOGON, worker->GetState());
    EXPECT_TRUE(worker->Usage.DiskPoller->Enabled);

    // Lock, unlock and the other events change nothing.
    g_now = 6000;
    for (WPARAM code : {1, 2, 3, 4, 7, 8, 9}) SendSessionChange(window, code, 1);
    EXPECT_EQ(expected, Pending(Sid()));
    EXPECT_EQ(5000u, worker->LogonTicks[Sid()]);
    EXPECT_EQ(5000u, worker->LastStartTick);

    // A second logon of the same user files the whole list anew.
    worker->LastPostDelayMS = 321;
    worker->StartNext();
    EXPECT_EQ(2u, worker->PendingLists[Sid()].size());
    g_now = 9000;
    SendSessionChange(window, WTS_SESSION_LOGON, 1);
    EXPECT_EQ(expected, Pending(Sid()));
    EXPECT_EQ(9000u, worker->LogonTicks[Sid()]);
    EXPECT_EQ(9000u, worker->LastStartTick);
    EXPECT_EQ(321, worker->LastPostDelayMS);

    // Logoff drops the list, even with entries left; the logon tick stays.
    SendSessionChange(window, WTS_SESSION_LOGOFF, 1);
    EXPECT_EQ(0u, worker->PendingLists.count(Sid()));
    EXPECT_EQ(9000u, worker->LogonTicks[Sid()]);
    EXPECT_EQ(SS_LOGON, worker->GetState());
}

TEST_F(SessionChangeTest, LogonWithAnEmptyListKeepsTheBootList)
{
    // Nothing of this user's is active today, and no machine-wide entry is.
    DeleteStore();
    TestWorker fresh(true);
    FakeSessions freshSessions({{1, OwnAccount().domain, OwnAccount().user}});
    fresh.Prepare();
    fresh.BootList = {ServiceEntry(L"LumvikNoSuchService")};
    fresh.LastStartTick = 77;
    g_now = 5000;
    SendSessionChange(fresh.MessageWindowHandle(), WTS_SESSION_LOGON, 1);
    EXPECT_TRUE(fresh.PendingLists.empty());
    EXPECT_EQ(0u, fresh.LogonTicks.count(Sid()));
    EXPECT_EQ(77u, fresh.LastStartTick);
    EXPECT_EQ(1u, fresh.BootList.size());
    EXPECT_EQ(SS_LOGON, fresh.GetState());
    fresh.StartNext();   // the boot list goes on
    EXPECT_TRUE(fresh.BootList.empty());
    fresh.StartNext();
    EXPECT_EQ(SS_IDLE, fresh.GetState());
}

TEST_F(SessionChangeTest, UnknownAccountFilesMachineEntriesUnderTheEmptyKey)
{
    SendSessionChange(window, WTS_SESSION_LOGON, 2);
    const std::vector<std::wstring> expected = {L"LumvikNoSuchService", L"C:\\machine.exe"};
    EXPECT_EQ(expected, Pending(L""));
}

TEST_F(SessionChangeTest, OtherMessagesTakeTheDefaultPath)
{
    wchar_t caption[64] = {};
    SendMessageW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(caption));
    EXPECT_STREQ(L"MessageHandler", caption);
    EXPECT_TRUE(worker->PendingLists.empty());
}

TEST_F(WorkerTest, LogonBeforeTheStoreIsLoadedWaitsForIt)
{
    StoreEntries({ServiceEntry(L"LumvikNoSuchService"), UserEntry(L"C:\\machine.exe")});
    TestWorker worker(true);
    FakeSessions sessions({{1, OwnAccount().domain, OwnAccount().user}});
    std::thread loader([&] {
        Sleep(300);
        worker.Prepare();
    });
    const DWORD start = GetTickCount();
    SendSessionChange(worker.MessageWindowHandle(), WTS_SESSION_LOGON, 1);
    EXPECT_GE(GetTickCount() - start, 250u);
    loader.join();
    EXPECT_EQ(2u, worker.PendingLists[Sid()].size());
    EXPECT_TRUE(worker.BootList.empty());   // not refilled behind the logon

    // A Worker that ends before its store was loaded drops the notification.
    TestWorker ended(true);
    ended.Terminate();
    SendSessionChange(ended.MessageWindowHandle(), WTS_SESSION_LOGON, 1);
    EXPECT_TRUE(ended.PendingLists.empty());
}

// A stand-in for the RPC listener: it begins to listen only after a pause,
// and may ignore its terminate flag, the worst case for shut-down.
struct ListenerPlan {
    DWORD pauseMs;
    bool honoursTerminate;
};
ListenerPlan g_plan;
std::atomic<bool> g_listenerEnded{false};
std::atomic<bool> g_listenerCreated{false};

// It is an RPCListener with another body: stopping it is the listener's own.
class LateListener : public RPCListener {
public:
    explicit LateListener(Worker* worker) : RPCListener(worker, true) {}

protected:
    void Execute() override
    {
        Sleep(g_plan.pauseMs);
        if (!(g_plan.honoursTerminate && Terminated())) {
            wchar_t protocol[] = L"ncacn_np";
            wchar_t endpoint[] = L"\\pipe\\lumvik_scheduler_test";
            RpcServerUseProtseqEpW(reinterpret_cast<RPC_WSTR>(protocol), RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                                   reinterpret_cast<RPC_WSTR>(endpoint), nullptr);
            RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, FALSE);
        }
        g_listenerEnded = true;
    }
};

std::unique_ptr<cl::Thread> CreateLateListener(Worker* worker)
{
    g_listenerCreated = true;
    return std::make_unique<LateListener>(worker);
}

TEST_F(WorkerTest, ShutDownEndsInEveryOrder)
{
    const struct {
        const char* name;
        ListenerPlan plan;
        DWORD runMs;   // how long the Worker runs before it is destroyed
    } cases[] = {
        {"listening already", {0, true}, 600},
        {"stop before the listener listens", {400, true}, 100},
        {"listener that ignores the flag", {400, false}, 100},
        {"stop just before it listens", {400, false}, 350},
    };
    for (const auto& c : cases) {
        g_plan = c.plan;
        g_listenerEnded = false;
        g_listenerCreated = false;
        auto* worker = new TestWorker(true, RealClockSeams(), &CreateLateListener);
        worker->Start();
        Sleep(c.runMs);
        const DWORD start = GetTickCount();
        delete worker;
        EXPECT_LT(GetTickCount() - start, 3000u) << c.name;
        EXPECT_TRUE(g_listenerCreated) << c.name;
        EXPECT_TRUE(g_listenerEnded) << c.name;
    }
}

// An exception on the scheduler's thread (here out of its clock, as an
// allocation failure would come) ends that thread in order, tells the
// owner once why (the service then stops), and ends the listener it had
// started with it: a scheduler that has ended takes no more changes.
std::atomic<bool> g_clockThrows{false};
DWORD WINAPI ThrowingClock()
{
    if (g_clockThrows) throw std::bad_alloc();
    return GetTickCount();
}

TEST_F(WorkerTest, AnExceptionEndsTheSchedulerThreadNotTheService)
{
    g_plan = {0, true};
    g_listenerCreated = false;
    SchedulerSeams seams = RealClockSeams();
    seams.Meters.TickCount = &ThrowingClock;
    g_clockThrows = false;
    auto* worker = new TestWorker(true, seams, &CreateLateListener);
    std::vector<std::wstring> failures;
    worker->SetFailureHandler([&failures](const std::wstring& text) { failures.push_back(text); });
    g_clockThrows = true;
    worker->Start();
    EXPECT_TRUE(worker->WaitFor(5000));
    EXPECT_TRUE(worker->Finished());
    EXPECT_TRUE(g_listenerCreated);
    EXPECT_EQ(nullptr, worker->Listener);
    ASSERT_EQ(1u, failures.size());
    EXPECT_NE(std::wstring::npos, failures[0].find(L"exception")) << failures[0];
    g_clockThrows = false;
    const DWORD start = GetTickCount();
    delete worker;
    EXPECT_LT(GetTickCount() - start, 3000u);
}

bool g_logonClockThrows = false;
DWORD WINAPI LogonClock()
{
    if (g_logonClockThrows) throw std::bad_alloc();
    return g_now;
}

const wchar_t kMachineRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The machine's Run key, 64-bit view; null when it cannot be opened.
cl::UniqueKey MachineRunKey()
{
    cl::UniqueKey key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineRun, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                    key.put(), nullptr);
    return key;
}

bool HasMachineRunValue(const wchar_t* name)
{
    return RegQueryValueExW(MachineRunKey().get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void SetMachineRunValue(const wchar_t* name, const wchar_t* data)
{
    RegSetValueExW(MachineRunKey().get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                   static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t)));
}

// The logon handling runs on the service's main thread: an exception there
// fails the scheduler as one on its own thread does, and once it has
// failed no sweep changes an origin any more.
TEST_F(WorkerTest, AnExceptionInTheLogonHandlingFailsTheScheduler)
{
    Entry kept = UserEntry(L"C:\\kept.exe");
    cl::CopyText(kept.Key, L"LumvikLogonKept");
    cl::CopyText(kept.OriginalLocation, kMachineRun);
    kept.LaunchOptions = LAUNCH_DEFAULT;
    StoreEntries({kept});
    SetMachineRunValue(kept.Key, kept.Command);
    SchedulerSeams seams = TestSeams();
    seams.Meters.TickCount = &LogonClock;
    g_logonClockThrows = false;
    TestWorker worker(true, seams);
    FakeSessions sessions({{1, OwnAccount().domain, OwnAccount().user}});
    std::vector<std::wstring> failures;
    worker.SetFailureHandler([&failures](const std::wstring& text) { failures.push_back(text); });
    worker.Prepare();
    EXPECT_FALSE(HasMachineRunValue(kept.Key)) << "the start's sweep removed the value";

    SetMachineRunValue(kept.Key, kept.Command);
    g_logonClockThrows = true;
    SendSessionChange(worker.MessageWindowHandle(), WTS_SESSION_LOGON, 1);
    g_logonClockThrows = false;
    ASSERT_EQ(1u, failures.size());
    EXPECT_NE(std::wstring::npos, failures[0].find(L"exception")) << failures[0];

    SendSessionChange(worker.MessageWindowHandle(), WTS_SESSION_LOGON, 1);
    EXPECT_TRUE(HasMachineRunValue(kept.Key)) << "no sweep after the failure";
    EXPECT_EQ(1u, failures.size());
    RegDeleteValueW(MachineRunKey().get(), kept.Key);
}

// A keep-controlled entry whose program wrote its Run value back with a new
// command before a logon: the sweep of that logon takes the command into
// the entry, and the list the logon files starts it. The logon's time stays
// the logon's, however long the sweep takes.
TEST_F(WorkerTest, LogonStartsTheCommandItsSweepTookIn)
{
    Entry kept = UserEntry(L"C:\\Tools\\old.exe /tray");
    cl::CopyText(kept.Key, L"LumvikLogonSwept");
    kept.LaunchOptions = LAUNCH_DEFAULT;
    StoreEntries({kept});
    TestWorker worker(true);
    FakeSessions sessions({{1, OwnAccount().domain, OwnAccount().user}});
    worker.Prepare();

    SetMachineRunValue(kept.Key, L"C:\\Tools\\new.exe /tray");
    // The sweep reports the new command; the clock moves on meanwhile.
    cl::ScopedOverride<AutoRunData::EventReportFn> slowSweep{AutoRunData::ReportEvent,
                                                             [](const std::wstring&) { g_now += 60000; }};
    g_now = 5000;
    SendSessionChange(worker.MessageWindowHandle(), WTS_SESSION_LOGON, 1);
    EXPECT_FALSE(HasMachineRunValue(kept.Key)) << "the logon's sweep removed the value";
    EXPECT_EQ(65000u, g_now) << "the sweep took the new command in";
    EXPECT_EQ(5000u, worker.LogonTicks[Sid()]);
    EXPECT_EQ(5000u, worker.LastStartTick);

    worker.StartNext();
    ASSERT_EQ(1, g_started.calls);
    EXPECT_EQ(L"\"C:\\Tools\\new.exe\" /tray", g_started.commandLine);
    RegDeleteValueW(MachineRunKey().get(), kept.Key);
}

DWORD ServiceState(const wchar_t* name)
{
    const cl::OpenedService service = cl::OpenServiceOf(name, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    return service && QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}

void StopService(const wchar_t* name)
{
    const cl::OpenedService service = cl::OpenServiceOf(name, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    if (service) ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 100 && ServiceState(name) != SERVICE_STOPPED; ++i) Sleep(50);
}

// A system without wtsapi32.dll, or one that lacks its entry points: no
// session is ever seen, yet the boot list is started, the control interface
// listens, and shut-down ends as always.
TEST_F(WorkerTest, WithoutSessionFunctionsTheBootListRunsAndShutDownEnds)
{
    const wchar_t service[] = L"Spooler";
    StopService(service);
    ASSERT_EQ(static_cast<DWORD>(SERVICE_STOPPED), ServiceState(service));
    g_plan = {0, true};
    g_listenerEnded = false;
    StoreEntries({ServiceEntry(service), UserEntry(L"C:\\machine.exe")});

    auto* worker = new TestWorker(true, RealClockSeams(), &CreateLateListener);
    LoadSessionFunctions(nullptr);   // what the constructor finds without the library
    worker->Start();
    for (int i = 0; i < 100 && (worker->GetState() != SS_IDLE || ServiceState(service) != SERVICE_RUNNING); ++i)
        Sleep(50);
    EXPECT_EQ(SS_IDLE, worker->GetState());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(service));
    EXPECT_TRUE(worker->BootList.empty());
    EXPECT_TRUE(worker->PendingLists.empty());
    EXPECT_EQ(0, g_started.calls);
    EXPECT_EQ(RPC_S_OK, RpcMgmtIsServerListening(nullptr));

    const DWORD start = GetTickCount();
    delete worker;
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_TRUE(g_listenerEnded);
    StopService(service);
}

std::atomic<int> g_diskQueries{0};
int32_t CountedDiskQuery()
{
    ++g_diskQueries;
    return -1;
}

// A program run that only installs or uninstalls builds the Worker but never
// runs the service: its disk poller must not query (and load WMI) until the
// service runs.
TEST_F(WorkerTest, DiskPollerQueriesOnlyOnceTheServiceRuns)
{
    SchedulerSeams seams = TestSeams();
    seams.Meters.DiskQuery = &CountedDiskQuery;
    g_diskQueries = 0;
    TestWorker worker(true, seams);   // its loop would switch the poller off when idle
    Sleep(400);
    EXPECT_EQ(0, g_diskQueries.load());
    worker.StartDiskPoller();
    for (int i = 0; i < 250 && g_diskQueries == 0; ++i) Sleep(20);
    EXPECT_GT(g_diskQueries.load(), 0);
}

// Under the control manager the scheduler's first work that reaches the
// manager waits until the manager has started the service; a stop ends
// that wait at once.
TEST_F(WorkerTest, FirstWorkWaitsForTheServiceStartAndAStopEndsTheWait)
{
    StoreEntries({ServiceEntry(L"LumvikNoSuchService")});
    cl::UniqueHandle started(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto worker = std::make_unique<TestWorker>(true, RealClockSeams());
    worker->SetServiceStartedEvent(started.get());
    worker->Start();
    Sleep(300);
    EXPECT_EQ(nullptr, worker->GetRunData());
    EXPECT_EQ(SS_INIT, worker->GetState());
    SetEvent(started.get());
    for (int i = 0; i < 100 && worker->GetState() != SS_IDLE; ++i) Sleep(50);
    EXPECT_EQ(SS_IDLE, worker->GetState()) << "the boot list ran once the service started";
    worker.reset();

    ResetEvent(started.get());
    worker = std::make_unique<TestWorker>(true, RealClockSeams());
    worker->SetServiceStartedEvent(started.get());
    worker->Start();
    Sleep(100);
    const DWORD start = GetTickCount();
    worker.reset();
    EXPECT_LT(GetTickCount() - start, 3000u) << "a stop does not wait out the service start";
}

HANDLE g_starting = nullptr;
BOOL WINAPI SlowStarter(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                        LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION)
{
    SetEvent(g_starting);
    Sleep(1000);
    return FALSE;
}

TEST_F(WorkerTest, StopWhileAStartIsUnderWay)
{
    StoreEntries({UserEntry(L"C:\\slow.exe")});
    g_starting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SchedulerSeams seams = RealClockSeams();
    seams.ProcessStarter = &SlowStarter;
    auto* worker = new TestWorker(true, seams);
    std::optional<FakeSessions> sessions(std::in_place, std::vector<FakeSession>{{1, OwnAccount().domain, OwnAccount().user}});
    worker->Start();
    SendSessionChange(worker->MessageWindowHandle(), WTS_SESSION_LOGON, 1);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_starting, 5000));
    const DWORD start = GetTickCount();
    sessions.reset();
    delete worker;
    EXPECT_LT(GetTickCount() - start, 2500u);
    CloseHandle(g_starting);
}

// The whole road under Wine: a managed list in the registry store, a logon
// message, three helper programs really started with their delays.
TEST_F(WorkerTest, StartsTheManagedProgramsInOrderWithTheirDelays)
{
    SchedulerSeams seams = RealClockSeams();
    seams.ProcessStarter = &CreateProcessAsUserW;
    const std::wstring dir = testsupport::MakeTempDir(L"lumvik-e2e");
    const std::wstring out = dir + L"\\starts.txt";
    auto helper = [&](const wchar_t* name, int32_t pre, int32_t post) {
        Entry e = UserEntry(L"\"" + HelperPath() + L"\" \"" + out + L"\" " + name);
        e.PreDelayMS = pre;
        e.PostDelayMS = post;
        return e;
    };
    StoreEntries({helper(L"one", 0, 300), helper(L"two", 0, 0), helper(L"three", 200, 0)});

    auto worker = std::make_unique<TestWorker>(true, seams);
    std::optional<FakeSessions> sessions(std::in_place, std::vector<FakeSession>{{1, OwnAccount().domain, OwnAccount().user}});
    worker->Start();
    Sleep(200);   // the boot phase finds nothing and turns idle
    SendSessionChange(worker->MessageWindowHandle(), WTS_SESSION_LOGON, 1);

    auto lines = WaitForHelperLines(out, 3, 15000);
    sessions.reset();
    worker.reset();
    ASSERT_EQ(3u, lines.size());
    const wchar_t* order[] = {L"one", L"two", L"three"};
    for (int i = 0; i < 3; ++i) {
        const std::wstring& cmd = lines[i].commandLine;
        EXPECT_EQ(order[i], cmd.substr(cmd.rfind(L' ') + 1)) << i;
    }
    // Spacing: at least the delay. How much more depends on the machine's
    // load (process start-up under Wine on a busy machine took over 500 ms),
    // so the upper bound only catches a start that waited far too long.
    const DWORD gap1 = lines[1].tick - lines[0].tick;
    const DWORD gap2 = lines[2].tick - lines[1].tick;
    EXPECT_GE(gap1, 300u - 30);
    EXPECT_LE(gap1, 300u + 5000);
    EXPECT_GE(gap2, 200u - 30);
    EXPECT_LE(gap2, 200u + 5000);
    testsupport::RemoveTree(dir);
}

}  // namespace

namespace {

// A stop request keeps the loop turning (the own service is not installed
// here, so each request fails and is repeated); a negative delay must not
// turn into an endless sleep that no stop could end.
TEST_F(WorkerTest, StopRequestKeepsTheLoopStoppable)
{
    for (int32_t delay : {200, -1}) {
        auto* worker = new TestWorker(true, RealClockSeams());
        worker->Start();
        worker->RequestServiceStop(delay);
        Sleep(400);
        EXPECT_FALSE(worker->StopOwnService());
        const DWORD start = GetTickCount();
        delete worker;
        EXPECT_LT(GetTickCount() - start, 1500u) << delay;
    }
}

}  // namespace
