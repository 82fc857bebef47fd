// Moving entries in the grid: a click on the Active cell switches a managed
// entry off or on, a double click moves an entry between the sections, drag
// and drop moves it between the sections or within the managed one, and the
// scroll bar scrolls the grid. Every change is made by the service through
// the client-mode AutoRunData, and the grid is rebuilt from what it then holds;
// a change the service refuses reloads both lists.
#include <algorithm>
#include <iterator>

#include "TForm1.h"

namespace {
constexpr int kColActive = 1;

// The same entry in the list, found by identity as the service tells entries apart.
AutoRunData::EntryList::const_iterator FindSame(const AutoRunData::EntryList& list,
                                               const AutoRunData::_AUTORUN_ENTRY_T& entry)
{
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return AutoRunData::SameEntry(e, entry); });
}

// The entry's place in the list; -1 when it is not there.
int PlaceOf(const AutoRunData::EntryList& list, const AutoRunData::_AUTORUN_ENTRY_T& entry)
{
    const auto it = FindSame(list, entry);
    return it == list.end() ? -1 : static_cast<int>(std::distance(list.begin(), it));
}

// Whether two lists hold the same entries in the same order.
bool SameEntries(const AutoRunData::EntryList& a, const AutoRunData::EntryList& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), AutoRunData::SameEntry);
}
}  // namespace

void TForm1::LoadLists()
{
    m_pRunData->LoadManagedList();
    m_pRunData->ScanInventory();
    for (const auto& e : m_pRunData->GetManagedList()) m_pIconLoader->RequestIcon(e.Command);
    for (const auto& e : m_pRunData->GetInventoryList()) m_pIconLoader->RequestIcon(e.Command);
}

bool TForm1::ReloadIfRefused(int32_t result)
{
    if (result >= 0) return false;
    // Not reached: the lists stay as the service last gave them (a reload
    // could not read them either), and the same change works once it is back.
    if (result == ERR_SERVICE_UNREACHABLE) return true;
    // The service was restarted, or another client changed what the grid
    // shows: the next try must start from what the service holds.
    LoadLists();
    RowsChanged();
    return true;
}

bool TForm1::SendOptions(const AutoRunData::_AUTORUN_ENTRY_T& entry, const AutoRunOptions& options)
{
    const bool refused = ReloadIfRefused(m_pRunData->SetEntryOptions(entry.Index, entry.Location, entry.Key, options));
    // No longer at its Index: the service listed it elsewhere (another client
    // changed the lists), and both lists were read again to find it there.
    AutoRunData::_AUTORUN_ENTRY_T now;
    if (!refused && !(m_pRunData->FindManagedEntryByIndex(entry.Index, now) && AutoRunData::SameEntry(now, entry)))
        RowsChanged();
    return refused;
}

void TForm1::RowsChanged()
{
    // The thread takes posted messages before queued input.
    if (!m_bInputDropPosted) m_bInputDropPosted = PostMessageW(Handle(), WM_DROP_OLD_INPUT, 0, 0) != FALSE;
}

void TForm1::DropInputToOldRows()
{
    m_bInputDropPosted = false;
    // The new rows on the screen before any input kept acts on them.
    RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    wl::DropQueuedMouseInput(Handle(), m_nGridFilledTime);
    // A dropped button-up would leave the press that began the change
    // holding the mouse.
    StringGrid1.CancelPress();
}

int32_t TForm1::TakeOver(const AutoRunData::_AUTORUN_ENTRY_T& entry)
{
    int32_t result = m_pRunData->TakeUnderControl(entry.Index, entry.Location, entry.Key, m_Defaults);
    if (!ReloadIfRefused(result) || result != ERR_NOT_FOUND) return result;
    // The service knew no such entry: restarted, it has not scanned yet (the
    // reload made it scan), or its inventory changed since. The same entry
    // (as AutoRunData::SameEntry tells entries apart) under its new Index is
    // tried once more.
    const AutoRunData::EntryList inventory = m_pRunData->GetInventoryList();
    const auto again = FindSame(inventory, entry);
    if (again == inventory.end()) return result;
    result = m_pRunData->TakeUnderControl(again->Index, again->Location, again->Key, m_Defaults);
    ReloadIfRefused(result);
    return result;
}

void TForm1::StringGrid1Click(int col, int row)
{
    // (col, row) is the cell of a real press and release: selection changes
    // by keyboard or by the program never arrive here.
    if (m_bInClick) return;
    m_bInClick = true;
    if (row >= 1 && row < StringGrid1.RowCount() && col == kColActive && IsManagedRow(row)) {
        AutoRunData::_AUTORUN_ENTRY_T entry;
        if (m_pRunData->FindManagedEntryByIndex(row - 2, entry)) {
            AutoRunOptions toggled = entry.Options();
            toggled.LaunchOptions ^= LAUNCH_INACTIVE;
            SendOptions(entry, toggled);
        }
        FillGrid();
    }
    m_bInClick = false;
}

