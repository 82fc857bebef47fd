// Moving entries in the real panel with mouse and keyboard input, checked
// in the service's lists and in the Run values afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "GridPanelFixture.h"
#include "ServiceHarness.h"
#include "TestInput.h"

namespace gridtest {
namespace {

constexpr int kActive = 1;
constexpr int kName = 2;

bool Inactive(const std::wstring& key) { return (Managed(key).LaunchOptions & LAUNCH_INACTIVE) != 0; }

TEST_F(GridPanelTest, ClickOnTheActiveCellSwitchesThatEntryAndNothingElseDoes)
{
    Prepare(L"ABC", 3);
    StartPanel();
    panel.Click(CellPoint(kActive, 3).x, CellPoint(kActive, 3).y);
    EXPECT_TRUE(paneltest::WaitUntil([] { return Inactive(ValueName(L'B')); }, 5000, 50));

    // Elsewhere in a row, and selection changes by keyboard with the cursor
    // resting on an Active cell, switch nothing.
    panel.Click(CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    panel.MoveTo(CellPoint(kActive, 4).x, CellPoint(kActive, 4).y);
    panel.Key(VK_DOWN);
    panel.Key(VK_DOWN);
    panel.Key(VK_UP);
    Settle();
    EXPECT_FALSE(Inactive(ValueName(L'A')));
    EXPECT_TRUE(Inactive(ValueName(L'B')));
    EXPECT_FALSE(Inactive(ValueName(L'C')));

    // Away from the last click's spot, so that it is no double click.
    panel.Click(CellPoint(kActive, 3, 8).x, CellPoint(kActive, 3, 8).y);
    EXPECT_TRUE(paneltest::WaitUntil([] { return !Inactive(ValueName(L'B')); }, 5000, 50));
    EXPECT_TRUE(OrderBecomes(L"ABC"));
}

TEST_F(GridPanelTest, DoubleClickTakesOverWithTheDefaultsAndReleasesBackByteForByte)
{
    Prepare(L"AB", 1);
    const std::wstring dataA = ValueData(L'A');   // what A's origin held before it was taken over
    const std::string bytesA(reinterpret_cast<const char*>(dataA.c_str()), (dataA.size() + 1) * sizeof(wchar_t));
    const int rowB = InventoryRow(L'B', 1);
    ASSERT_GT(rowB, 3);
    StartPanel();

    panel.DoubleClick(CellPoint(kName, rowB).x, CellPoint(kName, rowB).y);
    ASSERT_TRUE(OrderBecomes(L"AB"));
    const Entry b = Managed(ValueName(L'B'));
    EXPECT_EQ(b.PreDelayMS, 0);
    EXPECT_EQ(b.PostDelayMS, 2000);
    EXPECT_EQ(b.MaxTimeAfterLogonMS, -1);
    EXPECT_EQ(b.LowCPU, 30);
    EXPECT_EQ(b.LowIO, 30);
    EXPECT_EQ(b.LaunchOptions, LAUNCH_DEFAULT);
    DWORD type = 0;
    std::string bytes;
    EXPECT_FALSE(ReadRunValue(L'B', type, bytes));

    panel.DoubleClick(CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    ASSERT_TRUE(OrderBecomes(L"B"));
    ASSERT_TRUE(ReadRunValue(L'A', type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, bytesA);

    // In the Active cell a double click is two clicks: B stays, switched
    // off and on again.
    panel.DoubleClick(CellPoint(kActive, 2).x, CellPoint(kActive, 2).y);
    Settle();
    Sleep(300);
    EXPECT_TRUE(OrderBecomes(L"B"));
    EXPECT_FALSE(Inactive(ValueName(L'B')));
}

TEST_F(GridPanelTest, DraggingReordersAndMovesThePressedEntryWhateverTheButtonOrSpeed)
{
    Prepare(L"ABCDE", 5);
    StartPanel();
    // Dropped on an Active cell: the drop never switches an entry.
    panel.Drag(CellPoint(kActive, 5).x, CellPoint(kActive, 5).y, CellPoint(kActive, 2).x, CellPoint(kActive, 2).y);
    ASSERT_TRUE(OrderBecomes(L"DABCE"));
    panel.Drag(CellPoint(kName, 2).x, CellPoint(kName, 2).y, CellPoint(kName, 5).x, CellPoint(kName, 5).y);
    ASSERT_TRUE(OrderBecomes(L"ABCDE"));
    for (wchar_t l : std::wstring(L"ABCDE")) EXPECT_FALSE(Inactive(ValueName(l))) << char(l);

    // One fast move of two rows: the pressed entry moves, not a neighbour.
    // (Presses land away from the last one's spot: two there would be a
    // double click.)
    Press(CellPoint(kName, 2, 40));
    MoveMouse(CellPoint(kName, 4, 40));
    ReleaseButton(CellPoint(kName, 4, 40));
    ASSERT_TRUE(OrderBecomes(L"BCADE"));

    // The right button drags too.
    Press(CellPoint(kName, 6), true);
    MoveMouse(CellPoint(kName, 4));
    MoveMouse(CellPoint(kName, 2));
    ReleaseButton(CellPoint(kName, 2), true);
    ASSERT_TRUE(OrderBecomes(L"EBCAD"));
}

TEST_F(GridPanelTest, DroppedInventoryEntryTakesThePlaceOfItsRowAndAManagedOneDroppedBelowIsReleased)
{
    Prepare(L"ABCDE", 3);
    StartPanel();
    const int rowD = InventoryRow(L'D', 3);
    panel.Drag(CellPoint(kName, rowD).x, CellPoint(kName, rowD).y, CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    ASSERT_TRUE(OrderBecomes(L"DABC"));
    DWORD type = 0;
    std::string bytes;
    EXPECT_FALSE(ReadRunValue(L'D', type, bytes));

    // D back into the unmanaged section: released.
    const int unmanagedTitle = 2 + 4;
    panel.Drag(CellPoint(kName, 2).x, CellPoint(kName, 2).y, CellPoint(kName, unmanagedTitle + 1).x,
               CellPoint(kName, unmanagedTitle + 1).y);
    ASSERT_TRUE(OrderBecomes(L"ABC"));
    EXPECT_TRUE(ReadRunValue(L'D', type, bytes));

    const int rowE = InventoryRow(L'E', 3);
    panel.Drag(CellPoint(kName, rowE).x, CellPoint(kName, rowE).y, CellPoint(kName, 4).x, CellPoint(kName, 4).y);
    ASSERT_TRUE(OrderBecomes(L"ABEC"));
}

TEST_F(GridPanelTest, EscapeOrTheLossOfTheMouseCancelsTheDrag)
{
    Prepare(L"ABC", 3);
    StartPanel();
    Press(CellPoint(kName, 2));
    MoveMouse(CellPoint(kName, 3));
    MoveMouse(CellPoint(kName, 4));
    panel.Key(VK_ESCAPE);
    ReleaseButton(CellPoint(kName, 4));

    Press(CellPoint(kName, 2, 40));   // away from the first press: no double click
    MoveMouse(CellPoint(kName, 3));
    MoveMouse(CellPoint(kName, 4));
    PostMessageW(Grid(), WM_CANCELMODE, 0, 0);   // as when another window takes the mouse
    Settle();
    ReleaseButton(CellPoint(kName, 4));
    Settle();
    Sleep(300);
    EXPECT_TRUE(OrderBecomes(L"ABC"));

    // The same drag, not cancelled, moves the entry.
    panel.Drag(CellPoint(kName, 2, -40).x, CellPoint(kName, 2).y, CellPoint(kName, 4).x, CellPoint(kName, 4).y);
    EXPECT_TRUE(OrderBecomes(L"BCA"));
}

TEST_F(GridPanelTest, ATakeOverRightAfterAServiceRestartSucceedsAtTheFirstTry)
{
    Prepare(L"AB", 1);
    // Read before the restart: a scan asked for by the test would spare the
    // restarted service the one the panel has to bring about.
    const int rowB = InventoryRow(L'B', 1);
    ASSERT_GT(rowB, 3);
    StartPanel();
    ASSERT_TRUE(testsupport::StopLumvikService());
    ASSERT_TRUE(testsupport::StartLumvikService());

    panel.DoubleClick(CellPoint(kName, rowB).x, CellPoint(kName, rowB).y);
    EXPECT_TRUE(OrderBecomes(L"AB"));
    DWORD type = 0;
    std::string bytes;
    EXPECT_FALSE(ReadRunValue(L'B', type, bytes));
}

TEST_F(GridPanelTest, AMoveRefusedAfterAnotherClientsChangeShowsWhatTheServiceHolds)
{
    Prepare(L"ABC", 3);
    StartPanel();
    ReleaseElsewhere(L'A');   // while the panel still shows it
    ASSERT_TRUE(OrderBecomes(L"BC"));

    // C, shown in row 4, dragged to the top: the service no longer has it there.
    panel.Drag(CellPoint(kName, 4).x, CellPoint(kName, 4).y, CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    Settle();
    EXPECT_TRUE(OrderBecomes(L"BC"));
    // The panel shows what the service holds now: C in row 3.
    panel.Drag(CellPoint(kName, 3, 40).x, CellPoint(kName, 3).y, CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    EXPECT_TRUE(OrderBecomes(L"CB"));
}

// Clicks given while the panel waits for the service were aimed at the rows
// the screen showed then: once a change has moved the rows, they act on
// nothing, and a click given after the grid is redrawn acts as ever.

// Every letter's Run value is in its Run key exactly when the letter is not
// managed: nothing was taken over or released but what the order names.
void ExpectRunValuesOf(const std::wstring& letters, const std::wstring& managed)
{
    for (wchar_t l : letters) {
        DWORD type = 0;
        std::string bytes;
        EXPECT_EQ(ReadRunValue(l, type, bytes), managed.find(l) == std::wstring::npos) << char(l);
    }
}

// The order stays as it is for a while: long enough for a change that a
// queued click might still make.
::testing::AssertionResult OrderStays(const std::wstring& letters)
{
    ::testing::AssertionResult reached = OrderBecomes(letters);
    if (!reached) return reached;
    std::vector<std::wstring> want;
    for (wchar_t l : letters) want.push_back(ValueName(l));
    std::vector<std::wstring> have;
    if (!paneltest::WaitUntil([&] { return (have = ManagedKeys()) != want; }, 3000, 100))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "then managed:";
    for (const auto& k : have) failure << " " << std::string(k.begin(), k.end());
    return failure;
}

// The window of the panel that holds the mouse, if any: after a press whose
// release was dropped, none may.
HWND PanelCapture(const paneltest::Panel& panel)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(panel.Window(), nullptr), &info)) return nullptr;
    return info.hwndCapture;
}

struct QueuedDoubleClickCase {
    const char* name;
    const wchar_t* letters;
    int managed;             // the first letters are under control, in this order
    wchar_t clicked;         // the entry whose row gets two double clicks at once
    const wchar_t* order;    // the managed list after them
    const wchar_t* next;     // after one more double click on that row, given later
};

const QueuedDoubleClickCase kQueuedDoubleClicks[] = {
    // A released: B moves up into its row.
    {"Release", L"ABC", 3, L'A', L"BC", L"C"},
    // C taken over: one managed row more above and C gone from the
    // inventory, so C's row shows B, the entry before it.
    {"TakeOver", L"ABCD", 1, L'C', L"AC", L"ACB"},
};

void PrintTo(const QueuedDoubleClickCase& c, std::ostream* os) { *os << c.name; }

class QueuedDoubleClicks : public GridPanelTest, public ::testing::WithParamInterface<QueuedDoubleClickCase> {};

TEST_P(QueuedDoubleClicks, OnlyTheFirstActsAndADoubleClickAfterTheRedrawActsOnTheNewRow)
{
    const QueuedDoubleClickCase& c = GetParam();
    Prepare(c.letters, c.managed);
    const int place = static_cast<int>(std::wstring(c.letters).find(c.clicked));
    const int row = place < c.managed ? 2 + place : InventoryRow(c.clicked, c.managed);
    ASSERT_GT(row, 1);
    StartPanel();

    const POINT p = CellPoint(kName, row);
    testsupport::MouseClicksAtOnce(panel.ToScreen(p.x, p.y), 4);
    EXPECT_TRUE(OrderStays(c.order));
    ExpectRunValuesOf(c.letters, c.order);
    EXPECT_EQ(PanelCapture(panel), nullptr);
    const std::string name(c.name);
    paneltest::KeepScreenshot(panel.Window(), L"main-after-queued-double-clicks-" + std::wstring(name.begin(), name.end()));

    panel.DoubleClick(p.x, p.y);
    EXPECT_TRUE(OrderBecomes(c.next));
    ExpectRunValuesOf(c.letters, c.next);
}

INSTANTIATE_TEST_SUITE_P(GridMoves, QueuedDoubleClicks, ::testing::ValuesIn(kQueuedDoubleClicks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridPanelTest, ADoubleClickGivenDuringADropActsOnNothing)
{
    Prepare(L"ABC", 3);
    StartPanel();
    // C dragged to the top; the double click on the drop row follows the
    // release at once, while the move is under way.
    Press(CellPoint(kName, 4));
    MoveMouse(CellPoint(kName, 3));
    MoveMouse(CellPoint(kName, 2));
    const POINT drop = panel.ToScreen(CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    testsupport::MouseUp(drop);
    testsupport::MouseClicksAtOnce(drop, 2);
    EXPECT_TRUE(OrderStays(L"CAB"));
    ExpectRunValuesOf(L"ABC", L"CAB");
    EXPECT_EQ(PanelCapture(panel), nullptr);

    // Later, the same double click releases C, which the row now shows.
    Sleep(600);
    panel.DoubleClick(CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    EXPECT_TRUE(OrderBecomes(L"AB"));
}

}  // namespace
}  // namespace gridtest
