// The grid control on a window of its own: mapping the mouse to cells,
// selection, clicks, the drag threshold and its end, column resizing, the
// keyboard, the wheel, painting and the cursor. Mouse messages are sent to
// the grid as Windows would deliver them; one test goes through SendInput.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Grid.h"
#include "TestSupport.h"

namespace {

const wchar_t kHostClass[] = L"LumvikGridTestHost";

class Host : public wl::Window {
public:
    Host()
    {
        RegisterClass(kHostClass, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
        Create(kHostClass, 0, L"grid test", WS_POPUP | WS_VISIBLE, 50, 50, 420, 260, nullptr);
    }
};

LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Five columns of 50 pixels, rows of 20 (+1 grid line): row r >= 1 starts at
// y = 21 * (r - TopRow + 1); column c at x = 51 * c.
class GridTest : public ::testing::Test {
protected:
    // One host window for the suite: hiding a top-level window waits about
    // 2 s for a window manager that Xvfb does not have.
    static void SetUpTestSuite() { host = new Host; }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    void SetUp() override
    {
        grid.Create(host->Handle(), 0, 0, 300, 200);
        for (int c = 0; c < 5; ++c) grid.SetColWidth(c, 50);
        grid.SetRowCount(20);
        grid.SelectCell = [this](int col, int row) {
            selects.push_back({col, row, grid.Row()});
            return row != refuseRow;
        };
        grid.Click = [this](int col, int row) { clicks.push_back({col, row}); };
        grid.DblClick = [this](int col, int row) { dblClicks.push_back({col, row}); };
        grid.StartDrag = [this](int x, int y) {
            starts.push_back({x, y});
            return true;
        };
        grid.DragOver = [this](int x, int y) {
            overs.push_back({x, y});
            return true;
        };
        grid.EndDrag = [this](int x, int y, bool dropped) { ends.push_back({x, y, dropped ? 1 : 0}); };
        SetFocus(grid.Handle());
    }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return SendMessageW(grid.Handle(), message, wParam, lParam);
    }
    // Centre of a visible cell.
    POINT At(int col, int row)
    {
        const RECT r = grid.CellRect(col, row);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Press(POINT p, UINT message = WM_LBUTTONDOWN) { Send(message, MK_LBUTTON, Point(p.x, p.y)); }
    void Move(POINT p) { Send(WM_MOUSEMOVE, MK_LBUTTON, Point(p.x, p.y)); }
    void Release(POINT p, UINT message = WM_LBUTTONUP) { Send(message, 0, Point(p.x, p.y)); }

    static Host* host;
    wl::Grid grid;
    int refuseRow = -1;
    struct Select { int col, row, oldRow; };
    std::vector<Select> selects;
    std::vector<std::pair<int, int>> clicks, dblClicks, starts, overs;
    struct End { int x, y, dropped; };
    std::vector<End> ends;
};

Host* GridTest::host = nullptr;

TEST_F(GridTest, MapsPointsToCellsBelowTheFixedHeaderAsScrolled)
{
    struct Case { int x, y, col, row; };
    const Case before[] = {
        {5, 5, 0, 0},       // the header
        {5, 20, 0, 0},      // the grid line below the header belongs to it
        {5, 21, 0, 1},      // first row below the header
        {60, 50, 1, 2},
        {254, 30, 4, 1},    // last column, its grid line included
        {256, 30, -1, -1},  // right of the last column
        {-1, 30, -1, -1},
    };
    for (const Case& c : before) {
        int col = 0, row = 0;
        grid.MouseToCell(c.x, c.y, col, row);
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    }
    grid.SetTopRow(5);
    int col = 0, row = 0;
    grid.MouseToCell(5, 5, col, row);
    EXPECT_EQ(row, 0);   // the header stays on top
    grid.MouseToCell(5, 21, col, row);
    EXPECT_EQ(row, 5);
    grid.SetRowCount(7);   // fewer rows: the top row comes back into range
    EXPECT_LE(grid.TopRow(), grid.MaxTopRow());
    grid.MouseToCell(5, 21 * 8, col, row);
    EXPECT_EQ(row, -1);   // below the last row
}

TEST_F(GridTest, PressSelectsThroughTheHookAndOnlyPressAndReleaseInOneCellClick)
{
    Press(At(2, 3));
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].row, 3);
    EXPECT_EQ(selects[0].oldRow, 1);   // the hook sees the row being left
    EXPECT_EQ(grid.Row(), 3);
    Release(At(2, 3));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], std::make_pair(2, 3));

    Press(At(2, 4));
    Release(At(3, 4));   // released in another cell: no click
    EXPECT_EQ(clicks.size(), 1u);

    Press(At(1, 5), WM_RBUTTONDOWN);   // another button neither selects nor clicks
    Release(At(1, 5), WM_RBUTTONUP);
    EXPECT_EQ(grid.Row(), 4);
    EXPECT_EQ(clicks.size(), 1u);

    refuseRow = 6;
    Press(At(1, 6));
    Release(At(1, 6));
    EXPECT_EQ(grid.Row(), 4);   // refused by the hook

    Send(WM_KEYDOWN, VK_DOWN, 0);   // keyboard and program selection never click
    grid.SetRow(9);
    EXPECT_EQ(grid.Row(), 9);
    EXPECT_EQ(clicks.size(), 2u);   // the refused press still clicked its cell
    EXPECT_EQ(clicks[1], std::make_pair(1, 6));
}

