// Client mode against the running service: every operation leaves the local
// copies equal to what the service holds, reports the service's own answer,
// and survives the service going away.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AutoRunData.h"
#include "Definitions.h"
#include "RpcTestClient.h"
#include "ScopedOverride.h"
#include "TestSupport.h"
#include "ServiceHarness.h"
#include "Unique.h"

namespace {

using namespace testsupport;

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kValues[] = {L"LumvikClientA", L"LumvikClientB", L"LumvikClientC"};
// Two services without a display name under two accounts: the same Location
// and Key side by side in the inventory, told apart by name and account.
const wchar_t* const kTwins[] = {L"LumvikClientTwin1", L"LumvikClientTwin2"};
const wchar_t kNoPipe[] = L"\\pipe\\LumvikClientNobodyListens";

// The service goes out of reach: the client binds to a pipe nobody serves.
void LoseTheService() { RpcEndpoint = kNoPipe; }

// While it lives, the service goes out of reach as soon as it has accepted a
// change, before the client reads the lists back.
class ReadBackLost {
    cl::ScopedOverride<const wchar_t*> endpoint_{RpcEndpoint, RpcEndpoint};
    cl::ScopedOverride<AutoRunData::ReadBackHookFn> hook_{AutoRunData::BeforeReadBack, &LoseTheService};
};

void SetRunValue(const wchar_t* name, bool present)
{
    cl::UniqueKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return;
    if (!present) {
        RegDeleteValueW(key.get(), name);
        return;
    }
    const std::wstring data = std::wstring(L"C:\\lumvik\\") + name + L".exe";
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void ExpectSameLists(const AutoRunData::EntryList& local, const std::list<Entry>& service)
{
    ASSERT_EQ(local.size(), service.size());
    auto s = service.begin();
    for (const Entry& l : local) {
        SCOPED_TRACE(::testing::Message() << "Index " << l.Index);
        EXPECT_EQ(l.Index, s->Index);
        EXPECT_EQ(l.Location, s->Location);
        EXPECT_STREQ(l.Key, s->Key);
        EXPECT_STREQ(l.Command, s->Command);
        EXPECT_STREQ(l.WorkingDir, s->WorkingDir);
        EXPECT_STREQ(l.UserID, s->UserID);
        EXPECT_STREQ(l.Arguments, s->Arguments);
        EXPECT_STREQ(l.Vendor, s->Vendor);
        EXPECT_STREQ(l.OriginalLocation, L"");
        EXPECT_EQ(l.PreDelayMS, s->PreDelayMS);
        EXPECT_EQ(l.PostDelayMS, s->PostDelayMS);
        EXPECT_EQ(l.MaxTimeAfterLogonMS, s->MaxTimeAfterLogonMS);
        EXPECT_EQ(l.LowCPU, s->LowCPU);
        EXPECT_EQ(l.LowIO, s->LowIO);
        EXPECT_EQ(l.LaunchOptions, s->LaunchOptions);
        ++s;
    }
}

// The service, the Run values and the twins for the whole program: one
// install, one start, shared by every suite.
class ServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        RemoveService();
        DeleteServiceStore();
        for (const wchar_t* name : kValues) SetRunValue(name, true);
        ASSERT_TRUE(CreateTestService(kTwins[0], nullptr));
        ASSERT_TRUE(CreateTestService(kTwins[1], L"NT AUTHORITY\\LocalService"));
        ASSERT_TRUE(InstallService());
        ASSERT_TRUE(StartLumvikService());
    }
    void TearDown() override
    {
        RemoveService();
        DeleteServiceStore();
        for (const wchar_t* name : kValues) SetRunValue(name, false);
        for (const wchar_t* name : kTwins) DeleteTestService(name);
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

class ClientModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ServiceState() != SERVICE_RUNNING) {
            ASSERT_TRUE(StartLumvikService());
        }
    }

    // Both copies equal to the service's lists, and nothing left bound.
    void ExpectInStep()
    {
        EXPECT_EQ(RpcStringBinding, nullptr);
        EXPECT_EQ(AutoRunDataRpc_Binding, nullptr);
        RpcSession s;
        ASSERT_TRUE(s.Connected());
        ExpectSameLists(data_.GetManagedList(), s.ManagedList());
        ExpectSameLists(data_.GetInventoryList(), s.InventoryList());
    }

    Entry Inventoried(const wchar_t* key)
    {
        for (const Entry& e : data_.GetInventoryList())
            if (e.Location == LOCATION_MACHINE_RUN64 && wcscmp(e.Key, key) == 0) return e;
        return Entry();
    }

    int32_t TakeOver(const wchar_t* key)
    {
        const Entry e = Inventoried(key);
        return data_.TakeUnderControl(e.Index, e.Location, e.Key, 1000, 2000, -1, 0, 0, LAUNCH_DEFAULT);
    }

    void TearDown() override { ReleaseAll(); }

    // Both copies read, and the twins as the inventory copy lists them.
    std::vector<Entry> ReadTwins()
    {
        EXPECT_EQ(data_.ScanInventory(), 0);
        EXPECT_EQ(data_.LoadManagedList(), 0);
        return Twins();
    }
    // The twins as the inventory copy lists them, in its order.
    std::vector<Entry> Twins()
    {
        std::vector<Entry> twins;
        for (const Entry& e : data_.GetInventoryList())
            for (const wchar_t* name : kTwins)
                if (e.Location == LOCATION_SERVICE && _wcsicmp(e.Arguments, name) == 0) twins.push_back(e);
        return twins;
    }
    int32_t TakeOver(const Entry& e)
    {
        return data_.TakeUnderControl(e.Index, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT);
    }
    // The service names of the service's managed list.
    static std::vector<std::wstring> ManagedNames()
    {
        RpcSession s;
        std::vector<std::wstring> names;
        for (const Entry& e : s.ManagedList()) names.push_back(e.Arguments);
        return names;
    }
    // Releases what the service manages (the twins' autostart comes back).
    void ReleaseAll()
    {
        RpcSession s;
        for (const Entry& e : s.ManagedList()) {
            std::wstring key = e.Key;
            EXPECT_GE(s.Call([&](AUTORUN_CONTEXT c) { return RpcReleaseFromControl(c, 0, e.Location, key.data()); }),
                      0);
        }
    }

    AutoRunData data_{false};
};

