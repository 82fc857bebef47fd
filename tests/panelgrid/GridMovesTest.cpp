// Moving entries in the real panel with mouse and keyboard input, checked
// in the service's lists and in the Run values afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "GridPanelFixture.h"
#include "ServiceHarness.h"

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

}  // namespace
}  // namespace gridtest