TEST_F(GridTest, DoubleClickReportsTheCellAndItsReleaseClicksOnce)
{
    Press(At(1, 2));
    Release(At(1, 2));
    Press(At(1, 2), WM_LBUTTONDBLCLK);
    Release(At(1, 2));
    ASSERT_EQ(dblClicks.size(), 1u);
    EXPECT_EQ(dblClicks[0], std::make_pair(1, 2));
    EXPECT_EQ(clicks.size(), 2u);   // like two clicks
    Move({At(1, 2).x, At(1, 2).y + 40});
    EXPECT_TRUE(starts.empty());   // the second press of a double click does not drag
}

TEST_F(GridTest, DragBeginsAtTheThresholdWithThePressPositionAndDropsAtTheReleaseMessage)
{
    const POINT p = At(1, 2);
    Press(p);
    Move({p.x + 4, p.y});
    EXPECT_TRUE(starts.empty());
    Move({p.x, p.y + 30});   // one fast move, several rows away
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], std::make_pair(static_cast<int>(p.x), static_cast<int>(p.y)));
    ASSERT_FALSE(overs.empty());
    EXPECT_EQ(overs.back(), std::make_pair(static_cast<int>(p.x), static_cast<int>(p.y + 30)));
    EXPECT_TRUE(grid.Dragging());
    EXPECT_EQ(GetCapture(), grid.Handle());
    Release({p.x + 1, p.y + 63});
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].x, p.x + 1);
    EXPECT_EQ(ends[0].y, p.y + 63);
    EXPECT_EQ(ends[0].dropped, 1);
    EXPECT_TRUE(clicks.empty());   // a drag is no click
    EXPECT_FALSE(grid.Dragging());
    EXPECT_NE(GetCapture(), grid.Handle());
}

TEST_F(GridTest, EscapeOrLossOfCaptureCancelsTheDrag)
{
    const POINT p = At(0, 3);
    Press(p);
    Move({p.x, p.y + 10});
    ASSERT_TRUE(grid.Dragging());
    Send(WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].dropped, 0);
    Release(p);
    EXPECT_EQ(ends.size(), 1u);   // the later release neither drops nor clicks
    EXPECT_TRUE(clicks.empty());

    Press(p, WM_RBUTTONDOWN);   // any button drags
    Move({p.x + 10, p.y});
    ASSERT_TRUE(grid.Dragging());
    SetCapture(host->Handle());
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].dropped, 0);
    EXPECT_FALSE(grid.Dragging());
    ReleaseCapture();
}