TEST_F(ClientModeTest, LoadAndScanCopyTheServiceLists)
{
    EXPECT_EQ(data_.LoadManagedList(), 0);
    EXPECT_EQ(data_.ScanInventory(), 0);
    EXPECT_GE(data_.GetInventoryCount(), 3);
    ExpectInStep();
}

TEST_F(ClientModeTest, ChangesKeepTheCopiesInStep)
{
    ASSERT_EQ(data_.ScanInventory(), 0);
    ASSERT_EQ(data_.LoadManagedList(), 0);
    ASSERT_EQ(TakeOver(kValues[0]), 1);
    EXPECT_EQ(Inventoried(kValues[0]).Index, -1);
    ExpectInStep();
    ASSERT_EQ(TakeOver(kValues[1]), 2);
    ASSERT_EQ(TakeOver(kValues[2]), 3);
    ExpectInStep();

    EXPECT_EQ(data_.SetEntryOptions(2, LOCATION_MACHINE_RUN64, kValues[2], 5, 6, 7, 8, 9, LAUNCH_EVERY_DAY), 2);
    ExpectInStep();
    // The entry's real new Index, however far it moved.
    EXPECT_EQ(data_.MoveUp(2, LOCATION_MACHINE_RUN64, kValues[2], 5), 0);
    ExpectInStep();
    EXPECT_EQ(data_.MoveDown(0, LOCATION_MACHINE_RUN64, kValues[2], 1), 1);
    ExpectInStep();

    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_MACHINE_RUN64, kValues[0]), 2);
    EXPECT_GE(Inventoried(kValues[0]).Index, 0) << "listed again after the fresh scan";
    ExpectInStep();
    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_MACHINE_RUN64, kValues[2]), 1);
    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_MACHINE_RUN64, kValues[1]), 0);
    ExpectInStep();
}

