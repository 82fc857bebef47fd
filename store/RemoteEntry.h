#pragma once
// The control panel's reader of one entry over the control interface.
#include <windows.h>

#include <cstdint>

#include "AutoRunData.h"

// One entry read over the control interface (the managed list's or the
// inventory's) into a fresh record; returns the service's answer, and the
// record holds the entry when it is not negative. Raises like any remote
// call: run it inside the RPC guard.
LONG ReadRemoteEntry(void* context, bool managed, int32_t index, AutoRunData::_AUTORUN_ENTRY_T& e);
