// A stand-in for the session library, for tests only: Wine's lists no
// session, so no user's session would ever be found. This one reports the
// prefix's user in one active console session and hands out a primary copy
// of the caller's own token as that user's token. Loaded by a copy of the
// installed service through an override for that program; never shipped.
#include <windows.h>
#include <wtsapi32.h>

#include <cstdlib>
#include <cwchar>

namespace {

LPWSTR CopyText(const wchar_t* text, DWORD* bytes)
{
    const size_t n = wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
    if (!copy) return nullptr;
    wmemcpy(copy, text, n);
    if (bytes) *bytes = static_cast<DWORD>(n * sizeof(wchar_t));
    return copy;
}

}  // namespace

extern "C" {

BOOL WINAPI WTSEnumerateSessionsW(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW* sessions, DWORD* count)
{
    static wchar_t station[] = L"Console";
    auto* info = static_cast<PWTS_SESSION_INFOW>(std::malloc(sizeof(WTS_SESSION_INFOW)));
    if (!info) return FALSE;
    info->SessionId = WTSGetActiveConsoleSessionId();
    info->pWinStationName = station;
    info->State = WTSActive;
    *sessions = info;
    *count = 1;
    return TRUE;
}

void WINAPI WTSFreeMemory(PVOID memory)
{
    std::free(memory);
}

BOOL WINAPI WTSQuerySessionInformationW(HANDLE, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                        DWORD* bytes)
{
    if (sessionId != WTSGetActiveConsoleSessionId()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    wchar_t text[256] = {};
    DWORD size = 256;
    if (infoClass == WTSUserName) {
        if (!GetUserNameW(text, &size)) return FALSE;
    } else if (infoClass == WTSDomainName) {
        if (!GetComputerNameW(text, &size)) return FALSE;
    } else {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    *buffer = CopyText(text, bytes);
    return *buffer != nullptr;
}

BOOL WINAPI WTSQueryUserToken(ULONG sessionId, PHANDLE token)
{
    if (sessionId != WTSGetActiveConsoleSessionId()) {
        SetLastError(ERROR_NO_TOKEN);
        return FALSE;
    }
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return FALSE;
    const BOOL ok = DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, token);
    CloseHandle(own);
    return ok;
}

BOOL WINAPI WTSRegisterSessionNotification(HWND, DWORD)
{
    return TRUE;
}

BOOL WINAPI WTSUnRegisterSessionNotification(HWND)
{
    return TRUE;
}

}  // extern "C"
