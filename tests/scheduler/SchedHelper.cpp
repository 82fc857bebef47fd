// Started by the scheduler tests: appends one line to the file named by its
// first argument (the tick count at which it was created, command line,
// current directory and whether the starter's own marker variable reached
// it), then stays alive for the number of milliseconds in its second
// argument, if any.
#include <windows.h>

#include <cwchar>
#include <string>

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
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    // Several helpers may append at once: retry while another holds the file.
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE f = CreateFileW(argv[1], FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
            CloseHandle(f);
            break;
        }
        Sleep(10);
    }
    if (argc >= 3) Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
}
