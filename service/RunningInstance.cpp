/*
 * Finds whether a program runs by turning its command into an executable path, stripping the
 * volume part, and comparing that with each process's stripped image path, the image side in upper
 * case.
 */
#include "RunningInstance.h"

#include <psapi.h>

#include "CaseMap.h"
#include "CommandLineUtils.h"
#include "ProcessList.h"
#include "Unique.h"

std::wstring StripVolumePrefix(const std::wstring& path)
{
    if (path.size() < 3) return L"";
    // A drive letter's colon at index 1 means "C:\" leads, so "C:\dir\a.exe" gives "dir\a.exe";
    // otherwise the volume ends at the third backslash, so "\Device\HarddiskVolume2\dir\a.exe"
    // also gives "dir\a.exe".
    if (path.find(L':') == 1) return path.substr(3);
    int backslashes = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == L'\\' && ++backslashes == 3) return path.substr(i + 1);
    }
    return L"";
}

std::wstring GetProcessImagePath(HANDLE process)
{
    wchar_t buffer[260] = {};
    DWORD length = GetModuleFileNameExW(process, nullptr, buffer, 260);
    // The device-form image name is the fallback, which is why the volume part is stripped rather
    // than compared.
    if (length == 0) length = GetProcessImageFileNameW(process, buffer, 260);
    if (length == 0) return L"";
    std::wstring image(buffer, length);
    if (image.size() <= 2) return L"";
    return StripVolumePrefix(image);
}

bool IsProgramRunning(const std::wstring& command, HANDLE userToken)
{
    const std::wstring path = ExtractExecutablePath(command, userToken);
    const size_t exe = path.find(L".EXE");
    if (exe == std::wstring::npos || exe + 4 != path.size()) return false;
    const std::wstring key = StripVolumePrefix(path);

    bool running = false;
    cl::ForEachProcess([&](const PROCESSENTRY32W& pe) {
        std::wstring image;
        {
            cl::UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pe.th32ProcessID));
            // A process that cannot be opened is skipped, and the walk goes on.
            if (!process) return true;
            image = GetProcessImagePath(process.get());
        }
        running = !image.empty() && cl::UpperCase(image) == key;
        // Returning false ends the walk at the first match.
        return !running;
    });
    return running;
}
