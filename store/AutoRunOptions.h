#pragma once
// The six options of one entry, as one value. The fields are declared in the
// order in which the control interface carries them (AutoRunDataRpc.idl);
// the record holds them under the same names (AutoRunData::_AUTORUN_ENTRY_T:
// Options and SetOptions). A default-constructed value is a fresh record's.
#include <cstdint>

#include "AutoRunCodes.h"

struct AutoRunOptions {
    int32_t PreDelayMS = 0;
    int32_t PostDelayMS = 0;
    int32_t MaxTimeAfterLogonMS = -1;
    int32_t LowCPU = 0;
    int32_t LowIO = 0;
    int32_t LaunchOptions = LAUNCH_DEFAULT;

    // A delay below zero would hold back every entry behind this one for ever.
    bool HasNegativeDelay() const { return PreDelayMS < 0 || PostDelayMS < 0; }

    bool operator==(const AutoRunOptions&) const = default;
};
