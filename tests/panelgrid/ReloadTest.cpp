// The real panel when its lists and the service's part ways: the service
// stopped under it, or another client changing the entry being edited. What
// the user does afterwards is read back from the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "GridPanelFixture.h"
#include "RpcTestClient.h"
#include "ServiceHarness.h"

namespace gridtest {
namespace {

constexpr int kActive = 1;
constexpr int kName = 2;

// Gives a managed entry of ours these options, through a client of the test's own.
void SetOptions(wchar_t letter, const Six& o)
{
    AutoRunData data(false);
    data.LoadManagedList();
    const Entry e = Managed(ValueName(letter));
    ASSERT_GE(data.SetEntryOptions(e.Index, e.Location, e.Key, o[0], o[1], o[2], o[3], o[4], o[5]), 0);
}

class ReloadTest : public GridPanelTest {
protected:
    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(GetWindowThreadProcessId(panel.Window(), nullptr), &info);
        return info.hwndFocus;
    }
    // The grid as the screen shows it, once two looks a moment apart agree
    // (icons arrive from the loader's thread).
    std::vector<COLORREF> GridPixels() const
    {
        std::vector<COLORREF> last;
        for (int i = 0; i < 20; ++i) {
            Settle();
            std::vector<COLORREF> now = paneltest::CaptureClient(Grid()).pixels;
            if (now == last) break;
            last = std::move(now);
            Sleep(200);
        }
        return last;
    }
};

TEST_F(ReloadTest, ChangesTriedWhileTheServiceIsStoppedLeaveTheListsShownAndWorkOnceItIsBack)
{
    Prepare(L"ABC", 1);
    const int rowB = InventoryRow(L'B', 1);
    ASSERT_GT(rowB, 3);
    StartPanel();
    ClickCell(kName, 2);   // A, as it will be at the end
    const std::vector<COLORREF> before = GridPixels();
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(testsupport::StopLumvikService());
    ClickCell(kActive, 2);   // switch A off
    ClickDelayEdit();
    panel.Key(VK_END);
    panel.Type(L"7");
    Settle();
    const POINT b = CellPoint(kName, rowB);
    panel.DoubleClick(b.x, b.y);   // take B over
    Settle();
    Sleep(600);
    ClickCell(kName, 2, 30);
    const std::vector<COLORREF> after = GridPixels();
    size_t differing = before.size() == after.size() ? 0 : before.size();
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) differing += before[i] != after[i];
    EXPECT_EQ(differing, 0u) << "the grid shows other rows than before the service stopped";
    paneltest::KeepScreenshot(panel.Window(), L"main-while-service-stopped");

    ASSERT_TRUE(testsupport::StartLumvikService());
    panel.DoubleClick(b.x, b.y);
    std::vector<std::wstring> keys;
    EXPECT_TRUE(paneltest::WaitUntil([&] { return (keys = ManagedKeys()).size() == 2; }, 5000, 50));
    EXPECT_EQ(keys, (std::vector<std::wstring>{ValueName(L'A'), ValueName(L'B')}));
    // Nothing tried while it was stopped reached the service later.
    EXPECT_EQ(SixOf(Managed(ValueName(L'A'))), (Six{0, 3000, -1, 0, 0, LAUNCH_DEFAULT}));
    Settle();
    Sleep(300);
    paneltest::KeepScreenshot(panel.Window(), L"main-after-service-restart");
}

// Two services of the same (empty) display name and account, the first one
// managed. A double click on the second is refused (the service counts it as
// managed already) and the panel reads the lists again: the selection stays
// on the second's row and the editor stays inactive, rather than turning to
// the first, so a digit typed next changes nothing.
TEST_F(ReloadTest, TheSecondOfTwoServicesOfTheSameNameAndAccountStaysSelectedAfterAReload)
{
    MakeTwinServices();
    Prepare(L"", 0);
    {
        testsupport::RpcSession session;
        ASSERT_TRUE(session.Connected());
        session.Call(RpcScanInventory);
        const std::list<Entry> inventory = session.InventoryList();
        const auto first = std::find_if(inventory.begin(), inventory.end(), IsService(kTwinServices[0]));
        ASSERT_NE(first, inventory.end());
        std::wstring key = first->Key;
        ASSERT_EQ(session.Call([&](AUTORUN_CONTEXT c) {
            return RpcTakeUnderControl(c, first->Index, LOCATION_SERVICE, key.data(), 0, 3000, -1, 0, 0,
                                       LAUNCH_DEFAULT);
        }),
                  1);
    }
    const int row = InventoryRowWhere(IsService(kTwinServices[1]), 1);
    ASSERT_GT(row, 3);
    StartPanel();
    const POINT second = CellPoint(kName, row);
    panel.DoubleClick(second.x, second.y);
    Settle();
    Sleep(600);
    Settle();

    EXPECT_EQ(ShownCurrentRow(row + 2), row);
    EXPECT_EQ(EditorDelay(), L"") << "the editor shows the first twin";
    paneltest::KeepScreenshot(panel.Window(), L"main-second-twin-selected");
    ClickDelayEdit();
    panel.Key(VK_END);
    panel.Type(L"4");
    Settle();
    Sleep(300);
    const std::vector<Entry> managed = ManagedList();
    ASSERT_EQ(managed.size(), 1u);
    EXPECT_TRUE(IsService(kTwinServices[0])(managed[0]));
    EXPECT_EQ(SixOf(managed[0]), (Six{0, 3000, -1, 0, 0, LAUNCH_DEFAULT})) << "the digit reached the first twin";
}

