/*
 * Reads the panel's file version, turns it into the version check tool's command line, and runs a
 * program hidden while waiting a bounded time for its exit code. GetFileVersionParts feeds
 * VersionCheckCommandLine, whose text becomes the args of RunProcessAndWait, which hands the
 * started process to WaitForProcessResult.
 */
#include "VersionCheckStart.h"

#include <cstdio>
#include <vector>

#include "Unique.h"

bool GetFileVersionParts(const std::wstring& fileName, VersionParts& parts)
{
    // Reset first, so that every false return below leaves all four parts at 0.
    parts = VersionParts{};
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(fileName.c_str(), 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query "\\" yields the fixed-size block; a shorter length would make the reads below
    // run past it.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return false;
    }
    parts.major = HIWORD(info->dwFileVersionMS);
    parts.minor = LOWORD(info->dwFileVersionMS);
    parts.release = HIWORD(info->dwFileVersionLS);
    parts.build = LOWORD(info->dwFileVersionLS);
    return true;
}

std::wstring VersionCheckCommandLine(const VersionParts& version)
{
    wchar_t text[64] = {};
    swprintf(text, 64, L"%d.%d.%.2d.%.4d 1 0", version.major, version.minor, version.release, version.build);
    return text;
}

std::int32_t WaitForProcessResult(HANDLE process, std::uint64_t deadlineTick)
{
    for (;;) {
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) {
            DWORD code = 0;
            if (!GetExitCodeProcess(process, &code)) return 0;
            return static_cast<std::int32_t>(code);
        }
        // This runs only after a wait that timed out, so a process that has ended wins over a
        // deadline that has passed.
        if (GetTickCount64() >= deadlineTick) return -2;
    }
}

std::int32_t RunProcessAndWait(const std::wstring& /*folder*/, const std::wstring& program, const std::wstring& args,
                               std::int32_t timeoutSeconds, bool show)
{
    std::wstring commandLine = L"\"" + program + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = show ? SW_SHOW : SW_HIDE;
    cl::UniqueProcessInformation pi;
    // No handle inheritance: the tool outlives the wait and must not hold
    // the panel's files, pipes or mutex.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi.put())) {
        return -1;
    }
    // Seconds become milliseconds in 64 bits, so 30 gives 30000; zero or a negative value adds no
    // time.
    std::uint64_t timeoutMs = timeoutSeconds > 0 ? static_cast<std::uint64_t>(timeoutSeconds) * 1000 : 0;
    return WaitForProcessResult(pi.get().hProcess, GetTickCount64() + timeoutMs);
}