TEST_F(ClientModeTest, NegativeAnswersPassThroughAndChangeNothing)
{
    ASSERT_EQ(data_.ScanInventory(), 0);
    ASSERT_EQ(TakeOver(kValues[0]), 1);
    ASSERT_EQ(TakeOver(kValues[1]), 2);
    const auto managed = data_.GetManagedList();
    const int32_t inventory = data_.GetInventoryCount();
    // The service refuses the entry named (a negative delay): its answer
    // comes back as it is, and neither the service nor the copies change.
    const Entry c = Inventoried(kValues[2]);
    EXPECT_EQ(data_.TakeUnderControl(c.Index, c.Location, c.Key, 0, -1000, -1, 0, 0, LAUNCH_DEFAULT),
              ERR_NEGATIVE_DELAY);
    EXPECT_EQ(data_.SetEntryOptions(1, LOCATION_MACHINE_RUN64, kValues[1], -5, 6, 7, 8, 9, 0), ERR_NEGATIVE_DELAY);
    {
        RpcSession s;
        ExpectSameLists(managed, s.ManagedList());
    }
    EXPECT_EQ(data_.GetInventoryCount(), inventory);
    ExpectInStep();

    // Another client releases the head behind this one's back: the service
    // no longer lists it, and releasing it here answers as the service does
    // for an entry it does not hold; the other entry stays, and the copies
    // show what the service holds.
    {
        RpcSession other;
        ASSERT_EQ(other.Call([](AUTORUN_CONTEXT ctx) {
            return RpcReleaseFromControl(ctx, 0, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(kValues[0]));
        }),
                  1);
    }
    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_MACHINE_RUN64, kValues[0]), ERR_NOT_MANAGED);
    EXPECT_EQ(data_.GetManagedCount(), 1);
    ExpectInStep();
    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_MACHINE_RUN64, kValues[1]), 0);
    ExpectInStep();
}

// The service's own refusal of a release crosses the interface as it is, and
// the entry stays managed in both copies.
TEST_F(ClientModeTest, ReleaseWithAFolderInTheWayAnswersTheServicesCode)
{
    wchar_t common[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_STARTUP, TRUE));
    const std::wstring item = std::wstring(common) + L"\\LumvikClientInWay";
    ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(item + L"\\tool.lnk", "inside"));
    ASSERT_EQ(data_.ScanInventory(), 0);
    ASSERT_EQ(data_.LoadManagedList(), 0);
    Entry e;
    for (const Entry& i : data_.GetInventoryList())
        if (i.Location == LOCATION_COMMON_STARTUP && wcscmp(i.Key, L"LumvikClientInWay") == 0) e = i;
    ASSERT_EQ(data_.TakeUnderControl(e.Index, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT), 1);
    ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr));

    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_COMMON_STARTUP, e.Key), ERR_ORIGIN_ITEM_IN_WAY);
    EXPECT_EQ(data_.GetManagedCount(), 1);
    ExpectInStep();

    RemoveDirectoryW(item.c_str());
    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_COMMON_STARTUP, e.Key), 0);
    EXPECT_EQ(ReadFileBytes(item + L"\\tool.lnk"), "inside");
    RemoveTree(item);
}