struct EditedElsewhere {
    const char* name;
    int managed;            // of "ABC", taken over in that order
    bool originDeleted;     // A's Run value goes too: A is in neither list after the reload
    wchar_t followed;       // the entry the editor shows after the reload (0: none, inactive)
    int current;            // the row drawn as current after the reload (-1: none)
};

void PrintTo(const EditedElsewhere& c, std::ostream* os) { *os << c.name; }

const EditedElsewhere kEditedElsewhere[] = {
    // A, released, is first below the unmanaged title: its row stays current.
    {"EditedEntryReleased", 2, false, 0, 4},
    {"EditedEntryGoneFromBothLists", 2, true, 0, -1},
    // The editor edits B, and A above it is released: B moves up a row.
    {"EditedEntryMovedUp", 3, false, L'B', 2},
};

class EditedElsewhereTest : public ReloadTest, public ::testing::WithParamInterface<EditedElsewhere> {};

TEST_P(EditedElsewhereTest, KeysTypedAfterAnotherClientsChangeReachOnlyTheEntryTheEditorWasFilledFor)
{
    const EditedElsewhere& c = GetParam();
    const std::wstring letters = std::wstring(L"ABC").substr(0, static_cast<size_t>(c.managed));
    Prepare(letters, c.managed);
    // Limits of 100 show "Disabled": sent back from the editor they would be 0.
    const Six optionsB{0, 5000, 0, 30, 100, LAUNCH_DEFAULT};
    const Six optionsC{0, 7000, 120000, 20, 100, LAUNCH_DEFAULT | LAUNCH_PRIORITY_HIGH};
    SetOptions(L'B', optionsB);
    if (c.managed > 2) SetOptions(L'C', optionsC);
    StartPanel();
    const int edited = c.followed ? 3 : 2;   // B below A, or A itself
    ClickCell(kName, edited);
    ClickDelayEdit();
    ASSERT_TRUE(paneltest::WaitUntil([&] { return Focus() == DelayEdit(); }, 2000));

    ReleaseElsewhere(L'A');
    if (c.originDeleted) DeleteRunValue(L'A');
    panel.Key(VK_END);
    panel.Type(L"3");   // the service holds another entry at that Index now
    Settle();
    Sleep(300);
    Settle();
    // The row drawn as current is the edited entry's wherever it went; with
    // the entry gone, none is (the old row 2 shows B now).
    EXPECT_EQ(ShownCurrentRow(9), c.current);
    if (c.current == -1) paneltest::KeepScreenshot(panel.Window(), L"main-edited-entry-gone");
    panel.Key(VK_END);
    panel.Type(L"4");
    Settle();
    Sleep(300);

    EXPECT_EQ(Managed(ValueName(L'A')).Index, -1) << "A was taken over again";
    if (c.followed) {
        EXPECT_TRUE(IsWindowEnabled(DelayEdit()));
        EXPECT_EQ(Focus(), DelayEdit());
        // B's delay was 5 s: the "3" and the "4" went to B, wherever the
        // service lists it, and nothing else did.
        EXPECT_EQ(Managed(ValueName(L'B')).PostDelayMS, 534000);
        EXPECT_EQ(SixOf(Managed(ValueName(L'C'))), optionsC);
    } else {
        EXPECT_FALSE(IsWindowEnabled(DelayEdit()));
        EXPECT_EQ(Focus(), Grid());
        EXPECT_EQ(SixOf(Managed(ValueName(L'B'))), optionsB);
    }
}

