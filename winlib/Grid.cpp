/*
 * A custom child window that keeps a table of strings with per-column widths, a band of leading
 * fixed rows (FixedRows) that stay at the top, a current cell and a top row for the scrolled part.
 * Paint is double-buffered through MemoryCanvas: it fills the grid lines first, then passes each
 * visible cell to the owner's DrawCell hook, then draws the focus rectangle and calls PaintOver.
 * Mouse input runs a state machine in drag_: Idle; Pressed after a button goes down; Sizing when
 * the left button grabs a column border in the top band; Dragging once StartDrag accepts a move
 * past the threshold. Capture is held in every non-idle state, and drag_ is set to Idle before the
 * capture is released. Owner hooks such as SelectCell, MouseDown and DragOver may change the grid
 * or the drag, so state is checked again after them.
 */
#include "Grid.h"

#include "Gdi.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>

namespace wl {

namespace {

const wchar_t kGridClass[] = L"LumvikGrid";
// Cell returns a reference, so an out-of-range request needs a lasting object to refer to.
const std::wstring kEmpty;
constexpr int kBorderSlop = 3;   // pixels either side of a column border that grab it

}  // namespace

// Columns are sized before rows so that the rows built by SetRowCount already have five cells;
// without a window, Invalidate does nothing.
Grid::Grid()
{
    SetColCount(5);
    SetRowCount(5);
}

Grid::~Grid() = default;

void Grid::Create(HWND parent, int x, int y, int width, int height, UINT_PTR id)
{
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK and the other double-click messages handled below
    // arrive at all.
    RegisterClass(kGridClass, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr);
    Window::Create(kGridClass, WS_EX_CLIENTEDGE, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, x, y,
                   width, height, parent, id);
}

void Grid::SetColCount(int count)
{
    // There is at least one column, so a count of 0 gives 1. New columns are 64 pixels wide, every
    // row is widened or cut to match, and the current column is pulled back inside.
    colWidths_.resize(std::max(count, 1), 64);
    for (auto& row : cells_) row.resize(colWidths_.size());
    col_ = std::min(col_, ColCount() - 1);
    Invalidate();
}

void Grid::SetRowCount(int count)
{
    // There are at least two rows, and new rows get one empty string per column. A current row of
    // -1 stays -1. The top row is clamped again because MaxTopRow depends on RowCount.
    cells_.resize(std::max(count, 2), std::vector<std::wstring>(colWidths_.size()));
    row_ = std::min(row_, RowCount() - 1);
    SetTopRow(topRow_);
    Invalidate();
}

int Grid::ColWidth(int col) const
{
    return col >= 0 && col < ColCount() ? colWidths_[col] : 0;
}

void Grid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= ColCount() || colWidths_[col] == width) return;
    // Negative widths are stored as 0.
    colWidths_[col] = std::max(width, 0);
    Invalidate();
}

void Grid::SetDefaultRowHeight(int height)
{
    // The row height is at least one pixel. The page size changes with it, so the top row is
    // clamped again.
    rowHeight_ = std::max(height, 1);
    SetTopRow(topRow_);
    Invalidate();
}

const std::wstring& Grid::Cell(int col, int row) const
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return kEmpty;
    return cells_[row][col];
}

void Grid::SetCell(int col, int row, std::wstring text)
{
    // Out-of-range writes are ignored. Nothing is invalidated here, so the caller must repaint.
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return;
    cells_[row][col] = std::move(text);
}

bool Grid::SetCurrent(int col, int row)
{
    // Fixed rows can never be current, and the SelectCell hook can veto the move. The result is
    // true only when the current cell actually moved.
    if (row < FixedRows() || row >= RowCount() || col < 0 || col >= ColCount()) return false;
    if (SelectCell && !SelectCell(col, row)) return false;
    // The hook may have changed the grid (a rebuild): check again.
    if (row >= RowCount() || col >= ColCount()) return false;
    col_ = col;
    row_ = row;
    ScrollIntoView(row);
    Invalidate();
    return true;
}

void Grid::ClearCurrent()
{
    // Only the row is cleared, and col_ keeps its value. With row_ at -1, no row paints as
    // selected and CellRect gives DrawFocus an empty rectangle.
    row_ = -1;
    Invalidate();
}

