#pragma once
// The control panel's default options for newly managed entries and its
// update-check switch. The Options dialog edits the record in place.
#include <cstdint>

#include "AutoRunCodes.h"
#include "AutoRunOptions.h"

struct _PANEL_DEFAULTS_T {
    int32_t PreDelayMS = 0;
    int32_t PostDelayMS = 2000;
    int32_t MaxTimeAfterLogonMS = -1;
    int32_t LowCPU = 0;
    int32_t LowIO = 0;
    int32_t LaunchOptions = LAUNCH_DEFAULT;
    int32_t CheckForUpdates = 0;   // non-zero: start the version check once per run

    // What an entry taken over from the panel receives.
    AutoRunOptions Options() const
    {
        return {.PreDelayMS = PreDelayMS,
                .PostDelayMS = PostDelayMS,
                .MaxTimeAfterLogonMS = MaxTimeAfterLogonMS,
                .LowCPU = LowCPU,
                .LowIO = LowIO,
                .LaunchOptions = LaunchOptions};
    }
};
