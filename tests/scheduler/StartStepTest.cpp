/*
 * Drives Worker::StartNext and CheckStartConditions one step at a time, with the test clock, the
 * load values and a fake session table all set by hand. Each test files pending lists straight
 * into the Worker through File, sets g_now and the loads, and calls StartNext. It then reads
 * g_started to see what the recording starter was asked to start, and checks how the lists and
 * timing fields changed. The fixture builds the Worker before the FakeSessions and ends them in
 * reverse, as SessionOverride requires.
 */
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <climits>
#include <optional>

#include "CaseMap.h"
#include "TestSupport.h"
#include "WorkerFixture.h"

using namespace schedtest;

namespace {

class StartStepTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        // The sessions come after this, because the Worker's constructor loads the session
        // pointers and the override must save those.
        worker = std::make_unique<TestWorker>(true);
        // Session 1 is this process's own account and session 2 the SYSTEM account; FakeToken
        // gives both this process's token.
        sessions.emplace(
            std::vector<FakeSession>{{1, OwnAccount().domain, OwnAccount().user}, {2, L"NT AUTHORITY", L"SYSTEM"}});
        // With both loads at 50, an entry with a LowCPU or LowIO limit of 50 or less is held back
        // until a test lowers the load.
        worker->Usage.CpuLoad = 50;
        worker->Usage.DiskLoad = 50;
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the override must end while the Worker still lives.
        sessions.reset();
        worker.reset();
        WorkerTest::TearDown();
    }
    // A user's list as a logon at logonTick would file it.
    void File(const std::wstring& key, std::initializer_list<Entry> entries, DWORD logonTick)
    {
        // Replaces any list already under key; the logon tick is the point MaxTimeAfterLogonMS is
        // measured from.
        worker->PendingLists[key] = Worker::EntryList(entries);
        worker->LogonTicks[key] = logonTick;
    }
    // The program part of the last command line the starter saw.
    static std::wstring Started() { return g_started.commandLine.substr(0, g_started.commandLine.find(L' ')); }

    std::unique_ptr<TestWorker> worker;
    std::optional<FakeSessions> sessions;   // made after the Worker, ended before it
};

// A user entry with a processor limit and an overdue limit; a maxAfterLogon of -1 means never
// overdue, as the overdue cases show.
Entry Limited(const std::wstring& command, int32_t lowCpu, int32_t maxAfterLogon = -1)
{
    Entry e = UserEntry(command);
    e.LowCPU = lowCpu;
    e.MaxTimeAfterLogonMS = maxAfterLogon;
    return e;
}

TEST_F(StartStepTest, DelayAndLoadConditions)
{
    // A start needs now - lastStart at or above lastPost + pre, and each load strictly below its
    // limit when the limit is positive. In the wrap cases 0x100 - 0xFFFFFF00 is 0x200 = 512
    // unsigned, so a pre-delay of 512 is met and 513 is not. In the delay-sum case, INT32_MAX
    // twice is 0xFFFFFFFE, exactly the difference.
    const struct {
        const char* name;
        DWORD lastStart;
        int32_t lastPost;
        DWORD now;
        int32_t pre;
        int32_t lowCpu;
        int32_t lowIo;
        double cpu;
        int32_t disk;
        bool expected;
    } cases[] = {
        {"pre-delay one short", 1000, 0, 1999, 1000, 0, 0, 0, 0, false},
        {"pre-delay reached", 1000, 0, 2000, 1000, 0, 0, 0, 0, true},
        {"post-delay of the last start counts", 1000, 5000, 5999, 0, 0, 0, 0, 0, false},
        {"post-delay reached", 1000, 5000, 6000, 0, 0, 0, 0, 0, true},
        {"pre and post add up", 1000, 300, 1499, 200, 0, 0, 0, 0, false},
        {"tick wrap, waited long enough", 0xFFFFFF00u, 0, 0x100, 512, 0, 0, 0, 0, true},
        {"tick wrap, not yet", 0xFFFFFF00u, 0, 0x100, 513, 0, 0, 0, 0, false},
        {"sum of delays wraps like the difference", 0, INT32_MAX, 0xFFFFFFFEu, INT32_MAX, 0, 0, 0, 0, true},
        {"cpu 29.9 under a limit of 30", 0, 0, 10, 0, 30, 0, 29.9, 0, true},
        {"cpu 30.0 at a limit of 30", 0, 0, 10, 0, 30, 0, 30.0, 0, false},
        {"cpu limit 0 is none", 0, 0, 10, 0, 0, 0, 100, 0, true},
        {"negative cpu limit is none", 0, 0, 10, 0, -5, 0, 100, 0, true},
        {"disk under its limit", 0, 0, 10, 0, 0, 40, 0, 39, true},
        {"disk at its limit", 0, 0, 10, 0, 0, 40, 0, 40, false},
        {"disk limit 0 is none", 0, 0, 10, 0, 0, 0, 0, 100, true},
        {"load fine but delay not", 0, 0, 10, 100, 30, 40, 10, 10, false},
    };
    // One Worker serves every case, but each field the check reads is set again, so no case
    // depends on the one before.
    for (const auto& c : cases) {
        worker->LastStartTick = c.lastStart;
        worker->LastPostDelayMS = c.lastPost;
        g_now = c.now;
        worker->Usage.CpuLoad = c.cpu;
        worker->Usage.DiskLoad = c.disk;
        Entry e = UserEntry(L"x.exe");
        e.PreDelayMS = c.pre;
        e.LowCPU = c.lowCpu;
        e.LowIO = c.lowIo;
        EXPECT_EQ(c.expected, worker->CheckStartConditions(e)) << c.name;
    }
}

