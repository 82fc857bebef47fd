#pragma once
// The control panel's main window: the entry grid with its scroll bar, the
// option editor below it, the logo and the two links, on a solid background.
// It owns the client-mode AutoRunData through which every list is read and
// changed (all on the main thread), and it writes the panel's settings when
// it closes. Its window class is "TForm1"; its caption contains the product
// name, by which the installer finds it to send the close request.
//
// The class is built by several files (TForm1*.cpp); each keeps its members
// in its own block below.
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "AutoRunData.h"
#include "CEventQueue.h"
#include "CheckBox.h"
#include "Control.h"
#include "CriticalSection.h"
#include "EntryOptions.h"
#include "Form.h"
#include "Grid.h"
#include "GridTexts.h"
#include "IconLoader.h"
#include "ImageList.h"
#include "PanelDefaults.h"
#include "Picture.h"
#include "StepButtons.h"
#include "TColorButtonNF.h"
#include "TSettingsForm.h"
#include "Timer.h"
#include "VersionCheckStart.h"

class TForm1 : public wl::Form {
public:
    TForm1();
    ~TForm1() override;

    // Shows the window as FormCreate left it (normal or maximised).
    void ShowMainWindow();

    // ===== frame: program window, settings, layout, background, timer, links =====
    void FormCreate();
    void FormClose();
    void FormResize();
    void FormShow();
    void PaintBox1Paint(HDC dc, const RECT& box);
    // Fills the box from one colour to the other in up to 256 bands.
    static void PaintGradient(HDC dc, const RECT& box, COLORREF from, bool vertical, COLORREF to);
    void Timer1Timer();
    void LabelMouseEnter(wl::Label& sender);
    void LabelMouseLeave(wl::Label& sender);
    void LabelAboutClick(wl::Label& sender);
    void LabelOptionsClick(wl::Label& sender);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleCopyData(WPARAM wParam, LPARAM lParam);
    void UpdateCaption();

    // Components of the frame.
    wl::Picture Image1;
    wl::ScrollBar m_cScrollBarVertical;
    wl::ImageList ImageList1;
    wl::Timer Timer1;
    wl::Label LabelOptions;
    wl::Label LabelAbout;
    wl::Label m_cLabelUsageInfo;
    wl::Label LabelSelection;

    // Members shared by the whole window, in the order the panel has always had.
    bool m_bInClick = false;
    int32_t m_nManagedCount = 0;
    int32_t m_nInventoryCount = 0;
    int32_t m_nManagedSectionRow = 0;
    int32_t m_nUnmanagedSectionRow = 0;
    int32_t m_nSelectedIndex = -1;
    bool m_bEditorReady = false;
    std::wstring m_sProgramFolder;
    std::unique_ptr<cl::CriticalSection> m_pImageListLock;
    std::unique_ptr<AutoRunData> m_pRunData;
    int32_t m_nDragX = 0;
    int32_t m_nDragY = 0;
    int32_t m_nDragStartRow = 0;
    int32_t m_nDragSourceRow = -1;
    bool m_bDragFromManaged = false;
    _PANEL_DEFAULTS_T m_Defaults;
    AutoRunData::_AUTORUN_ENTRY_T m_DragEntry;

    // Frame state.
    int m_nImage1Left = 0;
    int m_nImage1Top = 0;
    RECT m_GridBounds{};              // where the entry grid lies, set by FormResize
    bool m_bStartMaximized = false;   // the stored "Maximized", applied when shown
    uint32_t m_nTimerTicks = 0;

    // Where the frame meets the grid: its place, rows and column widths.
    void PlaceGrid(const RECT& bounds);
    int GridVisibleRows() const;
    int GridColCount() const;
    int GridColWidth(int column) const;
    void SetGridColWidth(int column, int width);
    std::array<int, 10> m_nColumnWidths{};

    // ===== grid (entry grid, moves, icon loader) =====
    // The entry grid (TForm1_Grid.cpp) and moving entries (TForm1_Moves.cpp).
    void CreateGrid();
    void FillGrid();
    void StringGrid1DrawCell(HDC dc, int col, int row, const RECT& rect, wl::Grid::CellState state);
    // The drag label, over all cells of one paint.
    void DrawDragLabel(HDC dc);
    bool StringGrid1SelectCell(int col, int row);
    void OnDelayedCommand(EventArgs args);
    void FitColumns();
    void StringGrid1MouseDown(wl::Grid::Button button, int x, int y);
    void StringGrid1MouseUp(wl::Grid::Button button, int x, int y);
    HCURSOR StringGrid1CellCursor(int col, int row);
    void StringGrid1TopLeftChanged();
    void StringGrid1Click(int col, int row);
    void StringGrid1DblClick(int col, int row);
    bool StringGrid1StartDrag(int x, int y);
    bool StringGrid1DragOver(int x, int y);
    void StringGrid1EndDrag(int x, int y, bool dropped);
    void m_cScrollBarVerticalChange();
    // Both lists afresh from the service (which scans the origins anew), and
    // the icons of their targets asked for; when the window is made, and
    // whenever the service refused a change.
    void LoadLists();
    // After a change: a refusal reloads the lists, so that the grid shows
    // what the service holds; a service not reached leaves them as they are.
    // True when the change was not made.
    bool ReloadIfRefused(int32_t result);
    // Sends an entry's options (the Active cell, the editor), with
    // ReloadIfRefused's answer. When the entry was found elsewhere in the
    // service's lists, its rows have changed (RowsChanged).
    bool SendOptions(const AutoRunData::_AUTORUN_ENTRY_T& entry, const AutoRunOptions& options);
    // After a change that may leave a row showing another entry (take-over,
    // release, move, the reload after a refusal): mouse input given before
    // the grid was filled anew was aimed at the old rows and is dropped, by a
    // posted message that comes after the change's handler and before that
    // input. Keys stay.
    void RowsChanged();
    void DropInputToOldRows();
    static constexpr UINT WM_DROP_OLD_INPUT = WM_APP + 1;
    bool m_bInputDropPosted = false;
    DWORD m_nGridFilledTime = 0;     // tick count at the end of the last FillGrid
    // Takes an inventory entry under control with the default options (once
    // more after a refusal, when the reload finds the entry again); the
    // result of the take-over.
    int32_t TakeOver(const AutoRunData::_AUTORUN_ENTRY_T& entry);
    bool IsManagedRow(int row) const;
    bool IsUnmanagedRow(int row) const;
    int GridRowAt(int x, int y) const;
    // Draws image `index` of ImageList1 (asked for beforehand) under the image-list lock.
    void DrawIcon(HDC dc, int index, int x, int y);