// A take-over the service can neither complete nor undo (the file is held
// open, the store refuses the undoing save) answers -30 and leaves the entry
// managed in the service: this copy shows it there too, and its release then
// completes.
TEST_F(ClientModeTest, AfterAFailedRollbackTheCopiesShowTheEntryWhereTheServiceHasIt)
{
    wchar_t common[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_STARTUP, TRUE));
    const std::wstring item = std::wstring(common) + L"\\LumvikClientStuck.lnk";
    ASSERT_TRUE(WriteFileBytes(item, "stuck"));
    ASSERT_EQ(data_.ScanInventory(), 0);
    ASSERT_EQ(data_.LoadManagedList(), 0);
    ASSERT_EQ(TakeOver(kValues[0]), 1);
    // The undoing save writes the copy of the store that is current now.
    DWORD id = 0, size = sizeof(id);
    cl::UniqueKey general;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(REGISTRY_KEY) + L"\\General").c_str(), 0,
                            KEY_QUERY_VALUE | KEY_WOW64_32KEY, general.put()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(general.get(), L"ID", nullptr, nullptr, reinterpret_cast<BYTE*>(&id), &size),
              ERROR_SUCCESS);
    const std::wstring section = std::wstring(REGISTRY_KEY) + L"\\ManagedStartups" + std::to_wstring(id) + L"\\0";
    Entry e;
    for (const Entry& i : data_.GetInventoryList())
        if (i.Location == LOCATION_COMMON_STARTUP && wcscmp(i.Key, L"LumvikClientStuck.lnk") == 0) e = i;
    ASSERT_EQ(e.Location, LOCATION_COMMON_STARTUP);

    cl::UniqueFile holder(CreateFileW(item.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(SetKeyWritable(HKEY_LOCAL_MACHINE, section, KEY_WOW64_32KEY, false));
    const int32_t answer = data_.TakeUnderControl(e.Index, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT);
    EXPECT_TRUE(SetKeyWritable(HKEY_LOCAL_MACHINE, section, KEY_WOW64_32KEY, true));
    holder.reset();
    EXPECT_EQ(answer, ERR_ROLLBACK_FAILED);
    EXPECT_EQ(data_.GetManagedCount(), 2);
    ExpectInStep();

    EXPECT_EQ(data_.ReleaseFromControl(1, LOCATION_COMMON_STARTUP, e.Key), 1);
    EXPECT_EQ(ReadFileBytes(item), "stuck");
    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_MACHINE_RUN64, kValues[0]), 0);
    ExpectInStep();
    DeleteFileW(item.c_str());
}

TEST_F(ClientModeTest, ServiceKilledMidSessionAnswers22AndTheNextExchangeBindsAnew)
{
    ASSERT_EQ(data_.ScanInventory(), 0);
    const int32_t shown = data_.GetInventoryCount();
    std::thread killer([] {
        Sleep(300);
        KillService();
    });
    int32_t result = 0;
    const DWORD start = GetTickCount();
    while ((result = data_.ScanInventory()) == 0 && GetTickCount() - start < 20000) {
    }
    killer.join();
    EXPECT_EQ(result, ERR_SERVICE_UNREACHABLE);
    // A read cut short leaves the copy as the last whole one.
    EXPECT_EQ(data_.GetInventoryCount(), shown);
    EXPECT_EQ(RpcStringBinding, nullptr);
    EXPECT_EQ(AutoRunDataRpc_Binding, nullptr);
    EXPECT_EQ(data_.LoadManagedList(), ERR_SERVICE_UNREACHABLE);

    ASSERT_TRUE(StartLumvikService());
    EXPECT_EQ(data_.ScanInventory(), 0);
    EXPECT_EQ(data_.LoadManagedList(), 0);
    ExpectInStep();
}

// The service takes a twin over, and the lists cannot be read back: the
// copies stay as the service last gave them (the twin still unmanaged), and
// no later change names an entry by an Index read before. The service now
// holds the other twin at that Index.
TEST_F(ClientModeTest, AChangeAfterATakeOverNotReadBackNamesTheEntryOfTheCopy)
{
    const std::vector<Entry> twins = ReadTwins();
    ASSERT_EQ(twins.size(), 2u);
    ASSERT_EQ(twins[1].Index, twins[0].Index + 1);
    const int32_t inventory = data_.GetInventoryCount();
    {
        ReadBackLost lost;
        EXPECT_EQ(TakeOver(twins[0]), ERR_SERVICE_UNREACHABLE);
        // Still out of reach: nothing is sent, and the copies stay as shown.
        EXPECT_EQ(TakeOver(twins[1]), ERR_SERVICE_UNREACHABLE);
        EXPECT_EQ(data_.GetManagedCount(), 0);
        EXPECT_EQ(data_.GetInventoryCount(), inventory);
    }
    EXPECT_EQ(ManagedNames(), std::vector<std::wstring>{kTwins[0]}) << "the service took the first twin over";

    // The first twin again, as the copy still shows it: it is managed now,
    // and the second twin, at its Index in the service, is left alone. The
    // answer is the service's own for an entry it does not list.
    EXPECT_EQ(TakeOver(twins[0]), ERR_NOT_FOUND);
    EXPECT_EQ(ManagedNames(), std::vector<std::wstring>{kTwins[0]});
    ExpectInStep();
}

