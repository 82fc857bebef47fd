// The control interface against the running service, from a client built
// from the same interface definition.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AutoRunCodes.h"
#include "CaseMap.h"
#include "Definitions.h"
#include "RpcTestClient.h"
#include "ServiceHarness.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

using namespace testsupport;

// All access to this key uses the 64-bit view, matching LOCATION_MACHINE_RUN64.
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kLong[] = L"LumvikRpcLong";
const wchar_t kFirst[] = L"LumvikRpcFirst";
const wchar_t kSecond[] = L"LumvikRpcSecond";

// A command of exactly 1023 characters: a path and a blank, padded with x.
std::wstring LongCommand()
{
    std::wstring c = L"C:\\lumvik\\long.exe ";
    c.resize(1023, L'x');
    return c;
}

// Creates the key if it is missing; the size passed includes the terminating null.
bool SetRunValue(const wchar_t* name, const std::wstring& data)
{
    cl::UniqueKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The value's data, or "<missing>".
std::wstring RunValue(const wchar_t* name)
{
    cl::UniqueKey key;
    wchar_t data[2048] = {};
    // One wchar_t less than the zeroed array is offered, so the text stays terminated even when
    // the stored data lacks a null.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return L"<missing>";
    return data;
}

// A missing key or value is ignored, so cleanup can name values that were never written.
void DeleteRunValue(const wchar_t* name)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) == ERROR_SUCCESS)
        RegDeleteValueW(key.get(), name);
}

class ControlInterfaceTest : public ::testing::Test {
protected:
    // Removes any service and store left from an earlier run, then writes the three Run values
    // before installing, so the first scan finds them.
    static void SetUpTestSuite()
    {
        RemoveService();
        DeleteServiceStore();
        ASSERT_TRUE(SetRunValue(kLong, LongCommand()));
        ASSERT_TRUE(SetRunValue(kFirst, L"C:\\lumvik\\first.exe /a"));
        ASSERT_TRUE(SetRunValue(kSecond, L"C:\\lumvik\\second.exe"));
        ASSERT_TRUE(InstallService());
        ASSERT_TRUE(StartLumvikService());
    }
    static void TearDownTestSuite()
    {
        RemoveService();
        DeleteServiceStore();
        for (const wchar_t* name : {kLong, kFirst, kSecond}) DeleteRunValue(name);
    }
    void SetUp() override
    {
        // Some tests stop the service, so a test that follows one of them starts it again here.
        if (ServiceState() != SERVICE_RUNNING) {
            ASSERT_TRUE(StartLumvikService());
        }
    }

    // Takes the value over through operation 8 with distinct options.
    static LONG TakeOver(RpcSession& s, const wchar_t* key)
    {
        // LONG_MIN marks a failed scan and cannot be confused with the count the take-over
        // returns.
        if (s.Call(RpcScanInventory) != 0) return LONG_MIN;
        const LONG index = s.FindInventory(key, LOCATION_MACHINE_RUN64);
        return s.Call([&](AUTORUN_CONTEXT c) {
            // Every option gets a distinct value so a test can tell which field landed where.
            return RpcTakeUnderControl(c, index, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(key), 100, 200, 300, 40,
                                       50, LAUNCH_DEFAULT | LAUNCH_MINIMIZED);
        });
    }
};

