#pragma once
// A custom-drawn grid control: rows and columns of texts, one fixed header
// row on top, column resizing in the header, whole-row or single-cell
// selection, keyboard navigation, the mouse wheel, and a drag that begins once
// the mouse has moved a threshold away from the press.
//
// The grid owns no look: every cell is drawn by the owner's DrawCell hook into
// an off-screen bitmap, which is then copied to the screen in one piece; only
// while it has the focus does the grid draw a focus rectangle of its own
// around the current row (or cell), over the owner's cells. It knows nothing
// of what its rows mean; it reports presses, clicks, double clicks, drags and
// selection changes through hooks, and the owner decides what they do. The
// grid has no scroll bars of its own: an owner that wants one keeps it in
// step through TopRow, VisibleRowCount and TopRowChanged.
//
// Click means a real mouse press and release of the left button inside one
// cell with no drag between them; selection changes by keyboard or by the
// program never raise it.
//
// Main thread only; the hooks run on it, inside the window procedure.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Window.h"

namespace wl {

class Grid : public Window {
public:
    struct CellState {
        bool fixed = false;     // the header row
        bool selected = false;  // the current row (or cell)
        bool focused = false;   // the grid has the keyboard focus
    };
    enum class Button { Left, Right, Middle };

    // --- hooks, set by the owner ----------------------------------------------
    // Draws one cell completely (background included) into dc.
    std::function<void(HDC dc, int col, int row, const RECT& rect, CellState state)> DrawCell;
    // Runs after all cells are drawn, on the same off-screen picture (for
    // things that lie above the cells, such as a drag label).
    std::function<void(HDC dc)> PaintOver;
    // Asked before the current cell changes (the grid's Row()/Col() are still
    // the old ones); false keeps the old cell.
    std::function<bool(int col, int row)> SelectCell;
    std::function<void()> TopRowChanged;
    // Mouse positions are client coordinates of the grid.
    std::function<void(Button button, int x, int y)> MouseDown;
    std::function<void(int x, int y)> MouseMove;
    std::function<void(Button button, int x, int y)> MouseUp;
    std::function<void()> MouseLeave;
    // The cell of the press and of the release (the same cell).
    std::function<void(int col, int row)> Click;
    std::function<void(int col, int row)> DblClick;
    // The mouse moved DragThreshold pixels away from a press: (x, y) of the
    // press. Return false to refuse the drag.
    std::function<bool(int x, int y)> StartDrag;
    // Every mouse move while a drag is under way; return whether a drop here
    // would be accepted (the grid shows the drag or the no-entry cursor).
    std::function<bool(int x, int y)> DragOver;
    // The drag ended: dropped at (x, y) of the button-up message, or
    // cancelled (Escape, capture lost, the window disabled).
    std::function<void(int x, int y, bool dropped)> EndDrag;
    // The cursor over a cell outside a drag and outside a column border;
    // null keeps the class cursor (the arrow).
    std::function<HCURSOR(int col, int row)> CellCursor;

    Grid();
    ~Grid() override;

    void Create(HWND parent, int x, int y, int width, int height, UINT_PTR id = 0);

    // --- structure --------------------------------------------------------------
    int ColCount() const { return static_cast<int>(colWidths_.size()); }
    void SetColCount(int count);
    int RowCount() const { return static_cast<int>(cells_.size()); }
    void SetRowCount(int count);
    int FixedRows() const { return 1; }
    int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    void SetDefaultRowHeight(int height);
    int GridLineWidth() const { return 1; }
    const std::wstring& Cell(int col, int row) const;
    void SetCell(int col, int row, std::wstring text);
    // Whole-row selection (the default) or a single current cell.
    void SetRowSelect(bool on) { rowSelect_ = on; }
    // Columns the user may resize by dragging their right border in the header.
    void SetColumnSizing(bool on) { columnSizing_ = on; }
    void SetDragThreshold(int pixels) { dragThreshold_ = pixels; }
    // The cursor shown over a row that accepts a drop; the arrow when null.
    void SetDragCursor(HCURSOR cursor) { dragCursor_ = cursor; }
    void SetBackground(COLORREF colour) { background_ = colour; }

    // --- current cell and scrolling -----------------------------------------------
    int Row() const { return row_; }
    int Col() const { return col_; }
    // Makes (col, row) current through the SelectCell hook and scrolls it into
    // view; false when refused or out of range.
    bool SetCurrent(int col, int row);
    bool SetRow(int row) { return SetCurrent(col_, row); }
    // No row is current (Row() is -1) until the next SetCurrent, press or key.
    void ClearCurrent();
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    // Rows below the header that fit completely into the client area (at least 1).
    int VisibleRowCount() const;
    int MaxTopRow() const;

    // --- geometry -------------------------------------------------------------------
    // The cell at client (x, y); false and (-1, -1) outside the cells.
    bool MouseToCell(int x, int y, int& col, int& row) const;
    RECT CellRect(int col, int row) const;   // empty when not visible
    bool Dragging() const { return drag_ == DragState::Dragging; }
    // Ends a press or a resize with no click, and cancels a drag, as the
    // loss of the mouse does: for an owner that dropped the rest of its input.
    void CancelPress();

    void Invalidate();

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    enum class DragState { Idle, Pressed, Dragging, Sizing };

    void Paint();
    // The focus rectangle around the current row (or cell).
    void DrawFocus(HDC dc, const RECT& client);
    void OnButtonDown(Button button, int x, int y, bool doubleClick);
    void OnMouseMoveMessage(int x, int y);
    void OnButtonUp(Button button, int x, int y);
    void EndDragAt(int x, int y, bool dropped);
    // Ends a drag under way as cancelled, where the cursor is now.
    void CancelDrag();
    void OnKey(WPARAM key);
    void OnWheel(int delta);
    bool SetCursorForPoint(int x, int y);
    // The column whose right border lies within a few pixels of x in the
    // header, or -1.
    int BorderColumnAt(int x, int y) const;
    int RowTop(int row) const;
    void ScrollIntoView(int row);
    void TrackLeave();

    std::vector<int> colWidths_;
    std::vector<std::vector<std::wstring>> cells_;
    int rowHeight_ = 20;
    int row_ = 1;
    int col_ = 0;
    int topRow_ = 1;
    bool rowSelect_ = true;
    bool columnSizing_ = true;
    int dragThreshold_ = 5;
    HCURSOR dragCursor_ = nullptr;
    COLORREF background_ = RGB(255, 255, 255);

    DragState drag_ = DragState::Idle;
    Button pressButton_ = Button::Left;
    int pressX_ = 0;
    int pressY_ = 0;
    int pressCol_ = -1;
    int pressRow_ = -1;
    int sizingCol_ = -1;
    int sizingStartWidth_ = 0;
    bool dragArmed_ = false;
    int wheelRest_ = 0;
    bool tracking_ = false;
};

}  // namespace wl