TEST_F(GridTest, CancelledPressClicksNothingAndACancelledDragDropsNothing)
{
    const POINT p = At(1, 2);
    Press(p, WM_LBUTTONDBLCLK);
    ASSERT_EQ(GetCapture(), grid.Handle());
    grid.CancelPress();
    EXPECT_EQ(GetCapture(), nullptr);
    Release(p);
    EXPECT_TRUE(clicks.empty());

    Press(At(1, 3));
    Move(At(1, 6));
    ASSERT_TRUE(grid.Dragging());
    grid.CancelPress();
    EXPECT_FALSE(grid.Dragging());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].dropped, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(GridTest, RefusedDragStartLeavesNoDragBehind)
{
    grid.StartDrag = [](int, int) { return false; };
    const POINT p = At(1, 2);
    Press(p);
    Move({p.x, p.y + 25});
    EXPECT_FALSE(grid.Dragging());
    Move({p.x, p.y + 50});
    Release({p.x, p.y + 50});
    EXPECT_TRUE(overs.empty());
    EXPECT_TRUE(ends.empty());
}

TEST_F(GridTest, HeaderBorderResizesItsColumnAndReportsTheRelease)
{
    int ups = 0;
    grid.MouseUp = [&](wl::Grid::Button, int, int) { ++ups; };
    Press({50, 8});   // right border of column 0
    Move({80, 8});
    Release({80, 8});
    EXPECT_EQ(grid.ColWidth(0), 80);
    EXPECT_EQ(ups, 1);
    EXPECT_TRUE(selects.empty());
    EXPECT_TRUE(starts.empty());
    Press({20, 8});   // inside the header: neither selects nor resizes
    Release({20, 8});
    EXPECT_EQ(grid.ColWidth(0), 80);
    EXPECT_TRUE(selects.empty());
}

TEST_F(GridTest, KeyboardMovesTheRowWithinRangeAndScrollsItIntoView)
{
    int topChanges = 0;
    grid.TopRowChanged = [&] { ++topChanges; };
    const int visible = grid.VisibleRowCount();
    ASSERT_GE(visible, 3);
    Send(WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(grid.Row(), 1);   // never onto the header
    Send(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(grid.Row(), 2);
    Send(WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(grid.Row(), 19);
    EXPECT_EQ(grid.TopRow(), 20 - visible);
    EXPECT_GE(topChanges, 1);
    Send(WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(grid.Row(), 19 - visible);
    Send(WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.TopRow(), 1);
    for (const auto& s : selects) EXPECT_GE(s.row, 1);
}

TEST_F(GridTest, WheelScrollsTheViewWithinRange)
{
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), Point(60, 60));
    EXPECT_EQ(grid.TopRow(), 4);
    EXPECT_EQ(grid.Row(), 1);   // the selection stays
    for (int i = 0; i < 10; ++i) Send(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), Point(60, 60));
    EXPECT_EQ(grid.TopRow(), grid.MaxTopRow());
    for (int i = 0; i < 10; ++i) Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), Point(60, 60));
    EXPECT_EQ(grid.TopRow(), 1);
}