// The head entry waits for the processor; a later entry starts once it is
// overdue by MaxTimeAfterLogonMS, without any condition of its own.
TEST_F(StartStepTest, OverdueEntryStartsWithoutConditions)
{
    const DWORD logon = 5000;
    // Elapsed is measured from the logon tick, and an entry starts only when elapsed is strictly
    // above its limit. In the last case 0x80000001 read as signed is negative, so it never exceeds
    // 5.
    const struct {
        const char* name;
        int32_t maxAfterLogon;
        DWORD elapsed;
        bool starts;
    } cases[] = {
        {"exactly at the limit", 120000, 120000, false},
        {"one past the limit", 120000, 120001, true},
        {"0 at logon time", 0, 0, false},
        {"0 one ms later", 0, 1, true},
        {"-1 never", -1, 0x7FFFFFFFu, false},
        {"elapsed beyond 2^31 reads negative", 5, 0x80000001u, false},
    };
    for (const auto& c : cases) {
        // Reset for each case, because calls accumulates.
        g_started = StartRecord{};
        Entry late = Limited(L"C:\\late.exe", 10, c.maxAfterLogon);
        // A CPU limit of 10 under a load of 50, plus a huge pre-delay, means the late entry can
        // never pass its own conditions; only being overdue starts it.
        late.PreDelayMS = 1000000;
        File(OwnAccount().sid, {Limited(L"C:\\head.exe", 30), late}, logon);
        worker->LastStartTick = logon;
        g_now = logon + c.elapsed;
        worker->StartNext();
        EXPECT_EQ(c.starts ? 1 : 0, g_started.calls) << c.name;
        if (c.starts) {
            EXPECT_EQ(L"\"C:\\late.exe\"", Started()) << c.name;
            ASSERT_EQ(1u, worker->PendingLists.count(OwnAccount().sid)) << c.name;
            // The head remains once the late entry has left the list.
            EXPECT_EQ(1u, worker->PendingLists[OwnAccount().sid].size()) << c.name;
        }
        worker->PendingLists.clear();
    }
}

// At g_now 200 both later entries are 200 ms past a logon at 0, which is over their 100 ms limit.
// Each StartNext starts at most one of them. The third call starts nothing while the load of 50 is
// above the head's limit of 30.
TEST_F(StartStepTest, TwoOverdueEntriesStartInListOrderOnePerStep)
{
    File(OwnAccount().sid, {Limited(L"C:\\head.exe", 30), Limited(L"C:\\a.exe", 30, 100), Limited(L"C:\\b.exe", 30, 100)},
         0);
    g_now = 200;
    worker->StartNext();
    EXPECT_EQ(L"\"C:\\a.exe\"", Started());
    worker->StartNext();
    EXPECT_EQ(L"\"C:\\b.exe\"", Started());
    worker->StartNext();
    EXPECT_EQ(2, g_started.calls);   // the head still waits for the processor
    // Now below the head's limit of 30, so its ordinary conditions pass.
    worker->Usage.CpuLoad = 10;
    worker->StartNext();
    EXPECT_EQ(L"\"C:\\head.exe\"", Started());
    EXPECT_TRUE(worker->PendingLists.empty());
}

