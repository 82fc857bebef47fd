// Where a drop puts the entry and where the selection ends, in the real panel
// against the real service: the row the user ended on stays current (the skip
// over a section title does not pull it back), and a dropped entry lands
// before the entry the drop row showed, also when another client changed the
// list since the grid was filled.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "GridPanelFixture.h"
#include "RpcTestClient.h"
#include "ServiceHarness.h"

namespace gridtest {
namespace {

constexpr int kName = 2;

class DropPlaceTest : public GridPanelTest {
protected:
    // The managed entries get delays of 11, 12, ... seconds in list order, so
    // that the editor's Delay tells which entry it shows.
    void PrepareWithDelays(const std::wstring& letters, int managed)
    {
        Prepare(letters, managed);
        testsupport::RpcSession session;
        ASSERT_TRUE(session.Connected());
        int32_t delay = 11000;
        for (Entry e : session.ManagedList()) {
            ASSERT_GE(session.Call([&](AUTORUN_CONTEXT c) {
                return RpcSetEntryOptions(c, e.Index, e.Location, e.Key, e.PreDelayMS, delay, e.MaxTimeAfterLogonMS,
                                          e.LowCPU, e.LowIO, e.LaunchOptions);
            }),
                      0);
            delay += 1000;
        }
    }

    // After the last input: past the deferred skip of a title (due 50 ms
    // after it was queued, fired by a 100 ms timer).
    void SettleDeferred() const
    {
        Settle();
        Sleep(400);
        Settle();
    }