// The service releases a twin, the lists cannot be read back, and another
// client has the service scan: the released twin is listed again just before
// the other one, at the Index the copy shows for that other one.
TEST_F(ClientModeTest, AChangeAfterAReleaseNotReadBackNamesTheEntryOfTheCopy)
{
    const std::vector<Entry> twins = ReadTwins();
    ASSERT_EQ(twins.size(), 2u);
    ASSERT_EQ(TakeOver(twins[0]), 1);
    {
        ReadBackLost lost;
        EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_SERVICE, twins[0].Key), ERR_SERVICE_UNREACHABLE);
    }
    EXPECT_EQ(ManagedNames(), std::vector<std::wstring>{});
    EXPECT_EQ(data_.GetManagedCount(), 1) << "the copy shows the twin managed, as before the release";
    {
        RpcSession other;
        ASSERT_GE(other.Call(RpcScanInventory), 0);
    }

    const std::vector<Entry> shown = Twins();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(_wcsicmp(shown[0].Arguments, kTwins[1]), 0);
    EXPECT_EQ(TakeOver(shown[0]), 1);
    EXPECT_EQ(ManagedNames(), std::vector<std::wstring>{kTwins[1]}) << "the other twin was taken over";
    ExpectInStep();
}

// Another client changes the service's lists behind this copy's back, and
// this copy then changes the first twin as it shows it, by its old Index: the
// change reaches that twin wherever the service now lists it, or, with the
// twin gone, nothing, and the answer is the refusal the service gives for an
// entry it does not hold. The twins share Location and Key: a stale Index
// alone would land on the other one.
enum class Elsewhere { TakeOverAbove, TakeOverFirstTwin, MoveHeadDown, ReleaseHead };
enum class Change { TakeOver, SetOptions, MoveDown, Release };

struct StaleCopyCase {
    const char* name;
    bool twinsManaged;          // both twins taken over, the first at the head
    Elsewhere other;
    Change change;
    int32_t result;
    std::vector<int> managed;   // the service's list afterwards: 0 and 1 the twins, -1 the first Run value
    int changedOptions;         // the twin whose options the change set, -1 for none
};

void PrintTo(const StaleCopyCase& c, std::ostream* os) { *os << c.name; }

const StaleCopyCase kStaleCopies[] = {
    {"TakeOverAfterAnEntryAboveWasTakenOver", false, Elsewhere::TakeOverAbove, Change::TakeOver, 2, {-1, 0}, -1},
    {"TakeOverOfATwinTakenOverMeanwhile", false, Elsewhere::TakeOverFirstTwin, Change::TakeOver, ERR_NOT_FOUND, {0},
     -1},
    {"OptionsAfterTheHeadMovedDown", true, Elsewhere::MoveHeadDown, Change::SetOptions, 1, {1, 0}, 0},
    {"MoveAfterTheHeadMovedDown", true, Elsewhere::MoveHeadDown, Change::MoveDown, 1, {1, 0}, -1},
    {"ReleaseAfterTheHeadMovedDown", true, Elsewhere::MoveHeadDown, Change::Release, 1, {1}, -1},
    {"OptionsAfterTheHeadWasReleased", true, Elsewhere::ReleaseHead, Change::SetOptions, ERR_NOT_FOUND, {1}, -1},
    {"ReleaseAfterTheHeadWasReleased", true, Elsewhere::ReleaseHead, Change::Release, ERR_NOT_MANAGED, {1}, -1},
};

