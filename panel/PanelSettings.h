#pragma once
// The control panel's own settings: window bounds, column widths and the
// default options, under HKEY_CURRENT_USER REGISTRY_KEY, section "GENERAL".
#include <windows.h>

#include <vector>

struct PanelSettings {
    int Top = 0;
    int Left = 0;
    bool Maximized = false;
    int Height = 700;
    int Width = 900;
    std::vector<int> Columns;
    int DefaultPostDelay = 2000;
    int DefaultCPULoad = 30;
    int DefaultIOLoad = 30;
    int CheckForUpdates = 1;
};

inline constexpr int kPanelColumnCount = 10;
inline constexpr int kBuiltInColumnWidths[kPanelColumnCount] = {40, 40, 215, 58, 76, 45, 62, 62, 122, 225};

// Reads every value; one that is missing, of another type or text that is no
// number reads as its default, and so does a default option that the Options
// dialog could not have set (a negative delay, a load outside 0..90).
PanelSettings ReadPanelSettings(int defaultTop, int defaultLeft, int columnCount);

// Writes every value in the order the panel always has. False when the key
// cannot be opened for writing or a value cannot be written.
bool WritePanelSettings(const PanelSettings& settings);

// Bounds that lie on no monitor, moved onto the nearest one (inside its work
// area as far as the size allows); other bounds unchanged.
RECT KeepOnMonitor(const RECT& bounds);