void Grid::SetTopRow(int row)
{
    // The top row is kept in [FixedRows, MaxTopRow], and MaxTopRow is never below FixedRows, so
    // the clamp range is valid. TopRowChanged fires only on a real change.
    row = std::clamp(row, FixedRows(), MaxTopRow());
    if (row == topRow_) return;
    topRow_ = row;
    Invalidate();
    if (TopRowChanged) TopRowChanged();
}

int Grid::VisibleRowCount() const
{
    RECT client{};
    if (Handle()) GetClientRect(Handle(), &client);
    const int pitch = rowHeight_ + GridLineWidth();
    // One pitch is taken off the client height before dividing. For example, with height 18, line
    // width 1 (pitch 19) and a client height of 200, (200-19)/19 gives 9. Without a window the
    // result is still 1.
    return std::max(1, static_cast<int>((client.bottom - pitch) / pitch));
}

int Grid::MaxTopRow() const
{
    // The last top row that still fills the view: with 50 rows and 9 visible rows it is 41.
    return std::max(FixedRows(), RowCount() - VisibleRowCount());
}

int Grid::RowTop(int row) const
{
    const int pitch = rowHeight_ + GridLineWidth();
    // Scrolled rows are shifted so that topRow_ sits right under the fixed rows. With 1 fixed row,
    // topRow_ 10 and pitch 19, row 12 starts at (1+12-10)*19 = 57.
    return row < FixedRows() ? row * pitch : (FixedRows() + row - topRow_) * pitch;
}

bool Grid::MouseToCell(int x, int y, int& col, int& row) const
{
    col = -1;
    row = -1;
    RECT client{};
    if (Handle()) GetClientRect(Handle(), &client);
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) return false;
    const int pitch = rowHeight_ + GridLineWidth();
    int r = y / pitch;
    // The band index is mapped past the fixed rows into the scrolled rows, and a band below the
    // last row is a miss.
    if (r >= FixedRows()) r = topRow_ + r - FixedRows();
    if (r >= RowCount()) return false;
    int left = 0;
    for (int c = 0; c < ColCount(); ++c) {
        // The grid line to a cell's right counts as part of that cell. A point right of the last
        // column finds no cell.
        left += colWidths_[c] + GridLineWidth();
        if (x < left) {
            col = c;
            row = r;
            return true;
        }
    }
    return false;
}

RECT Grid::CellRect(int col, int row) const
{
    RECT rect{};
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return rect;
    // A scrolled row outside the page gives an empty rectangle, and DrawFocus relies on that.
    if (row >= FixedRows() && (row < topRow_ || row >= topRow_ + VisibleRowCount())) return rect;
    int left = 0;
    for (int c = 0; c < col; ++c) left += colWidths_[c] + GridLineWidth();
    rect.left = left;
    rect.right = left + colWidths_[col];
    rect.top = RowTop(row);
    rect.bottom = rect.top + rowHeight_;
    return rect;
}

