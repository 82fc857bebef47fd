// Clicks and keys in the real panel after another client of the control
// interface changed the service's lists: each acts on the entry the user
// sees, or on nothing. Two users each have a Run value "NoteApp Updater",
// sorted next to each other; a change that reached the wrong one shows in
// that user's Run value or record, read back after every action.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "GridPanelFixture.h"
#include "RpcTestClient.h"
#include "TestSupport.h"
#include "Unique.h"

namespace gridtest {
namespace {

constexpr int kActive = 1;
constexpr int kName = 2;
const wchar_t kTwinName[] = L"NoteApp Updater";
// Among the first user's Run values, sorted before the twins.
const wchar_t kAboveName[] = L"LumvikGrid Above";
// The second user's hive, made by the test under HKEY_USERS.
const wchar_t kSecondUser[] = L"S-1-5-21-0-0-0-1077";
const wchar_t kRunPath[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr int32_t kOtherClientsDelay = 7000;

std::wstring UserSid(int user) { return user == 0 ? testsupport::CurrentUserSid() : kSecondUser; }
std::wstring TwinData(int user) { return L"\"C:\\NoteApp\\updater.exe\" /user" + std::to_wstring(user + 1); }

cl::UniqueKey OpenUserRun(const std::wstring& sid, REGSAM access)
{
    cl::UniqueKey key;
    RegCreateKeyExW(HKEY_USERS, (sid + kRunPath).c_str(), 0, nullptr, 0, access | KEY_WOW64_64KEY, nullptr, key.put(),
                    nullptr);
    return key;
}

void SetUserRun(const std::wstring& sid, const std::wstring& name, const std::wstring& data)
{
    RegSetValueExW(OpenUserRun(sid, KEY_SET_VALUE).get(), name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * 2));
}

// A user's Run value, type and bytes, or "absent".
std::string UserRunState(const std::wstring& sid, const std::wstring& name)
{
    BYTE data[2048];
    DWORD size = sizeof(data), type = 0;
    if (RegQueryValueExW(OpenUserRun(sid, KEY_QUERY_VALUE).get(), name.c_str(), nullptr, &type, data, &size) !=
        ERROR_SUCCESS)
        return "absent";
    return std::to_string(type) + ":" + std::string(reinterpret_cast<const char*>(data), size);
}

std::function<bool(const Entry&)> IsTwinOf(const std::wstring& sid)
{
    return [sid](const Entry& e) {
        return e.Location == LOCATION_USER_RUN64 && std::wstring(kTwinName) == e.Key &&
               _wcsicmp(e.UserID, sid.c_str()) == 0;
    };
}

// The managed entry that match accepts (Index -1 when none does).
Entry ManagedWhere(const std::function<bool(const Entry&)>& match)
{
    for (const Entry& e : ManagedList())
        if (match(e)) return e;
    return Entry();
}

// What the service manages, as "user 1", "user 2" for the twins and Keys otherwise.
std::vector<std::wstring> ManagedNames()
{
    std::vector<std::wstring> names;
    for (const Entry& e : ManagedList()) {
        if (IsTwinOf(UserSid(0))(e)) names.push_back(L"user 1");
        else if (IsTwinOf(UserSid(1))(e)) names.push_back(L"user 2");
        else names.push_back(e.Key);
    }
    return names;
}

// Another client (the test) takes the inventory entry that match accepts
// under control, with a delay of its own.
void TakeOverElsewhere(const std::function<bool(const Entry&)>& match)
{
    testsupport::RpcSession other;
    ASSERT_TRUE(other.Connected());
    const std::list<Entry> inventory = other.InventoryList();
    const auto e = std::find_if(inventory.begin(), inventory.end(), match);
    ASSERT_NE(e, inventory.end());
    std::wstring key = e->Key;
    ASSERT_GE(other.Call([&](AUTORUN_CONTEXT c) {
        return RpcTakeUnderControl(c, e->Index, e->Location, key.data(), 0, kOtherClientsDelay, -1, 0, 0,
                                   LAUNCH_DEFAULT);
    }),
              1);
}

class OtherClientTest : public GridPanelTest {
protected:
    void TearDown() override
    {
        GridPanelTest::TearDown();
        Prepare(L"", 0);   // everything released: the Run values are back
        for (int user : {0, 1}) RegDeleteValueW(OpenUserRun(UserSid(user), KEY_SET_VALUE).get(), kTwinName);
        RegDeleteValueW(OpenUserRun(UserSid(0), KEY_SET_VALUE).get(), kAboveName);
        testsupport::DeleteKeyTree(HKEY_USERS, kSecondUser);
    }

