// Started by the scheduler tests: appends one line to the file named by its
// first argument (the tick count at which it was created, command line,
// current directory and whether the starter's own marker variable reached
// it), then stays alive for the number of milliseconds in its second
// argument, if any.
#include <windows.h>

#include <cwchar>
#include <string>

#include "HelperLog.h"

namespace {

// The tick count at the moment the starter created this process. A loaded
// machine can take a varying while to bring a new process as far as its
// first line, so the time of that line says little about when the starter
// acted; the creation time is the starter's own moment.
DWORD CreationTick()
{
    const DWORD now = GetTickCount();
    FILETIME created{}, exited{}, kernel{}, user{}, current{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return now;
    GetSystemTimeAsFileTime(&current);
    const auto value = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    if (value(current) < value(created)) return now;
    return now - static_cast<DWORD>((value(current) - value(created)) / 10000);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    const DWORD tick = CreationTick();
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    wchar_t marker[16] = {};
    const bool inherited = GetEnvironmentVariableW(L"LUMVIK_STARTER_ONLY", marker, 16) > 0;

    std::wstring line = std::to_wstring(tick) + L"|" + GetCommandLineW() + L"|" + cwd + L"|" +
                        (inherited ? L"inherited" : L"own") + L"\n";
    AppendUtf8Line(argv[1], line);
    if (argc >= 3) Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
}