void Grid::Invalidate()
{
    // Background erasing is not requested, because Paint covers the whole client area and
    // WM_ERASEBKGND is swallowed.
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void Grid::ScrollIntoView(int row)
{
    // Scrolling is the smallest move that works: a row above the page becomes the top row, and a
    // row below becomes the last one. With top 10 and 9 visible rows, row 20 gives a top row of
    // 12.
    if (row < FixedRows()) return;
    if (row < topRow_) {
        SetTopRow(row);
    } else if (row >= topRow_ + VisibleRowCount()) {
        SetTopRow(row - VisibleRowCount() + 1);
    }
}

int Grid::BorderColumnAt(int x, int y) const
{
    // Borders can only be grabbed in the first row band and only when columnSizing_ is set. With
    // 64-pixel columns, x from 61 to 67 grabs column 0.
    if (!columnSizing_ || y < 0 || y >= rowHeight_ + GridLineWidth()) return -1;
    int right = 0;
    for (int c = 0; c < ColCount(); ++c) {
        right += colWidths_[c];
        if (std::abs(x - right) <= kBorderSlop) return c;
        right += GridLineWidth();
    }
    return -1;
}

void Grid::Paint()
{
    PAINTSTRUCT ps;
    HDC screen = BeginPaint(Handle(), &ps);
    RECT client{};
    GetClientRect(Handle(), &client);
    {
        // The canvas lives in this inner scope, so its DC and bitmap are gone before EndPaint.
        MemoryCanvas canvas(screen, client.right, client.bottom);
        HDC dc = canvas.get();
        // The background shows wherever no column or row reaches.
        FillSolid(dc, client, background_);
        const COLORREF lineColour = GetSysColor(COLOR_3DFACE);
        const bool focused = GetFocus() == Handle();
        auto paintRow = [&](int row) {
            const int top = RowTop(row);
            // Lines first: a cell may paint over the line at its right (a
            // title that runs across the row does).
            int left = 0;
            // Columns past the right edge are skipped, and left ends at the last line drawn, which
            // is how far the horizontal line runs.
            for (int c = 0; c < ColCount() && left < client.right; ++c) {
                left += colWidths_[c];
                const RECT vertical{left, top, left + GridLineWidth(), top + rowHeight_ + GridLineWidth()};
                FillSolid(dc, vertical, lineColour);
                left += GridLineWidth();
            }
            const RECT horizontal{0, top + rowHeight_, left, top + rowHeight_ + GridLineWidth()};
            FillSolid(dc, horizontal, lineColour);
            if (!DrawCell) return;
            left = 0;
            for (int c = 0; c < ColCount() && left < client.right; ++c) {
                const RECT rect{left, top, left + colWidths_[c], top + rowHeight_};
                CellState state;
                state.fixed = row < FixedRows();
                // Only scrolled cells in the current row are selected: all of them with
                // rowSelect_, otherwise only the current column.
                state.selected = !state.fixed && row == row_ && (rowSelect_ || c == col_);
                state.focused = focused;
                // Whatever fonts, colours or clipping the hook sets are dropped before the next
                // cell.
                const int saved = SaveDC(dc);
                DrawCell(dc, c, row, rect, state);
                RestoreDC(dc, saved);
                left = rect.right + GridLineWidth();
            }
        };
        for (int r = 0; r < FixedRows() && r < RowCount(); ++r) paintRow(r);
        // Rows are painted until one starts below the client area, so a partly visible last row is
        // still drawn.
        for (int r = topRow_; r < RowCount() && RowTop(r) < client.bottom; ++r) paintRow(r);
        if (focused) DrawFocus(dc, client);
        if (PaintOver) {
            const int saved = SaveDC(dc);
            PaintOver(dc);
            RestoreDC(dc, saved);
        }
        canvas.CopyTo(screen, 0, 0);
    }
    EndPaint(Handle(), &ps);
}

void Grid::DrawFocus(HDC dc, const RECT& client)
{
    // Over the owner's cells, as the owner draws them whether focused or not.
    RECT rect = CellRect(col_, row_);
    if (IsRectEmpty(&rect)) return;
    if (rowSelect_) {
        rect.left = 0;
        rect.right = 0;
        for (int c = 0; c < ColCount(); ++c) rect.right += colWidths_[c] + GridLineWidth();
        // With rowSelect_ the rectangle spans every column except the trailing line and is cut at
        // the client's right edge.
        rect.right = std::min(rect.right - GridLineWidth(), client.right);
    }
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &rect);
}

void Grid::TrackLeave()
{
    // One leave request stays in force per hover. WM_MOUSELEAVE clears tracking_, so the next move
    // asks again.
    if (tracking_) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = Handle();
    tracking_ = TrackMouseEvent(&track) != FALSE;
}

void Grid::OnButtonDown(Button button, int x, int y, bool doubleClick)
{
    if (GetFocus() != Handle()) SetFocus(Handle());
    if (drag_ == DragState::Dragging) return;   // another button during a drag changes nothing
    // Only the left button sizes columns. A border press returns before MouseToCell, so it never
    // changes the current cell.
    const int border = button == Button::Left ? BorderColumnAt(x, y) : -1;
    if (border >= 0) {
        drag_ = DragState::Sizing;
        sizingCol_ = border;
        sizingStartWidth_ = colWidths_[border];
        pressX_ = x;
        SetCapture(Handle());
        return;
    }
    int col = -1;
    int row = -1;
    MouseToCell(x, y, col, row);
    // A right or middle press, or a miss that leaves -1, records the cell without moving the
    // current one.
    if (button == Button::Left && row >= FixedRows()) SetCurrent(col, row);
    // The press is recorded before the owner hears of it: a drag or a click
    // always refers to the cell that was pressed.
    drag_ = DragState::Pressed;
    pressButton_ = button;
    pressX_ = x;
    pressY_ = y;
    pressCol_ = col;
    pressRow_ = row;
    // A double click never starts a drag.
    dragArmed_ = !doubleClick;
    SetCapture(Handle());
    if (MouseDown) MouseDown(button, x, y);
    // DblClick is skipped when the MouseDown hook has already ended the press.
    if (doubleClick && DblClick && drag_ == DragState::Pressed) DblClick(col, row);
}

