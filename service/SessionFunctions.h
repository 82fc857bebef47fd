#pragma once
// The Terminal Services session functions, reached only through process-wide
// pointers: the Worker's constructor resolves them from wtsapi32.dll at run
// time (each stays null when missing), and tests may put their own in after
// that. All calls use the local server.
#include <windows.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

using WTSQueryUserTokenFn = BOOL(WINAPI*)(ULONG sessionId, PHANDLE token);
using WTSEnumerateSessionsWFn = BOOL(WINAPI*)(HANDLE server, DWORD reserved, DWORD version,
                                             PWTS_SESSION_INFOW* sessions, DWORD* count);
using WTSFreeMemoryFn = void(WINAPI*)(PVOID memory);
using WTSQuerySessionInformationWFn = BOOL(WINAPI*)(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                                   LPWSTR* buffer, DWORD* bytes);
using WTSRegisterSessionNotificationFn = BOOL(WINAPI*)(HWND window, DWORD flags);
using WTSUnRegisterSessionNotificationFn = BOOL(WINAPI*)(HWND window);

extern WTSQueryUserTokenFn pWTSQueryUserToken;
extern WTSEnumerateSessionsWFn pWTSEnumerateSessionsW;
extern WTSFreeMemoryFn pWTSFreeMemory;
extern WTSQuerySessionInformationWFn pWTSQuerySessionInformationW;
extern WTSRegisterSessionNotificationFn pWTSRegisterSessionNotification;
extern WTSUnRegisterSessionNotificationFn pWTSUnRegisterSessionNotification;

// Resolves all six from the library by name; a null library sets all six null.
void LoadSessionFunctions(HMODULE library);

// The ids of all sessions in the order the system returns them.
bool EnumerateSessionIds(std::vector<DWORD>& ids);
// On success the output receives the name ("" for a session without a user);
// on failure it keeps its value.
bool GetSessionUserName(DWORD sessionId, std::wstring& userName);
bool GetSessionDomainName(DWORD sessionId, std::wstring& domainName);
// The first session of domain\user (an empty domain matches any), compared
// without regard to case; 0 when there is none.
DWORD FindSessionOfUser(const std::wstring& domain, const std::wstring& userName);
