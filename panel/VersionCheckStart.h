#pragma once
// The panel's own file version and the start of the version check tool with
// it (once per run, decided by the main window's timer).
#include <windows.h>

#include <cstdint>
#include <string>

#include "FileVersion.h"

// Fills parts from the file's fixed version information and returns true;
// on any failure sets all four to 0 and returns false. Wide API: a program
// folder outside the ANSI code page still reads.
bool GetFileVersionParts(const std::wstring& fileName, VersionParts& parts);

// The tool's arguments for the running version: "%d.%d.%.2d.%.4d 1 0"
// (the tool shows its result itself; the third argument is unused).
std::wstring VersionCheckCommandLine(const VersionParts& version);

// Starts "program" args, hidden unless show, without handing it any of our
// handles, and waits at most about timeoutSeconds (at least one 100 ms wait).
// Returns -1 when it could not be started, -2 when it still runs at the
// deadline (it keeps running), else its exit code (0 when unreadable).
// folder is not used.
std::int32_t RunProcessAndWait(const std::wstring& folder, const std::wstring& program, const std::wstring& args,
                               std::int32_t timeoutSeconds, bool show);

// The waiting part: polls the process every 100 ms until deadlineTick
// (GetTickCount64). A process that has ended is reported as ended, also
// when the deadline has already passed.
std::int32_t WaitForProcessResult(HANDLE process, std::uint64_t deadlineTick);