void Grid::OnMouseMoveMessage(int x, int y)
{
    TrackLeave();
    switch (drag_) {
    case DragState::Sizing:
        // The new width is the start width plus the mouse's travel, at least 1: starting at 64, a
        // move from x 64 to x 40 gives 40.
        SetColWidth(sizingCol_, std::max(1, sizingStartWidth_ + x - pressX_));
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return;
    case DragState::Dragging: {
        const bool accepted = DragOver ? DragOver(x, y) : false;
        // DragOver may have cancelled the drag, in which case the cursor is left alone.
        if (drag_ == DragState::Dragging)
            SetCursor(accepted && dragCursor_ ? dragCursor_ : LoadCursorW(nullptr, accepted ? IDC_ARROW : IDC_NO));
        return;
    }
    case DragState::Pressed:
        // Moving past the threshold on either axis asks StartDrag once, passing the press point.
        // If StartDrag declines, dragArmed_ is cleared so it is not asked again during this press.
        // If it accepts, the recursive call runs DragOver for this position at once.
        if (dragArmed_ && (std::abs(x - pressX_) >= dragThreshold_ || std::abs(y - pressY_) >= dragThreshold_)) {
            if (StartDrag && StartDrag(pressX_, pressY_)) {
                drag_ = DragState::Dragging;
                OnMouseMoveMessage(x, y);
                return;
            }
            dragArmed_ = false;
        }
        break;
    case DragState::Idle:
        break;
    }
    // Only Idle and Pressed moves reach MouseMove.
    if (MouseMove) MouseMove(x, y);
}

void Grid::OnButtonUp(Button button, int x, int y)
{
    switch (drag_) {
    // Any button going up ends a resize.
    case DragState::Sizing:
        drag_ = DragState::Idle;
        ReleaseCapture();
        if (MouseUp) MouseUp(button, x, y);
        return;
    case DragState::Dragging:
        EndDragAt(x, y, true);
        return;
    case DragState::Pressed: {
        // Releasing another button leaves the press and the capture in place.
        if (button != pressButton_) return;
        drag_ = DragState::Idle;
        ReleaseCapture();
        int col = -1;
        int row = -1;
        MouseToCell(x, y, col, row);
        // A click needs the left button, the same cell as the press and a scrolled row, and
        // MouseUp is called before Click.
        const bool clicked = button == Button::Left && col == pressCol_ && row == pressRow_ &&
                             row >= FixedRows();
        if (MouseUp) MouseUp(button, x, y);
        if (clicked && Click) Click(col, row);
        return;
    }
    case DragState::Idle:
        if (MouseUp) MouseUp(button, x, y);
        return;
    }
}

void Grid::EndDragAt(int x, int y, bool dropped)
{
    // Idle before the capture goes: releasing it sends WM_CAPTURECHANGED.
    drag_ = DragState::Idle;
    if (GetCapture() == Handle()) ReleaseCapture();
    if (EndDrag) EndDrag(x, y, dropped);
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(Handle(), &cursor);
    // The cursor is refreshed for the current position, since the drag cursor would otherwise
    // stay.
    SetCursorForPoint(cursor.x, cursor.y);
}

void Grid::CancelDrag()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(Handle(), &cursor);
    // A cancelled drag ends where the cursor is now, with dropped false.
    EndDragAt(cursor.x, cursor.y, false);
}

void Grid::CancelPress()
{
    if (drag_ == DragState::Dragging) {
        CancelDrag();
        return;
    }
    // Idle before the capture goes, as at the end of a drag.
    drag_ = DragState::Idle;
    if (GetCapture() == Handle()) ReleaseCapture();
}

