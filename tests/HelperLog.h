#pragma once
// For the small programs the tests start: one line appended to a log that
// several of them may write at once. Header only, since the helpers link
// nothing of the project.
#include <windows.h>

#include <string>

// Appends line as UTF-8, retrying while another helper holds the file.
inline void AppendUtf8Line(const std::wstring& path, const std::wstring& line)
{
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
            CloseHandle(f);
            return;
        }
        Sleep(10);
    }
}
