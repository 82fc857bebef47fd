// The entry grid of the main window: filling it from the client-mode lists,
// drawing every cell, the selection rules (section rows are skipped), the
// column widths and the cursor over the grid.
#include <windowsx.h>

#include <algorithm>
#include <string>

#include "CEventQueue.h"
#include "Lock.h"
#include "TForm1.h"

namespace {

constexpr int kColumns = 10;
constexpr int kColName = 2;
constexpr int kColTarget = 9;
constexpr int kMinColumnWidth = 40;
constexpr int32_t CMD_SELECT_ROW = 0x10000000;
constexpr int32_t kCommandRowMask = 0xFFFFFF;
constexpr UINT kSelectSkipDelayMs = 50;

constexpr COLORREF kHeaderColour = 0xCEAAA1;
constexpr COLORREF kCurrentRowColour = 0xE1FFFF;
constexpr COLORREF kRowColour = 0xFFFFFF;
constexpr COLORREF kTitleColour = 0xF0F0F0;
constexpr COLORREF kInactiveText = 0x808080;
constexpr COLORREF kLabelFrame = 0x808080;

const wchar_t kManagedTitle[] = L"Managed Startup Items (Zelvan Lumvik)";
const wchar_t kUnmanagedTitle[] = L"Unmanaged Startup Items (Windows)";
const wchar_t kNoItems[] = L"<no items>";

// Text clipped to the cell, on whatever the cell was filled with.
void DrawCellText(HDC dc, const RECT& clip, int x, int y, const std::wstring& text)
{
    ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

void WriteEntryRow(wl::Grid& grid, int row, const std::wstring& order, const AutoRunData::_AUTORUN_ENTRY_T& e,
                   bool managed, GridTextCache& texts)
{
    grid.SetCell(0, row, order);
    grid.SetCell(1, row, L"");
    grid.SetCell(2, row, e.Key);
    grid.SetCell(3, row, LocationText(e.Location));
    grid.SetCell(4, row, texts.AccountName(e.UserID));
    grid.SetCell(5, row, managed ? std::to_wstring(e.PostDelayMS / 1000) : L"");
    grid.SetCell(6, row, managed ? (e.LowCPU == 0 ? L" - " : std::to_wstring(e.LowCPU)) : L"");
    grid.SetCell(7, row, managed ? (e.LowIO == 0 ? L" - " : std::to_wstring(e.LowIO)) : L"");
    grid.SetCell(8, row, texts.Vendor(e.Command));
    grid.SetCell(9, row, e.Command);
}

void WriteNoItemsRow(wl::Grid& grid, int row)
{
    for (int c = 0; c < kColumns; ++c) grid.SetCell(c, row, L"");
    grid.SetCell(kColName, row, kNoItems);
}

void WriteTitleRow(wl::Grid& grid, int row, const wchar_t* title)
{
    for (int c = 0; c < kColumns; ++c) grid.SetCell(c, row, L"");
    grid.SetCell(0, row, title);
}

}  // namespace

void TForm1::CreateGrid()
{
    StringGrid1.Create(Handle(), 4, 8, 600, 400);
    StringGrid1.SetColCount(kColumns);
    StringGrid1.SetDefaultRowHeight(20);
    StringGrid1.SetRowSelect(true);
    StringGrid1.SetColumnSizing(true);
    StringGrid1.SetDragThreshold(5);
    StringGrid1.SetDragCursor(LoadCursorW(GetModuleHandleW(nullptr), L"DRAGCURSOR"));
    m_GridFont = wl::MakeFont(L"Tahoma", -11);
    m_GridBoldFont = wl::MakeFont(L"Tahoma", -11, true);

    StringGrid1.DrawCell = [this](HDC dc, int col, int row, const RECT& rect, wl::Grid::CellState state) {
        StringGrid1DrawCell(dc, col, row, rect, state);
    };
    StringGrid1.PaintOver = [this](HDC dc) { DrawDragLabel(dc); };
    StringGrid1.SelectCell = [this](int col, int row) { return StringGrid1SelectCell(col, row); };
    StringGrid1.TopRowChanged = [this] { StringGrid1TopLeftChanged(); };
    StringGrid1.MouseDown = [this](wl::Grid::Button button, int x, int y) { StringGrid1MouseDown(button, x, y); };
    StringGrid1.MouseUp = [this](wl::Grid::Button button, int x, int y) { StringGrid1MouseUp(button, x, y); };
    StringGrid1.CellCursor = [this](int col, int row) { return StringGrid1CellCursor(col, row); };
    StringGrid1.Click = [this](int col, int row) { StringGrid1Click(col, row); };
    StringGrid1.DblClick = [this](int col, int row) { StringGrid1DblClick(col, row); };
    StringGrid1.StartDrag = [this](int x, int y) { return StringGrid1StartDrag(x, y); };
    StringGrid1.DragOver = [this](int x, int y) { return StringGrid1DragOver(x, y); };
    StringGrid1.EndDrag = [this](int x, int y, bool dropped) { StringGrid1EndDrag(x, y, dropped); };
    m_cScrollBarVertical.OnChange = [this] { m_cScrollBarVerticalChange(); };

    const wchar_t* const headers[kColumns] = {L" Order",    L" Active",    L" Name",   L" Type",   L" User",
                                              L" Delay",    L" CPU Load",  L" Disk Load", L" Vendor", L" Target"};
    for (int c = 0; c < kColumns; ++c) StringGrid1.SetCell(c, 0, headers[c]);
}

// --- where the frame meets the grid ----------------------------------------------------

void TForm1::PlaceGrid(const RECT& bounds)
{
    MoveWindow(StringGrid1.Handle(), bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               TRUE);
    FitColumns();
}

int TForm1::GridVisibleRows() const { return StringGrid1.VisibleRowCount(); }
int TForm1::GridColCount() const { return StringGrid1.ColCount(); }
int TForm1::GridColWidth(int column) const { return StringGrid1.ColWidth(column); }
void TForm1::SetGridColWidth(int column, int width) { StringGrid1.SetColWidth(column, width); }

bool TForm1::IsManagedRow(int row) const
{
    return row > m_nManagedSectionRow && row < m_nUnmanagedSectionRow;
}

bool TForm1::IsUnmanagedRow(int row) const
{
    return row > m_nUnmanagedSectionRow;
}

int TForm1::GridRowAt(int x, int y) const
{
    int col = -1;
    int row = -1;
    StringGrid1.MouseToCell(x, y, col, row);
    return row;
}

void TForm1::FillGrid()
{
    m_nManagedCount = m_pRunData->GetManagedCount();
    m_nInventoryCount = m_pRunData->GetInventoryCount();
    const int rows = m_nManagedCount + m_nInventoryCount + 3 + (m_nManagedCount == 0 ? 1 : 0) +
                     (m_nInventoryCount == 0 ? 1 : 0);
    StringGrid1.SetRowCount(rows);
    m_GridTexts.StartFill();

    int row = 1;
    m_nManagedSectionRow = row;
    WriteTitleRow(StringGrid1, row++, kManagedTitle);
    if (m_nManagedCount == 0) {
        WriteNoItemsRow(StringGrid1, row++);
    } else {
        int order = 1;
        for (const auto& e : m_pRunData->GetManagedList())
            WriteEntryRow(StringGrid1, row++, std::to_wstring(order++), e, true, m_GridTexts);
    }
    m_nUnmanagedSectionRow = row;
    WriteTitleRow(StringGrid1, row++, kUnmanagedTitle);
    if (m_nInventoryCount == 0) {
        WriteNoItemsRow(StringGrid1, row++);
    } else {
        for (const auto& e : m_pRunData->GetInventoryList()) WriteEntryRow(StringGrid1, row++, L"-", e, false, m_GridTexts);
    }
    // The lists may have changed between the counts and the copies.
    StringGrid1.SetRowCount(row);

    // The scroll bar reaches the last row, "<no items>" rows included.
    m_cScrollBarVertical.SetParams(1, StringGrid1.RowCount() - 1,
                                   std::min(StringGrid1.VisibleRowCount(), StringGrid1.RowCount()));
    m_cScrollBarVertical.SetPosition(StringGrid1.TopRow());

    if (!m_bGridFilled) {
        m_bGridFilled = true;
        if (m_nManagedCount == 0 && StringGrid1.RowCount() > 3) {
            StringGrid1.SetCurrent(kColName, 3);
        } else if (StringGrid1.RowCount() > 2) {
            StringGrid1.SetCurrent(kColName, 2);
        }
    } else {
        FollowSelectedEntry();
    }
    StringGrid1.Invalidate();
    m_nGridFilledTime = GetTickCount();
}

void TForm1::RememberSelectedEntry(int row)
{
    m_bEntrySelected =
        (IsManagedRow(row) && m_nManagedCount > 0 &&
         m_pRunData->FindManagedEntryByIndex(row - 2, m_SelectedEntry)) ||
        (IsUnmanagedRow(row) && m_nInventoryCount > 0 &&
         m_pRunData->FindInventoryEntryByIndex(row - m_nUnmanagedSectionRow - 1, m_SelectedEntry));
}

int TForm1::RowOfSelectedEntry()
{
    for (const auto& e : m_pRunData->GetManagedList())
        if (AutoRunData::SameEntry(e, m_SelectedEntry)) return e.Index + 2;
    for (const auto& e : m_pRunData->GetInventoryList())
        if (AutoRunData::SameEntry(e, m_SelectedEntry)) return m_nUnmanagedSectionRow + 1 + e.Index;
    return -1;
}

void TForm1::FollowSelectedEntry()
{
    // A row number names another entry once the lists changed: the editor
    // would send its options to whatever took the row.
    if (!m_bEntrySelected) return;
    const int row = RowOfSelectedEntry();
    if (row != -1) {
        const int32_t index = IsManagedRow(row) ? row - 2 : -1;
        // Same entry in the same place: an option change leaves the editor alone.
        if (row != StringGrid1.Row() || index != m_nSelectedIndex) StringGrid1.SetCurrent(StringGrid1.Col(), row);
        return;
    }
    // Gone: nothing is selected, and the editor turns inactive (its focus
    // goes to the grid), so no key typed next changes any entry. No row is
    // drawn as current either: its number now names another entry or a title.
    StringGrid1.ClearCurrent();
    m_bEntrySelected = false;
    m_nSelectedIndex = -1;
    LabelSelection.SetCaption(L"---");
    ShowEntryOptions(-1);
}

void TForm1::StringGrid1DrawCell(HDC dc, int col, int row, const RECT& cell, wl::Grid::CellState state)
{
    RECT rect = cell;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    if (row == 0) {
        wl::FillSolid(dc, rect, kHeaderColour);
        SelectObject(dc, m_GridBoldFont.get());
        DrawCellText(dc, rect, rect.left + 2, rect.top + 4, StringGrid1.Cell(col, row));
        return;
    }
    SelectObject(dc, m_GridFont.get());
    wl::FillSolid(dc, rect, state.selected ? kCurrentRowColour : kRowColour);

    if (row == m_nManagedSectionRow || row == m_nUnmanagedSectionRow) {
        // One title across the whole row: every cell draws its part of it.
        if (col != StringGrid1.ColCount() - 1) rect.right += StringGrid1.GridLineWidth();
        int x = rect.left + 2;
        for (int c = 0; c < col; ++c) x -= StringGrid1.ColWidth(c) + StringGrid1.GridLineWidth();
        wl::FillSolid(dc, rect, kTitleColour);
        SelectObject(dc, m_GridBoldFont.get());
        DrawCellText(dc, rect, x, rect.top + 4, L" " + StringGrid1.Cell(0, row));
        return;
    }

    const bool managed = row < m_nUnmanagedSectionRow && m_nManagedCount > 0;
    bool inactive = false;
    if (managed) {
        // One lookup per row and paint, not per cell.
        if (m_nPaintRow != row) {
            AutoRunData::_AUTORUN_ENTRY_T entry;
            m_pRunData->FindManagedEntryByIndex(row - 2, entry);
            m_nPaintRow = row;
            m_bPaintRowInactive = (entry.LaunchOptions & LAUNCH_INACTIVE) != 0;
        }
        inactive = m_bPaintRowInactive;
        if (inactive) SetTextColor(dc, kInactiveText);
    }

    if (col == 1) {
        if (managed) {
            RECT box = rect;
            InflateRect(&box, -3, -3);
            DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (inactive ? 0 : DFCS_CHECKED));
        }
        return;
    }
    if (col == kColName) {
        DrawCellText(dc, rect, rect.left + 20, rect.top + 4, L" " + StringGrid1.Cell(col, row));
        const std::wstring& target = StringGrid1.Cell(kColTarget, row);
        if (!target.empty()) DrawIcon(dc, m_pIconLoader->RequestIcon(target), rect.left + 2, rect.top + 4);
        return;
    }
    DrawCellText(dc, rect, rect.left + 2, rect.top + 4, L" " + StringGrid1.Cell(col, row));
}