void TForm1::StringGrid1DblClick(int col, int row)
{
    if (row < 1 || row >= StringGrid1.RowCount() || col < 0 || col >= StringGrid1.ColCount()) return;
    AutoRunData::_AUTORUN_ENTRY_T entry;
    if (IsManagedRow(row)) {
        // In the Active cell a double click is two clicks, not a release.
        if (col == kColActive || m_nManagedCount <= 0) return;
        if (m_pRunData->FindManagedEntryByIndex(row - 2, entry)) {
            ReloadIfRefused(m_pRunData->ReleaseFromControl(entry.Index, entry.Location, entry.Key));
            FillGrid();
            RowsChanged();
        }
    } else if (IsUnmanagedRow(row)) {
        if (m_pRunData->FindInventoryEntryByIndex(row - m_nUnmanagedSectionRow - 1, entry)) {
            TakeOver(entry);
            FillGrid();
            RowsChanged();
        }
    }
}

bool TForm1::StringGrid1StartDrag(int, int)
{
    // The press (StringGrid1MouseDown) recorded the row and copied its
    // entry; a press on the header, a title or a "<no items>" row drags nothing.
    return m_nDragStartRow != -1;
}

bool TForm1::StringGrid1DragOver(int x, int y)
{
    m_nDragX = x;
    m_nDragY = y;
    const int row = GridRowAt(x, y);
    bool accept = false;
    if (m_nDragSourceRow != -1) {
        accept = IsManagedRow(row) || (m_bDragFromManaged && IsUnmanagedRow(row));
        if (row == 0 && StringGrid1.TopRow() > 1) StringGrid1.SetTopRow(StringGrid1.TopRow() - 1);
    }
    StringGrid1.Invalidate();
    if (m_nDragSourceRow == -1 && row != m_nDragStartRow) m_nDragSourceRow = m_nDragStartRow;
    return accept;
}

void TForm1::StringGrid1EndDrag(int x, int y, bool dropped)
{
    // Cancelled by Escape or the loss of the mouse, or Escape still held at the drop.
    if (!dropped || (GetAsyncKeyState(VK_ESCAPE) & 0x8000)) {
        m_nDragStartRow = -1;
        m_nDragSourceRow = -1;
        StringGrid1.Invalidate();
        return;
    }
    // The drop row is where the button came up, not where the cursor is now.
    const int drop = GridRowAt(x, y);
    const int source = m_nDragSourceRow;
    const AutoRunData::_AUTORUN_ENTRY_T& e = m_DragEntry;
    int current = drop;
    if (source != -1 && source != drop) {
        const bool intoManaged = IsManagedRow(drop);
        if (IsManagedRow(source) && IsManagedRow(drop)) {
            // Another client may have changed the list since the grid was
            // filled: the dragged entry takes the place that the entry shown
            // on the drop row holds in the service's list now. Either of them
            // gone, nothing moves and the grid shows what the service holds;
            // a service not reached leaves the list as it is.
            AutoRunData::_AUTORUN_ENTRY_T target;
            const AutoRunData::EntryList shown = m_pRunData->GetManagedList();
            if (m_pRunData->FindManagedEntryByIndex(drop - 2, target) && m_pRunData->LoadManagedList() >= 0) {
                const AutoRunData::EntryList list = m_pRunData->GetManagedList();
                // Another client took over or released entries: the
                // unmanaged section must show that too.
                if (!SameEntries(shown, list)) m_pRunData->ScanInventory();
                const int from = PlaceOf(list, e);
                const int to = PlaceOf(list, target);
                if (from >= 0 && to >= 0 && from != to) {
                    const AutoRunData::_AUTORUN_ENTRY_T& moved = *std::next(list.begin(), from);
                    ReloadIfRefused(from > to
                                        ? m_pRunData->MoveUp(moved.Index, moved.Location, moved.Key, from - to)
                                        : m_pRunData->MoveDown(moved.Index, moved.Location, moved.Key, to - from));
                }
            }
        } else if (IsManagedRow(source) && IsUnmanagedRow(drop)) {
            ReloadIfRefused(m_pRunData->ReleaseFromControl(e.Index, e.Location, e.Key));
        } else if (IsUnmanagedRow(source) && IsManagedRow(drop)) {
            // The entry the drop row shows, taken before the take-over
            // reloads the list: another client may have changed the list
            // since the grid was filled, so its row says nothing of its place.
            AutoRunData::_AUTORUN_ENTRY_T target;
            const bool hasTarget = m_pRunData->FindManagedEntryByIndex(drop - 2, target);
            if (TakeOver(e) >= 1) {
                // The list is the service's own since the take-over, the new
                // entry at its end; a target gone meanwhile leaves it there.
                const AutoRunData::EntryList list = m_pRunData->GetManagedList();
                const int from = PlaceOf(list, e);
                const int to = hasTarget ? PlaceOf(list, target) : -1;
                if (from > to && to >= 0) {
                    const AutoRunData::_AUTORUN_ENTRY_T& added = *std::next(list.begin(), from);
                    ReloadIfRefused(m_pRunData->MoveUp(added.Index, added.Location, added.Key, from - to));
                }
            }
        }
        FillGrid();
        RowsChanged();
        // The entry dropped into the managed section is the one the user
        // goes on with: its row, which is the drop row unless another
        // client changed the list since the grid was filled.
        const int place = intoManaged ? PlaceOf(m_pRunData->GetManagedList(), e) : -1;
        if (place >= 0) current = place + 2;
    }
    if (source != -1 && current > 0 && current < StringGrid1.RowCount()) StringGrid1.SetRow(current);
    m_nDragSourceRow = -1;
    StringGrid1.Invalidate();
}

void TForm1::m_cScrollBarVerticalChange()
{
    StringGrid1.SetTopRow(m_cScrollBarVertical.Position());
}