TEST_F(GridTest, PaintsEveryVisibleCellThroughTheHookThenTheOverlay)
{
    std::vector<std::pair<int, int>> drawn;
    bool overlayLast = false;
    grid.DrawCell = [&](HDC dc, int col, int row, const RECT& rect, wl::Grid::CellState state) {
        drawn.push_back({col, row});
        overlayLast = false;
        if (row == 2 && state.selected) {
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            FillRect(dc, &rect, red);
            DeleteObject(red);
        }
    };
    grid.PaintOver = [&](HDC) { overlayLast = true; };
    grid.SetRow(2);
    grid.SetTopRow(2);
    drawn.clear();
    RedrawWindow(grid.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(overlayLast);
    // Header row plus the rows from the top row that reach into the window.
    RECT client{};
    GetClientRect(grid.Handle(), &client);
    const int rows = 1 + (client.bottom - 21 + 20) / 21;
    EXPECT_EQ(static_cast<int>(drawn.size()), rows * 5);
    EXPECT_EQ(drawn[0], std::make_pair(0, 0));
    EXPECT_EQ(drawn[5], std::make_pair(0, 2));
    HDC dc = GetDC(grid.Handle());
    const RECT cell = grid.CellRect(1, 2);
    const COLORREF pixel = GetPixel(dc, cell.left + 3, cell.top + 3);
    const COLORREF line = GetPixel(dc, cell.right, cell.top + 3);
    ReleaseDC(grid.Handle(), dc);
    EXPECT_EQ(pixel, RGB(255, 0, 0));
    EXPECT_EQ(line, GetSysColor(COLOR_3DFACE));
}

TEST_F(GridTest, ShowsTheFocusAroundTheCurrentRowWhileFocused)
{
    grid.DrawCell = [](HDC dc, int, int, const RECT& rect, wl::Grid::CellState) {
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    };
    grid.SetRow(3);
    // Dark pixels on the top edge of the current row, which the cells paint white.
    auto darkOnEdge = [&] {
        RedrawWindow(grid.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const RECT row = grid.CellRect(0, 3);
        HDC dc = GetDC(grid.Handle());
        int dark = 0;
        for (int x = 0; x < 5 * 51 - 1; ++x) dark += GetPixel(dc, x, row.top) == RGB(0, 0, 0);
        ReleaseDC(grid.Handle(), dc);
        return dark;
    };
    SetFocus(grid.Handle());
    EXPECT_GT(darkOnEdge(), 50) << "no focus rectangle";
    SetFocus(host->Handle());
    EXPECT_EQ(darkOnEdge(), 0);
}

TEST_F(GridTest, CursorIsChosenPerWindowFromTheCellOrTheBorder)
{
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    grid.CellCursor = [&](int col, int) { return col == 2 ? hand : nullptr; };
    auto cursorAt = [&](POINT p) {
        ClientToScreen(grid.Handle(), &p);
        SetCursorPos(p.x, p.y);
        Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(grid.Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    EXPECT_EQ(cursorAt(At(2, 3)), hand);
    EXPECT_EQ(cursorAt(At(1, 3)), LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(cursorAt({101, 8}), LoadCursorW(nullptr, IDC_SIZEWE));
}

TEST_F(GridTest, QueuedMouseInputBeforeATimeIsDroppedAndKeysAndLaterClicksStay)
{
    SetForegroundWindow(host->Handle());
    SetFocus(grid.Handle());
    Pump();
    POINT early = At(1, 2);
    POINT late = At(1, 4);
    ClientToScreen(grid.Handle(), &early);
    ClientToScreen(grid.Handle(), &late);
    testsupport::MouseClick(early);
    testsupport::KeyPress(VK_DOWN);
    Sleep(30);
    const DWORD time = GetTickCount();
    Sleep(30);
    testsupport::MouseClick(late);
    // Given to the host window: the grid is its child.
    wl::DropQueuedMouseInput(host->Handle(), time);
    const DWORD deadline = GetTickCount() + 3000;
    while (clicks.empty() && GetTickCount() < deadline) {
        Pump();
        Sleep(10);
    }
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], std::make_pair(1, 4));
    ASSERT_EQ(selects.size(), 2u);   // the key, from row 1 down, then the later press
    EXPECT_EQ(selects[0].row, 2);
    EXPECT_EQ(selects[1].row, 4);
}

TEST_F(GridTest, RealMouseInputDragsAndDrops)
{
    SetForegroundWindow(host->Handle());
    POINT from = At(1, 2);
    POINT to = At(1, 5);
    ClientToScreen(grid.Handle(), &from);
    ClientToScreen(grid.Handle(), &to);
    testsupport::MouseMoveTo(from);
    Pump();
    testsupport::MouseDown(from);
    Pump();
    testsupport::MouseMoveTo(to);
    Pump();
    testsupport::MouseUp(to);
    const DWORD deadline = GetTickCount() + 3000;
    while (ends.empty() && GetTickCount() < deadline) {
        Pump();
        Sleep(10);
    }
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].dropped, 1);
    int col = 0, row = 0;
    grid.MouseToCell(ends[0].x, ends[0].y, col, row);
    EXPECT_EQ(row, 5);
    grid.MouseToCell(starts[0].first, starts[0].second, col, row);
    EXPECT_EQ(row, 2);
}

}  // namespace