TEST_F(StartStepTest, BootListFirstThenUsersInKeyOrder)
{
    // S-1-5-18 sorts before S-1-5-21-...: that user is served first and
    // completely, although the other logged on first.
    const std::wstring system = L"S-1-5-18";
    // The expected order rests on this string comparison, so the test stops if this account's SID
    // sorts first.
    ASSERT_LT(system, OwnAccount().sid);
    File(OwnAccount().sid, {UserEntry(L"C:\\own1.exe"), UserEntry(L"C:\\own2.exe")}, 10);
    File(system, {UserEntry(L"C:\\sys1.exe"), UserEntry(L"C:\\sys2.exe")}, 20);
    worker->BootList = {ServiceEntry(L"LumvikNoSuchService")};
    g_now = 100;

    worker->StartNext();   // the service: cannot be opened, dropped
    EXPECT_TRUE(worker->BootList.empty());
    EXPECT_EQ(0, g_started.calls);
    for (int i = 0; i < 4; ++i) worker->StartNext();
    ASSERT_EQ(4u, g_started.commandLines.size());
    // An entry without arguments is recorded as its quoted program followed by a space.
    const wchar_t* expected[] = {L"\"C:\\sys1.exe\" ", L"\"C:\\sys2.exe\" ", L"\"C:\\own1.exe\" ", L"\"C:\\own2.exe\" "};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], g_started.commandLines[i]);
    EXPECT_TRUE(worker->PendingLists.empty());
    EXPECT_EQ(2u, worker->LogonTicks.size());   // kept after the lists are gone
}

// The first service has a CPU limit of 30 under a load of 50, so the first step changes nothing
// and the second service waits behind it. At 29.99 the first passes, cannot be opened and is
// dropped, which leaves only the second.
TEST_F(StartStepTest, RefusedBootEntryHoldsBackTheBootList)
{
    Entry first = ServiceEntry(L"LumvikNoSuchService1");
    first.LowCPU = 30;
    worker->BootList = {first, ServiceEntry(L"LumvikNoSuchService2")};
    worker->StartNext();
    EXPECT_EQ(2u, worker->BootList.size());
    worker->Usage.CpuLoad = 29.99;
    worker->StartNext();
    ASSERT_EQ(1u, worker->BootList.size());
    EXPECT_STREQ(L"LumvikNoSuchService2", worker->BootList.front().Arguments);
}

// After one step on a boot list holding svc, only the first matching copy in each user list is
// removed. A keeps a.exe and the second svc, and B, which never held it, is unchanged.
TEST_F(StartStepTest, StartedBootServiceLeavesTheUsersListsOnce)
{
    Entry svc = ServiceEntry(L"LumvikSvc");
    File(L"A", {svc, UserEntry(L"C:\\a.exe"), svc}, 0);
    File(L"B", {UserEntry(L"C:\\b.exe")}, 0);
    worker->BootList = {svc};
    worker->StartNext();
    EXPECT_EQ(2u, worker->PendingLists[L"A"].size());   // only the first copy
    EXPECT_EQ(1u, worker->PendingLists[L"B"].size());
    EXPECT_STREQ(L"C:\\a.exe", worker->PendingLists[L"A"].front().Command);
}

// A failing start still removes the entry after one attempt and leaves the timing at 10 and 70. A
// succeeding start sets the timing to the tick 1000 and the entry's post-delay 5000.
TEST_F(StartStepTest, OnlyASuccessfulStartMovesTheTiming)
{
    Entry e = UserEntry(L"C:\\a.exe");
    e.PostDelayMS = 5000;
    worker->LastStartTick = 10;
    worker->LastPostDelayMS = 70;
    g_now = 1000;

    g_starterResult = FALSE;
    File(OwnAccount().sid, {e}, 0);
    worker->StartNext();
    EXPECT_EQ(1, g_started.calls);
    EXPECT_TRUE(worker->PendingLists.empty());   // one attempt, then gone
    EXPECT_EQ(10u, worker->LastStartTick);
    EXPECT_EQ(70, worker->LastPostDelayMS);

    g_starterResult = TRUE;
    File(OwnAccount().sid, {e}, 0);
    worker->StartNext();
    EXPECT_EQ(1000u, worker->LastStartTick);
    EXPECT_EQ(5000, worker->LastPostDelayMS);
}