class StaleCopyTest : public ClientModeTest, public ::testing::WithParamInterface<StaleCopyCase> {
protected:
    // The service's managed list as twin numbers (-1 the first Run value).
    static std::vector<int> ManagedIds()
    {
        RpcSession s;
        std::vector<int> ids;
        for (const Entry& e : s.ManagedList()) {
            if (e.Location == LOCATION_SERVICE && _wcsicmp(e.Arguments, kTwins[0]) == 0) ids.push_back(0);
            else if (e.Location == LOCATION_SERVICE && _wcsicmp(e.Arguments, kTwins[1]) == 0) ids.push_back(1);
            else ids.push_back(wcscmp(e.Key, kValues[0]) == 0 ? -1 : -2);
        }
        return ids;
    }
    // The twin whose options are the ones the change sends, -1 when none.
    static int ChangedTwin()
    {
        RpcSession s;
        for (const Entry& e : s.ManagedList())
            for (int t : {0, 1})
                if (e.Location == LOCATION_SERVICE && _wcsicmp(e.Arguments, kTwins[t]) == 0 && e.PreDelayMS == 5)
                    return t;
        return -1;
    }
};

TEST_P(StaleCopyTest, AChangeReachesTheEntryOfTheCopyOrNothing)
{
    const StaleCopyCase& c = GetParam();
    const std::vector<Entry> twins = ReadTwins();
    ASSERT_EQ(twins.size(), 2u);
    ASSERT_EQ(twins[1].Index, twins[0].Index + 1);
    if (c.twinsManaged) {
        ASSERT_EQ(TakeOver(twins[0]), 1);
        ASSERT_EQ(TakeOver(Twins().front()), 2);   // the second, renumbered
    }
    {
        RpcSession other;
        ASSERT_TRUE(other.Connected());
        Entry target;
        for (const Entry& e : c.twinsManaged ? other.ManagedList() : other.InventoryList()) {
            const bool above = e.Location == LOCATION_MACHINE_RUN64 && wcscmp(e.Key, kValues[0]) == 0;
            const bool first = e.Location == LOCATION_SERVICE && _wcsicmp(e.Arguments, kTwins[0]) == 0;
            if (c.twinsManaged ? e.Index == 0 : (c.other == Elsewhere::TakeOverAbove ? above : first)) target = e;
        }
        ASSERT_NE(target.Index, -1);
        ASSERT_GE(other.Call([&](AUTORUN_CONTEXT ctx) {
            switch (c.other) {
            case Elsewhere::MoveHeadDown: return RpcMoveDown(ctx, 0, target.Location, target.Key, 1);
            case Elsewhere::ReleaseHead: return RpcReleaseFromControl(ctx, 0, target.Location, target.Key);
            default:
                return RpcTakeUnderControl(ctx, target.Index, target.Location, target.Key, 0, 0, -1, 0, 0,
                                           LAUNCH_DEFAULT);
            }
        }),
                  0);
    }

    // The first twin as this copy shows it.
    Entry shown;
    for (const Entry& e : c.twinsManaged ? data_.GetManagedList() : data_.GetInventoryList())
        if (e.Location == LOCATION_SERVICE && _wcsicmp(e.Arguments, kTwins[0]) == 0) shown = e;
    ASSERT_NE(shown.Index, -1);
    int32_t result = 0;
    switch (c.change) {
    case Change::TakeOver: result = TakeOver(shown); break;
    case Change::SetOptions:
        result = data_.SetEntryOptions(shown.Index, shown.Location, shown.Key, 5, 6000, 7, 8, 9, LAUNCH_EVERY_DAY);
        break;
    case Change::MoveDown: result = data_.MoveDown(shown.Index, shown.Location, shown.Key, 1); break;
    case Change::Release: result = data_.ReleaseFromControl(shown.Index, shown.Location, shown.Key); break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ManagedIds(), c.managed);
    EXPECT_EQ(ChangedTwin(), c.changedOptions);
    ExpectInStep();
}

INSTANTIATE_TEST_SUITE_P(ClientMode, StaleCopyTest, ::testing::ValuesIn(kStaleCopies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