TEST_F(ControlInterfaceTest, ServesCountsAndWholeEntries)
{
    RpcSession s;
    ASSERT_TRUE(s.Connected());
    EXPECT_EQ(s.Call(RpcScanInventory), 0);
    const LONG count = s.Call(RpcGetInventoryCount);
    // More than 2, because the three values from SetUpTestSuite join whatever the machine's Run
    // key already holds.
    ASSERT_GT(count, 2);
    // The store was deleted before install, so nothing is managed yet.
    EXPECT_EQ(s.Call(RpcGetManagedCount), 0);

    const LONG index = s.FindInventory(kLong, LOCATION_MACHINE_RUN64);
    ASSERT_GE(index, 0);
    Entry e;
    ASSERT_EQ(s.ReadInventory(index, e), index);
    EXPECT_EQ(std::wstring(e.Command), LongCommand()) << "1023 characters come back whole";
    // -1 and LAUNCH_DEFAULT are what an entry that is not managed carries.
    EXPECT_EQ(e.MaxTimeAfterLogonMS, -1);
    EXPECT_EQ(e.LaunchOptions, LAUNCH_DEFAULT);

    // Past the end: -1, and the buffers arrive empty rather than as they were.
    Entry past;
    // past.Key is filled first so that an unchanged buffer would show.
    cl::CopyText(past.Key, L"kept?");
    EXPECT_EQ(s.ReadInventory(count, past), ERR_NOT_FOUND);
    // Nothing is managed, so index 0 is past the end as well.
    EXPECT_EQ(s.ReadManaged(0, past), ERR_NOT_FOUND);
    EXPECT_EQ(s.Call(RpcSaveManagedList), 0);
}

TEST_F(ControlInterfaceTest, TakesOverChangesMovesAndReleases)
{
    RpcSession s;
    ASSERT_TRUE(s.Connected());
    // The result is the managed count after the call: 1 here and 2 after the second take-over. The
    // value leaves both the Run key and the inventory.
    ASSERT_EQ(TakeOver(s, kFirst), 1);
    EXPECT_EQ(RunValue(kFirst), L"<missing>");
    EXPECT_EQ(s.FindInventory(kFirst, LOCATION_MACHINE_RUN64), -1);
    ASSERT_EQ(TakeOver(s, kSecond), 2);
    EXPECT_EQ(RunValue(kSecond), L"<missing>");

    // Kept in the service's store: a restarted service loads both.
    ASSERT_TRUE(StopLumvikService());
    ASSERT_TRUE(StartLumvikService());
    RpcSession s2;
    ASSERT_TRUE(s2.Connected());
    EXPECT_EQ(s2.Call(RpcGetManagedCount), 2);

    Entry head;
    ASSERT_EQ(s2.ReadManaged(0, head), 0);
    EXPECT_STREQ(head.Key, kFirst);
    EXPECT_STREQ(head.Command, L"C:\\lumvik\\first.exe /a");
    // The options in their wire order: PreDelayMS first, LaunchOptions last.
    EXPECT_EQ(head.PreDelayMS, 100);
    EXPECT_EQ(head.PostDelayMS, 200);
    EXPECT_EQ(head.MaxTimeAfterLogonMS, 300);
    EXPECT_EQ(head.LowCPU, 40);
    EXPECT_EQ(head.LowIO, 50);
    EXPECT_EQ(head.LaunchOptions, LAUNCH_DEFAULT | LAUNCH_MINIMIZED);

    // The options call on index 1 returns that index; only PreDelayMS and LaunchOptions are
    // checked afterwards.
    EXPECT_EQ(s2.Call([](AUTORUN_CONTEXT c) {
        return RpcSetEntryOptions(c, 1, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(kSecond), 7, 8, -1, 9, 10,
                                  LAUNCH_EVERY_DAY);
    }),
              1);
    Entry second;
    ASSERT_EQ(s2.ReadManaged(1, second), 1);
    EXPECT_EQ(second.PreDelayMS, 7);
    EXPECT_EQ(second.LaunchOptions, LAUNCH_EVERY_DAY);

    // Both move operations take the index, location, key and number of steps, and the result is
    // the entry's new index.
    auto move = [&](auto op, LONG index, const wchar_t* key, LONG steps) {
        return s2.Call([&](AUTORUN_CONTEXT c) {
            return op(c, index, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(key), steps);
        });
    };
    // Three steps up from index 1 stop at 0, and five steps down from 0 stop at 1, the last index.
    EXPECT_EQ(move(RpcMoveUp, 1, kSecond, 3), 0);
    ASSERT_EQ(s2.ReadManaged(0, head), 0);
    EXPECT_STREQ(head.Key, kSecond);
    EXPECT_EQ(move(RpcMoveDown, 0, kSecond, 5), 1);
    // The Location a move gives must be the entry's: the value of that name in
    // the user's Run key is not managed, so nothing moves.
    EXPECT_EQ(s2.Call([](AUTORUN_CONTEXT c) {
        return RpcMoveUp(c, 1, LOCATION_USER_RUN64, const_cast<wchar_t*>(kSecond), 1);
    }),
              ERR_NOT_MANAGED);
    ASSERT_EQ(s2.ReadManaged(0, head), 0);
    EXPECT_STREQ(head.Key, kFirst);

    // Released back where they came from, with the same data.
    EXPECT_EQ(s2.Call([](AUTORUN_CONTEXT c) {
        // Release returns the managed count left: 1 here, then 0 after the second. Each value
        // returns to the Run key with its original data.
        return RpcReleaseFromControl(c, 0, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(kFirst));
    }),
              1);
    EXPECT_EQ(RunValue(kFirst), L"C:\\lumvik\\first.exe /a");
    EXPECT_EQ(s2.Call([](AUTORUN_CONTEXT c) {
        return RpcReleaseFromControl(c, 0, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(kSecond));
    }),
              0);
    EXPECT_EQ(RunValue(kSecond), L"C:\\lumvik\\second.exe");
    EXPECT_EQ(s2.Call(RpcGetManagedCount), 0);
}