    wl::Grid StringGrid1;
    std::unique_ptr<IconLoader> m_pIconLoader;   // declared after ImageList1: ends before it goes
    GridTextCache m_GridTexts;
    wl::UniqueFont m_GridFont;
    wl::UniqueFont m_GridBoldFont;
    bool m_bGridFilled = false;      // the first fill chose the initial selection
    bool m_bInSelectCell = false;
    int m_nPaintRow = -1;            // the managed row whose entry the paint looked up last
    bool m_bPaintRowInactive = false;
    // The selection follows its entry by identity (AutoRunData::SameEntry):
    // taken when a row is selected, found again after every refill wherever
    // the entry went. An entry gone from both lists leaves nothing selected.
    void RememberSelectedEntry(int row);
    void FollowSelectedEntry();
    int RowOfSelectedEntry();        // -1 when the entry is in neither list
    bool m_bEntrySelected = false;   // the current row showed an entry when selected
    AutoRunData::_AUTORUN_ENTRY_T m_SelectedEntry;

    // ===== option editor and Options dialog =====
    // Builds the editor's controls (construction) and places them below the
    // grid (FormResize).
    void CreateOptionEditor();
    void LayoutOptionEditor();
    void ShowEntryOptions(int32_t index);
    // sender: the control whose change event ran, or this form for the
    // editor's own filling.
    void ApplyOnChange(const void* sender);
    void ButtonApplyClick(TColorButtonNF& sender);
    int32_t BuildLaunchOptions();
    void CheckBoxChange(wl::CheckBox& sender);
    void ComboBoxWeekdaysChange(const void* sender);
    void ComboBoxChange(wl::ComboBox& sender);
    void EditChange(wl::Edit& sender);
    void UpDownPostDelayChangingEx(bool up);
    // The controls as a value, and back.
    panel::EditorState ReadOptionEditor();
    // Sets an edit's text without its change event sending anything.
    void SetEditTextQuietly(wl::Edit& edit, const std::wstring& text);

    wl::Label LabelDelay{*this};
    wl::Edit EditPostDelay;
    wl::StepButtons UpDownPostDelay;
    wl::Label LabelDelaySec{*this};
    std::unique_ptr<wl::CheckBox> CheckBoxMaxDelay;
    wl::Edit EditMaxDelay;
    wl::Label LabelMaxDelaySec{*this};
    wl::Label LabelPriority{*this};
    wl::ComboBox ComboBoxPriority;
    wl::Label LabelWindowState{*this};
    wl::ComboBox ComboBoxWindowState;
    wl::Label LabelCpuLoad{*this};
    wl::ComboBox ComboBoxMaxCpuLoad;
    wl::Label LabelDiskLoad{*this};
    wl::ComboBox ComboBoxMaxDiskLoad;
    wl::Label LabelWeekdays{*this};
    wl::ComboBox ComboBoxWeekdays;
    // Monday .. Sunday, in the order of the day boxes.
    std::array<std::unique_ptr<wl::CheckBox>, 7> m_cDayBoxes;
    std::unique_ptr<wl::CheckBox> CheckBoxCheckForRunningInstances;
    std::unique_ptr<wl::CheckBox> CheckBoxRemoveDuplicate;
    std::unique_ptr<wl::CheckBox> CheckBoxOnlyIfNetworkAvailable;
    std::unique_ptr<TColorButtonNF> ButtonApply;
    wl::Tooltip m_cEditorHints;
    wl::UniqueFont m_hDayFont;
    // Where the editor put the controls that the links line up with.
    int EditorRemoveDuplicateTop() const;
    RECT EditorApplyBounds() const;
    // The Options dialog: one instance for the panel's life, reused.
    std::unique_ptr<TSettingsForm> m_pSettingsForm;

    // ===== About box, deferred calls, version check =====
    VersionParts m_OwnVersion;     // the panel's own file version
    bool m_bVersionCheckStarted = false;
    void OnUpdateCaption(EventArgs args);
    void StartVersionCheck();

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC dc, const RECT& client) override;
    void OnClose() override;
    void OnResize() override;
    void OnShow() override;
};
