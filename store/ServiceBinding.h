#pragma once
// The control panel's binding to the service's pipe: process-wide, one at a
// time (the string binding in RpcStringBinding, the handle in the binding
// variable of the interface definition). Used by the client-mode halves of
// AutoRunData only, on the panel's main thread.
#include <windows.h>

#include <cstdint>

#include "AutoRunData.h"

// True when the endpoint is bound and the service is listening; on false no
// binding state is left behind.
bool BindToService();
// Frees the string binding and the binding handle.
void UnbindFromService();

// One entry read over the control interface (the managed list's or the
// inventory's) into a fresh record; returns the service's answer, and the
// record holds the entry when it is not negative. Raises like any remote
// call: run it inside the RPC guard.
LONG ReadRemoteEntry(void* context, bool managed, int32_t index, AutoRunData::_AUTORUN_ENTRY_T& e);
