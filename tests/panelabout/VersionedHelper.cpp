// A small program the panel's process tests start:
//   exit <code>              exits with code
//   sleep <ms> <code>        sleeps, then exits with code
//   record <file> <args...>  writes its whole command line (UTF-16) to file
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 100;
    std::wstring what = argv[1];
    if (what == L"exit" && argc >= 3) return _wtoi(argv[2]);
    if (what == L"sleep" && argc >= 4) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return _wtoi(argv[3]);
    }
    if (what == L"record" && argc >= 3) {
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 101;
        const wchar_t* line = GetCommandLineW();
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(wcslen(line) * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
        return 0;
    }
    return 100;
}