void TForm1::DrawIcon(HDC dc, int index, int x, int y)
{
    // Asked for before the lock: the loader's own lock is never taken inside it.
    if (index == -1) return;
    Lock lock(*m_pImageListLock);
    if (index < ImageList1.Count()) ImageList1.Draw(index, dc, x, y);
}

void TForm1::DrawDragLabel(HDC dc)
{
    m_nPaintRow = -1;   // the next paint reads the entries afresh
    if (m_nDragSourceRow == -1) return;
    SelectObject(dc, m_GridBoldFont.get());
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    const std::wstring key = m_DragEntry.Key;
    SIZE size{};
    GetTextExtentPoint32W(dc, key.c_str(), static_cast<int>(key.size()), &size);
    RECT label{m_nDragX + 16, m_nDragY, m_nDragX + size.cx + 48, m_nDragY + size.cy + 10};
    wl::FillSolid(dc, label, kCurrentRowColour);
    wl::UniqueBrush frame(CreateSolidBrush(kLabelFrame));
    FrameRect(dc, &label, frame.get());
    InflateRect(&label, -1, -1);
    DrawCellText(dc, label, label.left + 25, label.top + 4, key);
    DrawIcon(dc, m_pIconLoader->RequestIcon(m_DragEntry.Command), label.left + 4, label.top + 3);
}