    void ExpectCurrent(int row, const std::wstring& delay, int rows) const
    {
        EXPECT_EQ(ShownCurrentRow(rows), row);
        EXPECT_EQ(EditorDelay(), delay) << "the editor shows another entry than row " << row;
    }
};

TEST_F(DropPlaceTest, TheDropRowStaysCurrentWhenThePressedRowBecameATitle)
{
    // A and B managed (rows 2, 3), the unmanaged title in row 4, C first below it.
    PrepareWithDelays(L"ABCDE", 2);
    const int rowC = InventoryRow(L'C', 2);
    ASSERT_EQ(rowC, 5) << "the test's entries are not first in the inventory";
    StartPanel();

    // C dropped on B: C takes row 3; the pressed row 5 is now the unmanaged title.
    panel.Drag(CellPoint(kName, rowC).x, CellPoint(kName, rowC).y, CellPoint(kName, 3).x, CellPoint(kName, 3).y);
    ASSERT_TRUE(OrderBecomes(L"ACB"));
    SettleDeferred();
    ExpectCurrent(3, L"2", 9);   // C, with the default delay of 2 s
    paneltest::KeepScreenshot(panel.Window(), L"main-after-drop");

    // The last managed entry (B, row 4) dropped on row 7 is released; its
    // row 4 is now the unmanaged title, and row 7 an unmanaged entry.
    Sleep(600);   // no double click with the press before
    panel.Drag(CellPoint(kName, 4, 30).x, CellPoint(kName, 4).y, CellPoint(kName, 7).x, CellPoint(kName, 7).y);
    ASSERT_TRUE(OrderBecomes(L"AC"));
    SettleDeferred();
    ExpectCurrent(7, L"", 9);
}

TEST_F(DropPlaceTest, QuickKeysAcrossATitleEndOnTheRowTheUserReached)
{
    // A, B, C managed (rows 2 to 4), the unmanaged title in row 5.
    PrepareWithDelays(L"ABCDE", 3);
    StartPanel();
    const struct {
        const char* name;
        int from;
        WORD key;
        int to;
        const wchar_t* delay;
    } cases[] = {
        {"up from the first unmanaged row to B", 6, VK_UP, 3, L"12"},
        {"down from C to the second unmanaged row", 4, VK_DOWN, 7, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.Click(CellPoint(kName, c.from, c.from * 3).x, CellPoint(kName, c.from).y);
        SettleDeferred();
        // Three presses sent at once, as a held key repeats: all of them
        // arrive before the timer fires the skip that the title queued.
        for (int i = 0; i < 3; ++i) testsupport::KeyPress(c.key);
        SettleDeferred();
        ExpectCurrent(c.to, c.delay, 9);
    }
}

TEST_F(DropPlaceTest, ADroppedEntryStandsBeforeTheEntryOfItsRowWhateverAnotherClientChanged)
{
    // A, B, C managed (rows 2 to 4), D and E unmanaged.
    Prepare(L"ABCDE", 3);
    const int rowD = InventoryRow(L'D', 3);
    ASSERT_GT(rowD, 5);
    StartPanel();

    // Another client releases A; the panel's grid still shows A, B, C.
    // D dropped on C's row stands right before C.
    ReleaseElsewhere(L'A');
    panel.Drag(CellPoint(kName, rowD).x, CellPoint(kName, rowD).y, CellPoint(kName, 4).x, CellPoint(kName, 4).y);
    ASSERT_TRUE(OrderBecomes(L"BDC"));
    // The grid now shows what the service holds; the dropped D is current
    // (row 3, with the take-over's default delay), not C in the drop row.
    SettleDeferred();
    ExpectCurrent(3, L"2", 9);

    // The entry of the drop row is gone meanwhile: the dropped one goes to the end.
    ReleaseElsewhere(L'D');
    // The panel's grid: B, D, C in rows 2 to 4, the title in row 5, and E
    // where D was (the panel has not scanned since it started).
    const int rowE = rowD;
    Sleep(600);
    panel.Drag(CellPoint(kName, rowE, 30).x, CellPoint(kName, rowE).y, CellPoint(kName, 3).x, CellPoint(kName, 3).y);
    ASSERT_TRUE(OrderBecomes(L"BCE"));
}

// A drag within the managed section after another client changed the list:
// the dragged entry takes the place that the drop row's entry holds in the
// service's list (right before it when it moves up, right after it when it
// moves down); where either entry is gone, nothing moves.
struct ChangedUnderTheGrid {
    const char* name;
    const wchar_t* letters;   // all managed, in this order, when the panel starts
    wchar_t changed;          // the entry the other client changes
    int32_t moveDown;         // 0: released; else moved down that many places
    int from;                 // drag from this row of the panel's grid
    int to;                   // to this one
    const wchar_t* order;     // the service's list afterwards
};

const ChangedUnderTheGrid kChangedUnderTheGrid[] = {
    {"ReleasedBetweenMovingUp", L"ABCDE", L'C', 0, 5, 3, L"ADBE"},
    {"ReleasedBetweenMovingDown", L"ABCDEF", L'D', 0, 3, 6, L"ACEBF"},
    {"DropEntryMovedDown", L"ABCDE", L'B', 2, 6, 3, L"ACDEB"},
    {"DropEntryReleased", L"ABCDE", L'D', 0, 3, 5, L"ABCE"},
    {"DraggedEntryReleased", L"ABCDE", L'E', 0, 6, 3, L"ABCD"},
};

void PrintTo(const ChangedUnderTheGrid& c, std::ostream* os) { *os << c.name; }

class MoveAfterAnotherClient : public DropPlaceTest, public ::testing::WithParamInterface<ChangedUnderTheGrid> {
protected:
    static void MoveDownElsewhere(wchar_t letter, int32_t steps)
    {
        const Entry e = Managed(ValueName(letter));
        ASSERT_GE(e.Index, 0);
        testsupport::RpcSession other;
        ASSERT_TRUE(other.Connected());
        std::wstring key = e.Key;
        ASSERT_GE(other.Call([&](AUTORUN_CONTEXT c) { return RpcMoveDown(c, e.Index, e.Location, key.data(), steps); }),
                  0);
    }
};

TEST_P(MoveAfterAnotherClient, TheDraggedEntryTakesThePlaceOfTheDropRowsEntry)
{
    const ChangedUnderTheGrid& c = GetParam();
    const std::wstring letters = c.letters;
    PrepareWithDelays(letters, static_cast<int>(letters.size()));
    StartPanel();
    if (c.moveDown == 0) {
        ReleaseElsewhere(c.changed);
    } else {
        MoveDownElsewhere(c.changed, c.moveDown);
    }
    // The panel's grid still shows the letters in order from row 2 on.
    panel.Drag(CellPoint(kName, c.from).x, CellPoint(kName, c.from).y, CellPoint(kName, c.to).x,
               CellPoint(kName, c.to).y);
    Settle();
    Sleep(300);
    EXPECT_TRUE(OrderBecomes(c.order));
    // Where the dragged entry is still managed, its row is current and the
    // editor shows it (delays 11, 12, ... s in the first order).
    const wchar_t dragged = letters[c.from - 2];
    const size_t place = std::wstring(c.order).find(dragged);
    if (place != std::wstring::npos) {
        SettleDeferred();
        ExpectCurrent(static_cast<int>(place) + 2, std::to_wstring(11 + letters.find(dragged)), 12);
    }
}

TEST_F(DropPlaceTest, AMoveWhileTheServiceIsStoppedLeavesTheGridAsItWas)
{
    Prepare(L"ABC", 3);
    StartPanel();
    ASSERT_TRUE(testsupport::StopLumvikService());
    panel.Drag(CellPoint(kName, 4).x, CellPoint(kName, 4).y, CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    Settle();
    ASSERT_TRUE(testsupport::StartLumvikService());
    EXPECT_TRUE(OrderBecomes(L"ABC"));

    // The grid still shows A, B, C: the same drag now moves C to the top.
    Sleep(600);
    panel.Drag(CellPoint(kName, 4, 30).x, CellPoint(kName, 4).y, CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    EXPECT_TRUE(OrderBecomes(L"CAB"));
}

// Two services without a display name under one account: only their service
// names tell them apart. The second is dropped on A's row after another
// client took B over, so the service has it at another Index: the take-over
// is refused, tried again under the entry's new Index, and placed; all of
// that reaches the dropped service, not its twin.
TEST_F(DropPlaceTest, ADroppedServiceIsToldFromAnotherOfTheSameNameAndAccount)
{
    MakeTwinServices();
    Prepare(L"AB", 1);
    const int row1 = InventoryRowWhere(IsService(kTwinServices[0]), 1);
    const int row2 = InventoryRowWhere(IsService(kTwinServices[1]), 1);
    ASSERT_GT(row1, 3);
    ASSERT_EQ(row2, row1 + 1) << "the twins are not side by side";
    StartPanel();

    {
        testsupport::RpcSession other;
        ASSERT_TRUE(other.Connected());
        std::wstring key = ValueName(L'B');
        const LONG index = other.FindInventory(key.c_str(), LOCATION_MACHINE_RUN64);
        ASSERT_GE(other.Call([&](AUTORUN_CONTEXT c) {
            return RpcTakeUnderControl(c, index, LOCATION_MACHINE_RUN64, key.data(), 0, 3000, -1, 0, 0, LAUNCH_DEFAULT);
        }),
                  2);
    }
    panel.Drag(CellPoint(kName, row2).x, CellPoint(kName, row2).y, CellPoint(kName, 2).x, CellPoint(kName, 2).y);
    std::vector<Entry> managed;
    // Taken over at the end, then moved to the top.
    EXPECT_TRUE(paneltest::WaitUntil(
        [&] { return (managed = ManagedList()).size() == 3 && managed[0].Location == LOCATION_SERVICE; }, 5000, 50));
    ASSERT_EQ(managed.size(), 3u);
    EXPECT_EQ(std::wstring(managed[0].Arguments), kTwinServices[1]) << "the first managed entry is not the dropped service";
    EXPECT_EQ(managed[1].Key, ValueName(L'A'));
    EXPECT_EQ(managed[2].Key, ValueName(L'B'));
    EXPECT_GT(InventoryRowWhere(IsService(kTwinServices[0]), 3), 0) << "the other service was taken over";
}

INSTANTIATE_TEST_SUITE_P(DropPlace, MoveAfterAnotherClient, ::testing::ValuesIn(kChangedUnderTheGrid),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gridtest