TEST_F(StartStepTest, DroppedEntriesLeaveTheTimingAlone)
{
    // A process that surely runs: this test program.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The quoted full path of this running test program, which LAUNCH_CHECK_RUNNING_INSTANCES then
    // finds running.
    Entry running = UserEntry(L"\"" + std::wstring(self) + L"\"");
    running.LaunchOptions |= LAUNCH_CHECK_RUNNING_INSTANCES;

    // A Win32 service that already runs in the prefix.
    std::wstring runningService;
    {
        cl::UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
        std::vector<BYTE> buffer(256 * 1024);
        DWORD needed = 0, count = 0, resume = 0;
        // Only the first record is used. On failure or an empty answer runningService stays empty,
        // that case is not added, and the final expectation reports it.
        if (EnumServicesStatusExW(scm.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr) &&
            count > 0)
            runningService = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data())->lpServiceName;
    }

    struct Case {
        const char* name;
        std::wstring key;
        Entry entry;
    };
    std::vector<Case> cases = {
        {"running instance", OwnAccount().sid, running},
        {"unresolvable SID", L"S-1-5-21-1-2-3-987654", UserEntry(L"C:\\a.exe")},
        {"no SID at all", L"", UserEntry(L"C:\\a.exe")},
        {"missing service", OwnAccount().sid, ServiceEntry(L"LumvikNoSuchService")},
    };
    if (!runningService.empty()) cases.push_back({"service already running", OwnAccount().sid, ServiceEntry(runningService)});
    for (auto& c : cases) {
        g_started = StartRecord{};
        // A large post-delay would show at once in LastPostDelayMS if a dropped entry moved the
        // timing.
        c.entry.PostDelayMS = 9999;
        worker->LastStartTick = 10;
        worker->LastPostDelayMS = 70;
        g_now = 100;
        File(c.key, {c.entry}, 0);
        worker->StartNext();
        EXPECT_EQ(0, g_started.calls) << c.name;
        EXPECT_TRUE(worker->PendingLists.empty()) << c.name;
        EXPECT_EQ(10u, worker->LastStartTick) << c.name;
        EXPECT_EQ(70, worker->LastPostDelayMS) << c.name;
    }
    EXPECT_FALSE(runningService.empty()) << "no running service to try";
}

TEST_F(StartStepTest, NothingLeftMeansIdle)
{
    // With no list left, the step turns the state idle and stamps the timing as a zero-delay start
    // at the current tick: 4242 and 0.
    worker->State = SS_LOGON;
    worker->LastStartTick = 10;
    worker->LastPostDelayMS = 70;
    g_now = 4242;
    worker->StartNext();
    EXPECT_EQ(SS_IDLE, worker->GetState());
    EXPECT_EQ(4242u, worker->LastStartTick);
    EXPECT_EQ(0, worker->LastPostDelayMS);
}