INSTANTIATE_TEST_SUITE_P(Reload, EditedElsewhereTest, ::testing::ValuesIn(kEditedElsewhere),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys in one of the editor's edits after another client moved A, the first
// managed entry, below B, the entry being edited: the change they make finds
// B where the service now lists it, and the editor is shown anew.
struct TypedAfterMove {
    const char* name;
    bool maxDelay;            // the Max. Delay edit, else Delay
    int32_t seconds;          // B's value in that edit at the start
    std::vector<WORD> keys;   // the user's keys in the edit
    std::wstring typed;       // the edit's text after them
    size_t caret;             // and where they leave the caret
    int32_t elsewhere;        // seconds the other client gives B along with the move (-1: none)
};

void PrintTo(const TypedAfterMove& c, std::ostream* os) { *os << c.name; }

const TypedAfterMove kTypedAfterMove[] = {
    {"DelayEmptiedFromTheEnd", false, 2, {VK_END, VK_BACK}, L"", 0, -1},
    {"MaxDelayShortenedFromTheEnd", true, 12, {VK_END, VK_BACK}, L"1", 1, -1},
    // The other client stored what the user typed: the reload shows the
    // same text, and the caret stays in its middle, where the user left it.
    {"SameTextInTheMiddle", false, 123, {VK_HOME, VK_RIGHT, VK_DELETE}, L"13", 1, 13},
};

class TypedAfterMoveTest : public ReloadTest, public ::testing::WithParamInterface<TypedAfterMove> {
protected:
    static std::wstring TextOf(HWND edit)
    {
        wchar_t text[64] = {};
        SendMessageTimeoutW(edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
        return text;
    }
    // The caret's place; SIZE_MAX when a selection or no answer.
    static size_t CaretOf(HWND edit)
    {
        DWORD_PTR sel = 0;
        if (!SendMessageTimeoutW(edit, EM_GETSEL, 0, 0, SMTO_NORMAL, 5000, &sel)) return SIZE_MAX;
        return LOWORD(sel) == HIWORD(sel) ? LOWORD(sel) : SIZE_MAX;
    }
};

TEST_P(TypedAfterMoveTest, TheNextDigitLandsAtTheEndOfARewrittenEditOrWhereTheUserLeftTheCaret)
{
    const TypedAfterMove& c = GetParam();
    Prepare(L"ABC", 3);
    const Six optionsA{0, 3000, -1, 0, 0, LAUNCH_DEFAULT};   // as taken over
    Six optionsB{0, 5000, -1, 30, 0, LAUNCH_DEFAULT};
    const size_t field = c.maxDelay ? 2 : 1;
    optionsB[field] = c.seconds * 1000;
    SetOptions(L'B', optionsB);
    StartPanel();
    ClickCell(kName, 3);   // B
    const HWND edit = c.maxDelay ? MaxDelayEdit() : DelayEdit();
    ClickEdit(edit);
    ASSERT_TRUE(paneltest::WaitUntil([&] { return Focus() == edit; }, 2000));
    ASSERT_EQ(TextOf(edit), std::to_wstring(c.seconds));

    {
        testsupport::RpcSession other;
        ASSERT_TRUE(other.Connected());
        std::wstring keyA = ValueName(L'A');
        ASSERT_GE(other.Call([&](AUTORUN_CONTEXT ctx) {
            return RpcMoveDown(ctx, 0, LOCATION_MACHINE_RUN64, keyA.data(), 1);
        }),
                  0);
        if (c.elsewhere >= 0) {
            Six o = optionsB;
            o[field] = c.elsewhere * 1000;
            std::wstring keyB = ValueName(L'B');
            ASSERT_GE(other.Call([&](AUTORUN_CONTEXT ctx) {
                return RpcSetEntryOptions(ctx, 0, LOCATION_MACHINE_RUN64, keyB.data(), o[0], o[1], o[2], o[3], o[4],
                                          o[5]);
            }),
                      0);
        }
    }
    for (WORD key : c.keys) panel.Key(key);
    Settle();
    Sleep(300);
    Settle();
    ASSERT_EQ(Focus(), edit);
    const std::wstring shown = TextOf(edit);
    const size_t caret = shown == c.typed ? c.caret : shown.size();
    EXPECT_EQ(CaretOf(edit), caret) << "the edit shows \"" << std::string(shown.begin(), shown.end()) << "\"";
    panel.Type(L"9");
    Settle();

    std::wstring want = shown;
    want.insert(caret, L"9");
    Six wantB = optionsB;
    wantB[field] = std::stoi(want) * 1000;
    Six seen{};
    paneltest::WaitUntil([&] { return (seen = SixOf(Managed(ValueName(L'B')))) == wantB; }, 5000, 50);
    EXPECT_EQ(seen[field], wantB[field]) << "the digit went elsewhere than after \""
                                         << std::string(want.begin(), want.begin() + static_cast<long>(caret)) << "\"";
    EXPECT_EQ(seen, wantB);
    EXPECT_EQ(SixOf(Managed(ValueName(L'A'))), optionsA);
    EXPECT_EQ(SixOf(Managed(ValueName(L'C'))), optionsA);
    EXPECT_TRUE(OrderBecomes(L"BAC"));
}

INSTANTIATE_TEST_SUITE_P(Reload, TypedAfterMoveTest, ::testing::ValuesIn(kTypedAfterMove),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gridtest