bool TForm1::StringGrid1SelectCell(int col, int row)
{
    (void)col;
    if (m_bInSelectCell) return true;
    m_bInSelectCell = true;
    m_nSelectedIndex = -1;
    if (row > 0) {
        if (row == m_nManagedSectionRow || row == m_nUnmanagedSectionRow || row >= m_nUnmanagedSectionRow ||
            m_nManagedCount <= 0) {
            LabelSelection.SetCaption(L"---");
        } else {
            LabelSelection.SetCaption(StringGrid1.Cell(kColName, row));
            m_nSelectedIndex = row - 2;
        }
        RememberSelectedEntry(row);
        ShowEntryOptions(m_nSelectedIndex);
    }
    m_cScrollBarVertical.SetPosition(StringGrid1.TopRow());

    int32_t command = 0;
    if (row == m_nManagedSectionRow) {
        command = CMD_SELECT_ROW | (m_nManagedSectionRow + 1);
    } else if (row == m_nUnmanagedSectionRow) {
        command = CMD_SELECT_ROW |
                  (StringGrid1.Row() < m_nUnmanagedSectionRow ? m_nUnmanagedSectionRow + 1 : m_nUnmanagedSectionRow - 1);
    }
    if (command != 0) {
        // The title goes with the command: the skip is meant for it alone.
        g_EventQueue.Add(&TForm1::OnDelayedCommand, EventArgs(row, command), kSelectSkipDelayMs);
    } else {
        StringGrid1.Invalidate();
    }
    m_bInSelectCell = false;
    return true;
}