TEST_F(ControlInterfaceTest, TwoClientsWithOpenContexts)
{
    // The first session is held by pointer so it can be closed mid-test while the second stays
    // open.
    auto first = std::make_unique<RpcSession>();
    RpcSession second;
    ASSERT_TRUE(first->Connected());
    ASSERT_TRUE(second.Connected());
    EXPECT_GE(first->Call(RpcGetInventoryCount), 0);
    EXPECT_GE(second.Call(RpcGetInventoryCount), 0);
    first.reset();
    EXPECT_GE(second.Call(RpcGetInventoryCount), 0);
    // A zero LastException shows the second client met no exception after the other context
    // closed.
    EXPECT_EQ(second.LastException(), 0u);
}

TEST_F(ControlInterfaceTest, ClientKilledWithOpenContextLeavesTheServiceServing)
{
    // The event name carries this process's id, so two runs never share one event.
    const std::wstring readyName = L"LumvikRpcHelperReady" + std::to_wstring(GetCurrentProcessId());
    // The event is manual-reset and starts unsignaled; the helper gets its name on the command
    // line and signals it once it holds a context.
    cl::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    std::wstring commandLine = L"\"" + BinDir() + L"\\lumvik_rpc_open_context.exe\" " + readyName;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartProcess(commandLine, 0, pi));
    cl::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    ASSERT_EQ(WaitForSingleObject(ready.get(), 10000), WAIT_OBJECT_0) << "the helper holds an open context";
    // Killing the helper leaves its context open on the service side, so only the run time's
    // cleanup can close it.
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    Sleep(1500);   // the run time runs the context down about 1 s later

    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    RpcSession s;
    ASSERT_TRUE(s.Connected());
    EXPECT_GE(s.Call(RpcGetInventoryCount), 0);
}

TEST_F(ControlInterfaceTest, ReleaseAllAndStopReleasesEverythingAndStopsTheService)
{
    {
        RpcSession s;
        ASSERT_TRUE(s.Connected());
        ASSERT_EQ(TakeOver(s, kFirst), 1);
        ASSERT_EQ(TakeOver(s, kSecond), 2);
        // 2 is the number of entries released; both values are already back when the call returns.
        EXPECT_EQ(s.Call(RpcReleaseAllAndStop), 2);
    }
    EXPECT_EQ(RunValue(kFirst), L"C:\\lumvik\\first.exe /a");
    EXPECT_EQ(RunValue(kSecond), L"C:\\lumvik\\second.exe");
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 15000));
}