    // The twins and the first user's entry above them as Run values, none
    // managed, and the service's inventory scanned.
    void MakeTwins()
    {
        Prepare(L"", 0);
        SetUserRun(UserSid(0), kAboveName, L"C:\\lumvik grid\\above.exe");
        for (int user : {0, 1}) {
            SetUserRun(UserSid(user), kTwinName, TwinData(user));
            original_[user] = UserRunState(UserSid(user), kTwinName);
        }
        testsupport::RpcSession session;
        ASSERT_TRUE(session.Connected());
        session.Call(RpcScanInventory);
        std::vector<Entry> twins;
        for (const Entry& e : session.InventoryList())
            if (IsTwinOf(UserSid(0))(e) || IsTwinOf(UserSid(1))(e)) twins.push_back(e);
        ASSERT_EQ(twins.size(), 2u) << "the second user's hive is not scanned";
        ASSERT_EQ(twins[1].Index, twins[0].Index + 1);
        first_ = IsTwinOf(UserSid(0))(twins[0]) ? 0 : 1;
    }

    // Takes both twins under control, the first user's at the head (delay 3
    // s), the second's after it (5 s).
    void ManageTwins()
    {
        testsupport::RpcSession session;
        ASSERT_TRUE(session.Connected());
        for (int user : {0, 1}) {
            const std::list<Entry> inventory = session.InventoryList();
            const auto e = std::find_if(inventory.begin(), inventory.end(), IsTwinOf(UserSid(user)));
            ASSERT_NE(e, inventory.end());
            std::wstring key = e->Key;
            ASSERT_EQ(session.Call([&](AUTORUN_CONTEXT c) {
                return RpcTakeUnderControl(c, e->Index, e->Location, key.data(), 0, 3000 + 2000 * user, -1, 0, 0,
                                           LAUNCH_DEFAULT);
            }),
                      user + 1);
        }
    }

    std::string original_[2];   // the twins' Run values as made
    int first_ = 0;             // the user whose twin the inventory lists first
};

// ---- take-over by double click ---------------------------------------------

struct TakeOverCase {
    const char* name;
    bool firstTwinElsewhere;   // the other client takes the first twin itself, else the entry above it
};

void PrintTo(const TakeOverCase& c, std::ostream* os) { *os << c.name; }

const TakeOverCase kTakeOvers[] = {
    {"AfterAnEntryAboveWasTakenOver", false},
    // Gone from the inventory: nothing is taken over, and the panel shows it managed.
    {"OfAnEntryTakenOverMeanwhile", true},
};

class TakeOverAfterOtherClient : public OtherClientTest, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(TakeOverAfterOtherClient, TakesOverTheEntryShownOrNothing)
{
    const TakeOverCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeTwins());
    const int first = first_, second = 1 - first_;
    const int row = InventoryRowWhere(IsTwinOf(UserSid(first)), 0);
    ASSERT_GT(row, 3);
    StartPanel();

    const std::function<bool(const Entry&)> above = [](const Entry& e) { return std::wstring(kAboveName) == e.Key; };
    ASSERT_NO_FATAL_FAILURE(TakeOverElsewhere(c.firstTwinElsewhere ? IsTwinOf(UserSid(first)) : above));
    panel.DoubleClick(CellPoint(kName, row).x, CellPoint(kName, row).y);
    Settle();
    Sleep(300);
    Settle();

