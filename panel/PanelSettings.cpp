/*
 * Loads and saves the panel's window bounds, column widths and default options as integers in
 * section "GENERAL" through CIniHandler, and pulls restored window bounds back onto a monitor.
 * Reading opens the store once and gives each value its own fallback. Writing stops early only
 * when the store cannot be opened; after that it writes every value even once one has failed, and
 * reports false if any failed.
 */
#include "PanelSettings.h"

#include <algorithm>
#include <string>

#include "CIniHandler.h"

namespace {

const wchar_t kSection[] = L"GENERAL";

// Value names "Column0", "Column1", and so on, one per grid column.
std::wstring ColumnName(int column) { return L"Column" + std::to_wstring(column); }

int Read(CIniHandler& ini, const wchar_t* name, int def)
{
    int value = def;
    ini.ExchangeInteger(value, kSection, name, def);   // a failed read leaves the default
    return value;
}

}  // namespace

PanelSettings ReadPanelSettings(int defaultTop, int defaultLeft, int columnCount)
{
    PanelSettings s;
    CIniHandler ini(false);
    ini.OpenRead();
    s.Top = Read(ini, L"Top", defaultTop);
    s.Left = Read(ini, L"Left", defaultLeft);
    s.Maximized = Read(ini, L"Maximized", 0) != 0;
    s.Height = Read(ini, L"Height", 700);
    s.Width = Read(ini, L"Width", 900);

    // Every column starts at width 40; a negative count gives no columns.
    s.Columns.assign(static_cast<size_t>(std::max(columnCount, 0)), 40);
    // Column0 below 1 (unsaved or zero) means no stored layout: the first ten columns take the
    // built-in widths and any beyond ten stay 40. For example, 12 columns give 40, 40, 215, … 225,
    // 40, 40. Otherwise each column is read, and a missing one reads as 40.
    if (Read(ini, ColumnName(0).c_str(), -1) < 1) {
        for (int n = 0; n < columnCount && n < kPanelColumnCount; ++n) s.Columns[n] = kBuiltInColumnWidths[n];
    } else {
        for (int n = 0; n < columnCount; ++n) s.Columns[n] = Read(ini, ColumnName(n).c_str(), 40);
    }

    s.DefaultPostDelay = Read(ini, L"DefaultPostDelay", 2000);
    if (s.DefaultPostDelay < 0) s.DefaultPostDelay = 2000;
    s.DefaultCPULoad = Read(ini, L"DefaultCPULoad", 30);
    // Example: a stored 95 falls back to 30; 0 and 90 are kept.
    if (s.DefaultCPULoad < 0 || s.DefaultCPULoad > 90) s.DefaultCPULoad = 30;
    s.DefaultIOLoad = Read(ini, L"DefaultIOLoad", 30);
    if (s.DefaultIOLoad < 0 || s.DefaultIOLoad > 90) s.DefaultIOLoad = 30;
    // Any integer is accepted here; only zero or non-zero matters to the panel.
    s.CheckForUpdates = Read(ini, L"CheckForUpdates", 1);
    return s;
}

bool WritePanelSettings(const PanelSettings& s)
{
    CIniHandler ini(false);
    if (!ini.OpenWrite()) return false;
    // A failed write clears ok for good, while the remaining values are still written.
    int ok = 1;
    auto write = [&](const std::wstring& name, int value) { ok &= ini.ExchangeInteger(value, kSection, name, 0); };
    write(L"Top", s.Top);
    write(L"Left", s.Left);
    // Maximized is written as the text "1" or "0", not through ExchangeInteger.
    std::wstring maximized = s.Maximized ? L"1" : L"0";
    ok &= ini.ExchangeString(maximized, kSection, L"Maximized", L"0");
    write(L"Height", s.Height);
    write(L"Width", s.Width);
    // Writes as many columns as the vector holds, whatever count was read.
    for (size_t n = 0; n < s.Columns.size(); ++n) write(ColumnName(static_cast<int>(n)), s.Columns[n]);
    write(L"DefaultPostDelay", s.DefaultPostDelay);
    write(L"DefaultCPULoad", s.DefaultCPULoad);
    write(L"DefaultIOLoad", s.DefaultIOLoad);
    write(L"CheckForUpdates", s.CheckForUpdates);
    ini.Close();
    return ok != 0;
}

RECT KeepOnMonitor(const RECT& bounds)
{
    // Bounds that touch any monitor, even partly, are returned as they are.
    if (MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL)) return bounds;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // Without the nearest monitor's data the bounds stay unmoved.
    if (!GetMonitorInfoW(MonitorFromRect(&bounds, MONITOR_DEFAULTTONEAREST), &info)) return bounds;
    const RECT& area = info.rcWork;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // Keep the top left corner on the monitor even when the window is larger.
    const int left = std::max<int>(area.left, std::min<int>(bounds.left, area.right - width));
    // Example: work area 0..1040, height 700, top 2000 gives max(0, min(2000, 340)) = 340; with
    // height 1200 the inner value is −160, so top becomes 0.
    const int top = std::max<int>(area.top, std::min<int>(bounds.top, area.bottom - height));
    // Only the position changes; width and height are kept.
    return RECT{left, top, left + width, top + height};
}