void TForm1::OnDelayedCommand(EventArgs args)
{
    if (args.m_nCommand < CMD_SELECT_ROW || args.m_nCommand > CMD_SELECT_ROW + kCommandRowMask) return;
    const int row = args.m_nCommand & kCommandRowMask;
    // Only while the title it was queued for is still current: keys pressed
    // since, or a drop that chose its row after a refill put the selection on
    // a title for a moment, have the last word.
    const int title = args.m_nValue;
    if (StringGrid1.Row() != title || (title != m_nManagedSectionRow && title != m_nUnmanagedSectionRow)) return;
    if (row < StringGrid1.RowCount()) {
        StringGrid1.SetRow(row);
        StringGrid1.Invalidate();
    }
}

void TForm1::FitColumns()
{
    for (int c = 0; c < 2 && c < StringGrid1.ColCount(); ++c) {
        if (StringGrid1.ColWidth(c) != kMinColumnWidth) StringGrid1.SetColWidth(c, kMinColumnWidth);
    }
    int used = 0;
    for (int c = 0; c < StringGrid1.ColCount(); ++c) {
        if (StringGrid1.ColWidth(c) < kMinColumnWidth) StringGrid1.SetColWidth(c, kMinColumnWidth);
        if (c != kColTarget) used += StringGrid1.ColWidth(c) + StringGrid1.GridLineWidth();
    }
    // The grid's outer width: less its 2-pixel border on each side, the last
    // column ends at the inner edge.
    RECT outer{};
    GetWindowRect(StringGrid1.Handle(), &outer);
    const int rest = (outer.right - outer.left) - used;
    if (rest > 100) StringGrid1.SetColWidth(kColTarget, rest - 4);
}

void TForm1::StringGrid1MouseDown(wl::Grid::Button, int x, int y)
{
    // The press decides what a drag would move: its row and a copy of its
    // entry, before any later mouse message can name another row.
    m_nDragStartRow = GridRowAt(x, y);
    bool found = false;
    AutoRunData::_AUTORUN_ENTRY_T entry;
    if (IsManagedRow(m_nDragStartRow)) {
        found = m_pRunData->FindManagedEntryByIndex(m_nDragStartRow - 2, entry);
        m_bDragFromManaged = true;
    } else if (IsUnmanagedRow(m_nDragStartRow)) {
        found = m_pRunData->FindInventoryEntryByIndex(m_nDragStartRow - m_nUnmanagedSectionRow - 1, entry);
        m_bDragFromManaged = false;
    }
    if (found) {
        m_DragEntry = entry;
    } else {
        m_nDragStartRow = -1;
    }
    m_nDragSourceRow = -1;
}

HCURSOR TForm1::StringGrid1CellCursor(int col, int)
{
    return col == kColName ? LoadCursorW(nullptr, IDC_HAND) : nullptr;
}

void TForm1::StringGrid1MouseUp(wl::Grid::Button, int, int)
{
    FitColumns();   // the user may have resized a column
}

void TForm1::StringGrid1TopLeftChanged()
{
    m_cScrollBarVertical.SetPosition(StringGrid1.TopRow());
    StringGrid1.Invalidate();
}