// What the request carries for shortcuts and open commands, through the real
// shortcut reader and the prefix's file classes.
TEST_F(StartStepTest, ShortcutsAreResolvedAtStartTime)
{
    const std::wstring dir = testsupport::MakeTempDir(L"lumvik-step");
    const std::wstring link = dir + L"\\Tool.lnk";
    {
        // The shell link object needs COM on this thread, which is uninitialised again once the
        // link is saved.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        cl::ComPtr<IShellLinkW> shell;
        ASSERT_HRESULT_SUCCEEDED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell.put_void()));
        shell->SetPath(HelperPath().c_str());
        shell->SetArguments(L"-from-link");
        shell->SetWorkingDirectory(dir.c_str());
        cl::ComPtr<IPersistFile> file;
        ASSERT_HRESULT_SUCCEEDED(shell->QueryInterface(IID_IPersistFile, file.put_void()));
        ASSERT_HRESULT_SUCCEEDED(file->Save(link.c_str(), TRUE));
        CoUninitialize();
    }
    const std::wstring helperUpper = cl::UpperCase(HelperPath());

    // A Run value naming a shortcut: the link's target, arguments and folder.
    Entry run = UserEntry(link);
    // A Startup-folder shortcut whose target was stored: quoted for the open command.
    Entry startup = MakeEntry(LOCATION_COMMON_STARTUP, L"Tool.LNK ", L"", HelperPath());
    cl::CopyText(startup.Arguments, L"-stored");
    cl::CopyText(startup.WorkingDir, L"C:\\");
    startup.LaunchOptions = LAUNCH_EVERY_DAY;

    // A plain Run command without a folder starts in C:\.
    Entry plain = UserEntry(L"\"" + HelperPath() + L"\" -plain");

    File(OwnAccount().sid, {run, startup, plain}, 0);
    worker->StartNext();
    ASSERT_EQ(1, g_started.calls);
    // The recorded line begins with a quote, so the program path is compared from position 1,
    // upper-cased on both sides.
    EXPECT_EQ(helperUpper, cl::UpperCase(g_started.commandLine.substr(1, HelperPath().size())));
    // "-from-link" is 10 characters and must end the line.
    EXPECT_EQ(L"-from-link", g_started.commandLine.substr(g_started.commandLine.size() - 10));
    EXPECT_EQ(0, _wcsicmp(dir.c_str(), g_started.directory.c_str()));

    worker->StartNext();
    ASSERT_EQ(2, g_started.calls);
    EXPECT_EQ(L"\"" + helperUpper + L"\" -STORED", cl::UpperCase(g_started.commandLine));
    EXPECT_EQ(L"C:\\", g_started.directory);

    worker->StartNext();
    ASSERT_EQ(3, g_started.calls);
    const std::wstring plainLine = cl::UpperCase(g_started.commandLine);
    EXPECT_EQ(0u, plainLine.find(L"\"" + helperUpper + L"\" ")) << plainLine;
    // " -PLAIN" is 7 characters, so finding it at size - 7 means the line ends with it.
    EXPECT_EQ(plainLine.size() - 7, plainLine.find(L" -PLAIN")) << plainLine;
    EXPECT_EQ(L"C:\\", g_started.directory);
    testsupport::RemoveTree(dir);
}

// An item that lay in a Startup folder itself starts from the store, where
// the take-over put it; an entry that names anything else starts as it is.
TEST_F(StartStepTest, StartupItemsStartFromTheStore)
{
    const std::wstring folder = L"C:\\Users\\Someone\\Start Menu\\Startup";
    const std::wstring userStore = testsupport::StoreSubfolder(OwnAccount().sid);
    const auto item = [&](int32_t location, const std::wstring& key, const std::wstring& command) {
        // Only user-Startup items carry this account's SID; common items get an empty user id.
        Entry e = MakeEntry(location, key, location == LOCATION_USER_STARTUP ? OwnAccount().sid : L"", command);
        cl::CopyText(e.OriginalLocation, folder);
        cl::CopyText(e.WorkingDir, folder);
        e.LaunchOptions = LAUNCH_EVERY_DAY;
        return e;
    };
    const struct {
        const char* name;
        Entry entry;
        std::wstring expected;   // the command line, upper-cased
    } cases[] = {
        {"user's program", item(LOCATION_USER_STARTUP, L"Tool.exe", folder + L"\\Tool.exe"),
         L"\"" + userStore + L"\\TOOL.EXE\" "},
        {"common program, path in other case and form", item(LOCATION_COMMON_STARTUP, L"Tool.exe",
                                                              L" c:\\users\\someone\\start menu\\x\\..\\startup\\TOOL.EXE"),
         L"\"" + testsupport::StoreSubfolder(L"ALLUSERS") + L"\\TOOL.EXE\" "},
        {"shortcut's target", item(LOCATION_USER_STARTUP, L"Tool.lnk", L"C:\\Tools\\tool.exe"),
         L"\"C:\\TOOLS\\TOOL.EXE\" "},
        {"Run value naming a Startup folder's file", UserEntry(folder + L"\\Tool.exe"),
         L"\"" + folder + L"\\TOOL.EXE\" "},
    };
    // Each case gets a fresh record and a freshly filed list. The comparison is upper-cased
    // because the expected paths mix cases.
    for (const auto& c : cases) {
        g_started = StartRecord{};
        File(OwnAccount().sid, {c.entry}, 0);
        worker->StartNext();
        ASSERT_EQ(1, g_started.calls) << c.name;
        EXPECT_EQ(cl::UpperCase(c.expected), cl::UpperCase(g_started.commandLine)) << c.name;
    }
}

}  // namespace
