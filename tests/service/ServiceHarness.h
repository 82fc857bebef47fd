#pragma once
// Installs the service program from the test folder into the prefix's
// service control manager, starts, stops and removes it. Used by every test
// that needs the running service.
#include <windows.h>

#include <string>

#include "Definitions.h"

namespace testsupport {

std::wstring ServiceProgram();
// Runs a program with arguments; its exit code (full 32 bits), or
// STILL_ACTIVE when it did not end in time.
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 30000);
// Runs the service program with arguments; its exit code (full 32 bits), or
// STILL_ACTIVE when it did not end in time.
DWORD RunServiceProgram(const std::wstring& arguments, DWORD timeoutMs = 30000);

// Of the product's service, or of the service named.
DWORD ServiceState(const wchar_t* name = SERVICE_NAME);   // 0 when the service is not installed
DWORD ServiceProcessId();     // 0 when not running
bool WaitForServiceState(DWORD state, DWORD timeoutMs, const wchar_t* name = SERVICE_NAME);
// True once the control interface answers on the pipe.
bool WaitUntilListening(DWORD timeoutMs);

bool InstallService();
// Starts it and waits until the control interface listens.
bool StartLumvikService(DWORD timeoutMs = 20000);
// Stops it and waits until its process has ended.
bool StopLumvikService(DWORD timeoutMs = 20000);
// Kills the service's process outright and waits for its end.
bool KillService(DWORD timeoutMs = 20000);
// Stops and uninstalls whatever is there; safe to call any time.
void RemoveService();
// The managed-list store of the service, deleted (both registry views).
void DeleteServiceStore();

}  // namespace testsupport
