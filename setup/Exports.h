#pragma once
// What the installer calls: no arguments, a signed 32-bit result, reached by
// name through NSIS's generic library call (not the plug-in stack).
#include <windows.h>

#include <cstdint>

extern "C" {
// 1 when the service is stopped, not installed or cannot be queried; else 0.
std::int32_t WINAPI IsServiceStoppedOrNotInstalled();
// 0 when the start request was accepted, else the Windows error code.
std::int32_t WINAPI ZelvanLumvikStartService();
// Closes the version check tool and the control panel: 0 closed, 4 closed but
// started again meanwhile, 2 had to be terminated, 256 the sequence failed.
std::int32_t WINAPI ZelvanLumvikExit();
}
