// Started by the end-to-end start tests in the forms a user's autostart
// entries take, so its arguments are not its own to choose: it finds its log
// through the registry (HKCU\Software\LumvikTests\StartRecorder, value
// "Log"). It appends one line, tab-separated: its own image path, its command
// line, its current folder, then for each argument that names an existing
// file the argument and the file's bytes in hex. With the argument --stay it
// stays alive for a minute afterwards.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "HelperLog.h"

namespace {

std::wstring LogPath()
{
    wchar_t path[MAX_PATH] = {};
    DWORD bytes = sizeof(path) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\LumvikTests\\StartRecorder", L"Log", RRF_RT_REG_SZ, nullptr,
                     path, &bytes) != ERROR_SUCCESS)
        return L"";
    return path;
}

// The bytes of a file as hex; false when it cannot be read.
bool FileHex(const std::wstring& path, std::wstring& hex)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    unsigned char buffer[4096];
    DWORD got = 0;
    const BOOL read = ReadFile(f, buffer, sizeof(buffer), &got, nullptr);
    CloseHandle(f);
    if (!read) return false;
    static const wchar_t digits[] = L"0123456789abcdef";
    hex.clear();
    for (DWORD i = 0; i < got; ++i) {
        hex.push_back(digits[buffer[i] >> 4]);
        hex.push_back(digits[buffer[i] & 15]);
    }
    return true;
}

}  // namespace

int wmain()
{
    const std::wstring log = LogPath();
    if (log.empty()) return 2;
    wchar_t image[MAX_PATH] = {}, cwd[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::wstring line = std::wstring(image) + L"\t" + GetCommandLineW() + L"\t" + cwd;
    bool stay = false;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) {
            std::wstring hex;
            if (wcscmp(argv[i], L"--stay") == 0) stay = true;
            else if (FileHex(argv[i], hex)) line += std::wstring(L"\t") + argv[i] + L"\t" + hex;
        }
        LocalFree(argv);
    }
    AppendUtf8Line(log, line + L"\n");
    if (stay) Sleep(60000);
    return 0;
}