    const std::wstring firstName = first == 0 ? L"user 1" : L"user 2";
    const std::vector<std::wstring> managed =
        c.firstTwinElsewhere ? std::vector<std::wstring>{firstName} : std::vector<std::wstring>{kAboveName, firstName};
    EXPECT_EQ(ManagedNames(), managed);
    EXPECT_EQ(UserRunState(UserSid(first), kTwinName), "absent");
    EXPECT_EQ(UserRunState(UserSid(second), kTwinName), original_[second]) << "the other user's twin was taken over";
    EXPECT_EQ(ManagedWhere(IsTwinOf(UserSid(second))).Index, -1);
    if (c.firstTwinElsewhere) {
        // The panel read the lists again: the twin is shown managed, with
        // the other client's delay.
        ClickCell(kName, 2);
        EXPECT_EQ(EditorDelay(), std::to_wstring(kOtherClientsDelay / 1000));
    }
}

INSTANTIATE_TEST_SUITE_P(OtherClient, TakeOverAfterOtherClient, ::testing::ValuesIn(kTakeOvers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- changes to a managed twin -----------------------------------------------

enum class Elsewhere { HeadMovedDown, HeadReleased };
enum class Action { DigitInDelay, ActiveCell, DoubleClick, DropIntoUnmanaged };

struct ManagedCase {
    const char* name;
    Elsewhere other;
    Action action;
};

void PrintTo(const ManagedCase& c, std::ostream* os) { *os << c.name; }

const ManagedCase kManagedCases[] = {
    {"DigitAfterTheHeadMovedDown", Elsewhere::HeadMovedDown, Action::DigitInDelay},
    {"ActiveCellAfterTheHeadMovedDown", Elsewhere::HeadMovedDown, Action::ActiveCell},
    {"DoubleClickAfterTheHeadMovedDown", Elsewhere::HeadMovedDown, Action::DoubleClick},
    {"DropAfterTheHeadMovedDown", Elsewhere::HeadMovedDown, Action::DropIntoUnmanaged},
    // The entry the user sees is gone: nothing is sent, and the panel shows
    // what the service holds.
    {"DigitAfterTheHeadWasReleased", Elsewhere::HeadReleased, Action::DigitInDelay},
    {"ActiveCellAfterTheHeadWasReleased", Elsewhere::HeadReleased, Action::ActiveCell},
    {"DoubleClickAfterTheHeadWasReleased", Elsewhere::HeadReleased, Action::DoubleClick},
    {"DropAfterTheHeadWasReleased", Elsewhere::HeadReleased, Action::DropIntoUnmanaged},
};

class ManagedAfterOtherClient : public OtherClientTest, public ::testing::WithParamInterface<ManagedCase> {};

TEST_P(ManagedAfterOtherClient, ChangesTheEntryShownOrNothing)
{
    const ManagedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeTwins());
    ASSERT_NO_FATAL_FAILURE(ManageTwins());
    StartPanel();
    ClickCell(kName, 2);   // the first user's twin
    ASSERT_EQ(EditorDelay(), L"3");
    const Entry secondBefore = ManagedWhere(IsTwinOf(UserSid(1)));
    ASSERT_EQ(secondBefore.Index, 1);

    {
        testsupport::RpcSession other;
        ASSERT_TRUE(other.Connected());
        std::wstring key = kTwinName;
        ASSERT_GE(other.Call([&](AUTORUN_CONTEXT ctx) {
            return c.other == Elsewhere::HeadMovedDown
                       ? RpcMoveDown(ctx, 0, LOCATION_USER_RUN64, key.data(), 1)
                       : RpcReleaseFromControl(ctx, 0, LOCATION_USER_RUN64, key.data());
        }),
                  0);
    }
    switch (c.action) {
    case Action::DigitInDelay:
        ClickDelayEdit();
        panel.Key(VK_END);
        panel.Type(L"9");
        break;
    case Action::ActiveCell: ClickCell(kActive, 2); break;
    case Action::DoubleClick: panel.DoubleClick(CellPoint(kName, 2).x, CellPoint(kName, 2).y); break;
    case Action::DropIntoUnmanaged:
        panel.Drag(CellPoint(kName, 2, 30).x, CellPoint(kName, 2).y, CellPoint(kName, 5).x, CellPoint(kName, 5).y);
        break;
    }
    Settle();
    Sleep(300);
    Settle();

    // The second user's twin: as it was, still managed.
    const Entry second = ManagedWhere(IsTwinOf(UserSid(1)));
    EXPECT_NE(second.Index, -1) << "the second user's twin was released";
    EXPECT_EQ(SixOf(second), SixOf(secondBefore)) << "the second user's twin was changed";
    EXPECT_EQ(UserRunState(UserSid(1), kTwinName), "absent");

    // The first user's twin: changed as the action says, or released by the other client.
    const Entry first = ManagedWhere(IsTwinOf(UserSid(0)));
    const bool released = c.other == Elsewhere::HeadReleased || c.action == Action::DoubleClick ||
                          c.action == Action::DropIntoUnmanaged;
    EXPECT_EQ(first.Index == -1, released);
    EXPECT_EQ(UserRunState(UserSid(0), kTwinName), released ? original_[0] : "absent");
    if (c.other == Elsewhere::HeadMovedDown && c.action == Action::DigitInDelay) {
        EXPECT_EQ(first.PostDelayMS, 39000);
        paneltest::KeepScreenshot(panel.Window(), L"main-twin-delay-after-move-elsewhere");
    }
    if (c.other == Elsewhere::HeadMovedDown && c.action == Action::ActiveCell) {
        EXPECT_EQ(first.LaunchOptions, LAUNCH_DEFAULT | LAUNCH_INACTIVE);
    }
    if (c.other == Elsewhere::HeadReleased) {
        // The panel read the lists again: the second user's twin heads them.
        ClickCell(kName, 2, 30);
        EXPECT_EQ(EditorDelay(), L"5");
    }
}

INSTANTIATE_TEST_SUITE_P(OtherClient, ManagedAfterOtherClient, ::testing::ValuesIn(kManagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what a release reads back ------------------------------------------------

// B is taken over by another client while the panel shows it unmanaged; the
// panel then releases A: B shows in the managed section (its delay in the
// editor), not in neither.
TEST_F(OtherClientTest, AfterAReleaseAnEntryTakenOverMeanwhileShowsManaged)
{
    Prepare(L"AB", 1);
    StartPanel();
    ASSERT_NO_FATAL_FAILURE(TakeOverElsewhere([](const Entry& e) { return ValueName(L'B') == e.Key; }));
    panel.DoubleClick(CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    ASSERT_TRUE(OrderBecomes(L"B"));
    Settle();
    Sleep(300);
    ClickCell(kName, 2, 30);
    EXPECT_EQ(EditorDelay(), std::to_wstring(kOtherClientsDelay / 1000)) << "B is shown in neither section";
}

}  // namespace
}  // namespace gridtest
