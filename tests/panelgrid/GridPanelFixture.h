#pragma once
// What the grid's tests share: the running service with Run values made by
// the test (some taken under control), the service's lists read back, and
// the points of grid cells in the real panel's window.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "AutoRunData.h"
#include "PanelHarness.h"

namespace gridtest {

using Entry = AutoRunData::_AUTORUN_ENTRY_T;
// An entry's options: PreDelayMS, PostDelayMS, MaxTimeAfterLogonMS, LowCPU, LowIO, LaunchOptions.
using Six = std::array<int32_t, 6>;
inline Six SixOf(const Entry& e)
{
    return {e.PreDelayMS, e.PostDelayMS, e.MaxTimeAfterLogonMS, e.LowCPU, e.LowIO, e.LaunchOptions};
}

// The test's Run values (HKLM, 64-bit view): "LumvikGrid" + letter.
std::wstring ValueName(wchar_t letter);
std::wstring ValueData(wchar_t letter);
void SetRunValue(wchar_t letter);
void DeleteRunValue(wchar_t letter);
// The value's type and bytes; false when it is missing.
bool ReadRunValue(wchar_t letter, DWORD& type, std::string& bytes);

// The service's lists as a fresh client copy sees them.
std::vector<Entry> ManagedList();
std::vector<Entry> InventoryList();
// The Keys of the managed list in order.
std::vector<std::wstring> ManagedKeys();
// The managed entry with that Key (Index -1 when none).
Entry Managed(const std::wstring& key);
// Waits until the service's managed list holds these letters' Keys in this
// order; the failure names what it holds.
::testing::AssertionResult OrderBecomes(const std::wstring& letters);
// The grid row of an unmanaged entry of the test's, as the service's
// inventory lists it, with `managed` entries above the unmanaged title.
int InventoryRow(wchar_t letter, int managed);
// The same for the first inventory entry that match accepts; -1 when none does.
int InventoryRowWhere(const std::function<bool(const Entry&)>& match, int managed);
// Another client (the test) releases the managed entry of that letter.
void ReleaseElsewhere(wchar_t letter);

// Two services of the same display name (none) and account, made by
// MakeTwinServices; a match for the entry of one of them by service name.
extern const std::wstring kTwinServices[2];
std::function<bool(const Entry&)> IsService(const std::wstring& name);

// The service running with an empty store for the program; each test starts
// with none of the test's values managed, the given letters as Run values
// and the first `managed` of them taken under control in that order.
class GridPanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Prepare(const std::wstring& letters, int managed);
    // Makes the twin services; TearDown releases everything and deletes them
    // (released first, so that their autostart is back before they go).
    void MakeTwinServices();
    // Starts the real panel and waits for its window and its grid.
    void StartPanel();

    // The grid window inside the panel and the centre of a cell, in the
    // panel's client coordinates (the built-in column widths apply).
    HWND Grid() const;
    POINT CellPoint(int col, int row, int dx = 0) const;
    // Mouse steps at client coordinates of the panel, one message each.
    void Press(POINT p, bool right = false) const;
    void MoveMouse(POINT p) const;
    void ReleaseButton(POINT p, bool right = false) const;
    // A click on a cell, and time after it: the next click, at another spot
    // or not, is no double click.
    void ClickCell(int col, int row, int dx = 0) const;
    // A click into the option editor's Delay edit, or into another edit of it.
    void ClickDelayEdit() const;
    void ClickEdit(HWND edit) const;
    // Lets the panel work off what it was sent so far.
    void Settle() const;
    // The option editor's Delay edit: the upper of its two edits.
    HWND DelayEdit() const;
    // Its Max. Delay edit: the lower one.
    HWND MaxDelayEdit() const;
    // What the editor shows: its Delay text, empty when it is inactive.
    std::wstring EditorDelay() const;
    // The grid's current row as the screen shows it (the pale yellow fill),
    // among the first `rows` rows; -1 when none is, -2 when several are.
    int ShownCurrentRow(int rows) const;

    paneltest::Panel panel;
    std::wstring letters_;
    bool twinsMade_ = false;
};

}  // namespace gridtest
