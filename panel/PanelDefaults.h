#pragma once
// The control panel's default options for newly managed entries and its
// update-check switch. The Options dialog edits the record in place.
#include "AutoRunCodes.h"
#include "AutoRunOptions.h"

// The first six values are the options of an entry taken over from the panel.
struct _PANEL_DEFAULTS_T : AutoRunOptions {
    _PANEL_DEFAULTS_T() { PostDelayMS = 2000; }
    int32_t CheckForUpdates = 0;   // non-zero: start the version check once per run
};
