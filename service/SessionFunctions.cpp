/*
 * Holds the process-wide session function pointers, fills them from a loaded library, and builds
 * session lookups on them. Each lookup first checks that the pointers it calls, WTSFreeMemory
 * included, are set, and answers false or 0 when one is missing. Memory the system hands out is
 * held in SessionMemory, which frees it when the lookup returns, so no path leaks it.
 */
#include "SessionFunctions.h"

#include "CaseMap.h"

WTSQueryUserTokenFn pWTSQueryUserToken = nullptr;
WTSEnumerateSessionsWFn pWTSEnumerateSessionsW = nullptr;
WTSFreeMemoryFn pWTSFreeMemory = nullptr;
WTSQuerySessionInformationWFn pWTSQuerySessionInformationW = nullptr;
WTSRegisterSessionNotificationFn pWTSRegisterSessionNotification = nullptr;
WTSUnRegisterSessionNotificationFn pWTSUnRegisterSessionNotification = nullptr;

namespace {

template <class Fn>
void Resolve(HMODULE library, const char* name, Fn& fn)
{
    // GetProcAddress returns a generic procedure pointer; going through void* casts it to the
    // exact type, and a name the library lacks leaves the pointer null.
    fn = library ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

// Owner of memory the session functions hand out (freed with WTSFreeMemory,
// which the callers check is there before they ask).
template <class T>
class SessionMemory {
public:
    SessionMemory() = default;
    // Only memory the call actually set is freed; a failed call leaves the pointer null, so
    // nothing is freed.
    ~SessionMemory() { if (p_) pWTSFreeMemory(p_); }
    SessionMemory(const SessionMemory&) = delete;
    SessionMemory& operator=(const SessionMemory&) = delete;
    T get() const { return p_; }
    T* put() { return &p_; }

private:
    T p_ = nullptr;
};

bool QueryText(DWORD sessionId, WTS_INFO_CLASS infoClass, std::wstring& out)
{
    if (!pWTSQuerySessionInformationW || !pWTSFreeMemory) return false;
    SessionMemory<LPWSTR> buffer;
    DWORD bytes = 0;
    // On failure out is left untouched.
    if (!pWTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessionId, infoClass, buffer.put(), &bytes))
        return false;
    // A successful call with a null buffer reads as an empty name.
    out = buffer.get() ? buffer.get() : L"";
    return true;
}

}  // namespace

void LoadSessionFunctions(HMODULE library)
{
    Resolve(library, "WTSQueryUserToken", pWTSQueryUserToken);
    Resolve(library, "WTSEnumerateSessionsW", pWTSEnumerateSessionsW);
    Resolve(library, "WTSFreeMemory", pWTSFreeMemory);
    Resolve(library, "WTSQuerySessionInformationW", pWTSQuerySessionInformationW);
    Resolve(library, "WTSRegisterSessionNotification", pWTSRegisterSessionNotification);
    Resolve(library, "WTSUnRegisterSessionNotification", pWTSUnRegisterSessionNotification);
}

bool EnumerateSessionIds(std::vector<DWORD>& ids)
{
    ids.clear();
    if (!pWTSEnumerateSessionsW || !pWTSFreeMemory) return false;
    SessionMemory<PWTS_SESSION_INFOW> sessions;
    DWORD count = 0;
    // Reserved must be 0 and the version 1 for this call.
    if (!pWTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, sessions.put(), &count)) return false;
    for (DWORD i = 0; i < count; ++i) ids.push_back(sessions.get()[i].SessionId);
    return true;
}

bool GetSessionUserName(DWORD sessionId, std::wstring& userName)
{
    return QueryText(sessionId, WTSUserName, userName);
}

bool GetSessionDomainName(DWORD sessionId, std::wstring& domainName)
{
    return QueryText(sessionId, WTSDomainName, domainName);
}

DWORD FindSessionOfUser(const std::wstring& domain, const std::wstring& userName)
{
    if (!pWTSQuerySessionInformationW || !pWTSFreeMemory || !pWTSEnumerateSessionsW) return 0;
    std::vector<DWORD> ids;
    // The session list is taken once; each id is then queried for its domain and user separately.
    if (!EnumerateSessionIds(ids)) return 0;
    const std::wstring wantDomain = cl::UpperCase(domain);
    const std::wstring wantUser = cl::UpperCase(userName);
    for (DWORD id : ids) {
        std::wstring d, u;
        // A failed query counts as an empty name, so with an empty wanted domain a session whose
        // domain cannot be read still matches on its user; FindSessionOfUser(L"", L"bob") returns
        // the first session whose user reads "BOB" in any case.
        if (!GetSessionDomainName(id, d)) d.clear();
        if (!GetSessionUserName(id, u)) u.clear();
        if ((wantDomain.empty() || cl::UpperCase(d) == wantDomain) && cl::UpperCase(u) == wantUser) return id;
    }
    return 0;
}