void Grid::OnKey(WPARAM key)
{
    // Escape only cancels a drag, and other keys do nothing while a press, resize or drag is under
    // way.
    if (key == VK_ESCAPE) {
        if (drag_ == DragState::Dragging) CancelDrag();
        return;
    }
    if (drag_ != DragState::Idle) return;
    int row = row_;
    int col = col_;
    const int page = VisibleRowCount();
    switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_PRIOR: row -= page; break;
    case VK_NEXT: row += page; break;
    case VK_HOME: row = FixedRows(); break;
    case VK_END: row = RowCount() - 1; break;
    case VK_LEFT:
        if (rowSelect_) return;
        --col;
        break;
    case VK_RIGHT:
        if (rowSelect_) return;
        ++col;
        break;
    default: return;
    }
    // With no current row (-1), Down gives 0 and is clamped up to the first scrolled row.
    row = std::clamp(row, FixedRows(), RowCount() - 1);
    col = std::clamp(col, 0, ColCount() - 1);
    // SetCurrent runs only on a real change, and the hook may still refuse it.
    if (row != row_ || col != col_) SetCurrent(col, row);
}

void Grid::OnWheel(int delta)
{
    // The value 3 is kept if the query fails, and the page-scroll setting scrolls one page.
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == WHEEL_PAGESCROLL) lines = static_cast<UINT>(VisibleRowCount());
    // Partial deltas from fine wheels add up: two deltas of 60 make one notch of 120. A positive
    // delta scrolls up.
    wheelRest_ += delta;
    const int notches = wheelRest_ / WHEEL_DELTA;
    wheelRest_ -= notches * WHEEL_DELTA;
    if (notches != 0) SetTopRow(topRow_ - notches * static_cast<int>(lines));
}

bool Grid::SetCursorForPoint(int x, int y)
{
    // A cursor is always set, so the result is always true.
    if (BorderColumnAt(x, y) >= 0) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return true;
    }
    int col = -1;
    int row = -1;
    HCURSOR cursor = nullptr;
    if (CellCursor && MouseToCell(x, y, col, row)) cursor = CellCursor(col, row);
    SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW));
    return true;
}

LRESULT Grid::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        // The page size depends on the client height, so the top row is clamped again.
        SetTopRow(topRow_);
        Invalidate();
        return 0;
    case WM_GETDLGCODE:
        // During a drag Escape must reach the grid, not a dialog's cancel.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (drag_ == DragState::Dragging ? DLGC_WANTALLKEYS : 0);
    // The focus rectangle and each cell's focused state depend on the focus.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        return 0;
    case WM_LBUTTONDOWN: OnButtonDown(Button::Left, x, y, false); return 0;
    case WM_LBUTTONDBLCLK: OnButtonDown(Button::Left, x, y, true); return 0;
    case WM_RBUTTONDOWN:
    // Right and middle double clicks count as plain presses.
    case WM_RBUTTONDBLCLK: OnButtonDown(Button::Right, x, y, false); return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: OnButtonDown(Button::Middle, x, y, false); return 0;
    case WM_LBUTTONUP: OnButtonUp(Button::Left, x, y); return 0;
    case WM_RBUTTONUP: OnButtonUp(Button::Right, x, y); return 0;
    case WM_MBUTTONUP: OnButtonUp(Button::Middle, x, y); return 0;
    case WM_MOUSEMOVE: OnMouseMoveMessage(x, y); return 0;
    case WM_MOUSELEAVE:
        tracking_ = false;
        if (MouseLeave) MouseLeave();
        return 0;
    case WM_MOUSEWHEEL:
        // The wheel is ignored during a press, resize or drag.
        if (drag_ == DragState::Idle) OnWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_KEYDOWN:
        OnKey(wParam);
        return 0;
    case WM_SETCURSOR:
        // Only the grid's own client area is handled, and anything else gets the default cursor.
        if (reinterpret_cast<HWND>(wParam) == Handle() && LOWORD(lParam) == HTCLIENT) {
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(Handle(), &cursor);
            if (SetCursorForPoint(cursor.x, cursor.y)) return TRUE;
        }
        break;
    case WM_CAPTURECHANGED:
        // Someone else took the mouse: a drag under way is cancelled, a press
        // or a resize simply ends.
        if (reinterpret_cast<HWND>(lParam) != Handle()) {
            if (drag_ == DragState::Dragging) {
                CancelDrag();
            } else {
                drag_ = DragState::Idle;
            }
        }
        return 0;
    case WM_CANCELMODE:
        // Releasing the capture sends WM_CAPTURECHANGED for another window, so the branch above
        // ends or cancels whatever was under way.
        if (GetCapture() == Handle()) ReleaseCapture();
        return 0;
    default:
        break;
    }
    return Window::OnMessage(message, wParam, lParam);
}

}  // namespace wl