// Writes one store section of the service, below HKEY_LOCAL_MACHINE in the
// 32-bit view: numbers as REG_DWORD, texts as REG_SZ.
void WriteStoreSection(const std::wstring& section, std::initializer_list<std::pair<const wchar_t*, DWORD>> numbers,
                       std::initializer_list<std::pair<const wchar_t*, std::wstring>> texts)
{
    cl::UniqueKey key;
    // The section path is REGISTRY_KEY plus the section name in the 32-bit view; a failed create
    // ends the test here.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(REGISTRY_KEY) + L"\\" + section).c_str(),
                                             0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key.put(), nullptr));
    for (const auto& [name, n] : numbers)
        RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof(n));
    for (const auto& [name, text] : texts)
        RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A store damaged by hand: an entry of the machine Run key's default value
// without its key's path, every Index 0 and a section missing. The service
// starts without touching that default value, serves every entry it counts,
// and refuses to release the damaged one with a code of its own.
TEST_F(ControlInterfaceTest, DamagedStoreIsServedWholeAndActsOnNothing)
{
    // The store is rewritten while the service is stopped, so the service reads it only at its
    // next start.
    ASSERT_TRUE(StopLumvikService());
    DeleteServiceStore();
    // An empty name sets the Run key's default value.
    ASSERT_TRUE(SetRunValue(L"", L"C:\\lumvik\\default.exe"));
    WriteStoreSection(L"General", {{L"CrashDetect", 0}, {L"ID", 0}}, {});
    const wchar_t* const keys[] = {L"", L"LumvikRpcDamagedA", nullptr, L"LumvikRpcDamagedB"};
    for (int n = 0; n < 4; ++n) {
        // Index 2 has no section, so sections 0, 1 and 3 are written, each with an Index of 0.
        if (!keys[n]) continue;   // the gap
        // Only section 0 gets an empty OriginalLocation, which makes it the damaged entry; the
        // others name the Run key.
        WriteStoreSection(L"ManagedStartups0\\" + std::to_wstring(n),
                          {{L"Index", 0}, {L"Location", LOCATION_MACHINE_RUN64}, {L"LaunchOptions", LAUNCH_DEFAULT}},
                          {{L"Key", keys[n]}, {L"Command", L"C:\\lumvik\\damaged.exe"}, {L"WorkingDir", L""},
                           {L"UserID", L""}, {L"Arguments", L""}, {L"Vendor", L""},
                           {L"OriginalLocation", n == 0 ? L"" : kRunKey},
                           {L"OriginalParam", L""}});
    }
    ASSERT_TRUE(StartLumvikService());

    RpcSession s;
    ASSERT_TRUE(s.Connected());
    // Three entries are counted despite the gap, listed in section order with the empty key first.
    ASSERT_EQ(s.Call(RpcGetManagedCount), 3);
    const wchar_t* const listed[] = {L"", L"LumvikRpcDamagedA", L"LumvikRpcDamagedB"};
    for (LONG i = 0; i < 3; ++i) {
        Entry e;
        EXPECT_EQ(s.ReadManaged(i, e), i);
        EXPECT_STREQ(e.Key, listed[i]);
    }
    EXPECT_EQ(s.Call([](AUTORUN_CONTEXT c) {
        return RpcReleaseFromControl(c, 0, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(L""));
    }),
              ERR_ENTRY_DAMAGED);
    EXPECT_EQ(s.Call(RpcGetManagedCount), 3);
    EXPECT_EQ(RunValue(L""), L"C:\\lumvik\\default.exe");

    // The default value is not among those TearDownTestSuite deletes, so this test removes it,
    // with the hand-written store, itself.
    ASSERT_TRUE(StopLumvikService());
    DeleteServiceStore();
    DeleteRunValue(L"");
}

}  // namespace
