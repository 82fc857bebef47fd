#pragma once
// What the scheduler tests share: a fake session table behind the session
// function pointers, a recording process starter, and the helper program.
#include <windows.h>

#include <string>
#include <vector>

#include "ProgramDefinition.h"
#include "ScopedOverride.h"
#include "SessionFunctions.h"
#include "Unique.h"

namespace schedtest {

struct FakeSession {
    DWORD id;
    std::wstring domain;
    std::wstring user;
};

// Saves the six session pointers and puts them back as they were when it
// ends, on every path. A Worker's constructor loads the pointers and its
// destructor clears them: make an override after the Worker and end it
// before the Worker ends.
class SessionOverride {
public:
    SessionOverride(const SessionOverride&) = delete;
    SessionOverride& operator=(const SessionOverride&) = delete;

protected:
    SessionOverride() = default;

private:
    cl::ScopedOverride<WTSQueryUserTokenFn> token_{pWTSQueryUserToken, pWTSQueryUserToken};
    cl::ScopedOverride<WTSEnumerateSessionsWFn> enumerate_{pWTSEnumerateSessionsW, pWTSEnumerateSessionsW};
    cl::ScopedOverride<WTSFreeMemoryFn> free_{pWTSFreeMemory, pWTSFreeMemory};
    cl::ScopedOverride<WTSQuerySessionInformationWFn> query_{pWTSQuerySessionInformationW,
                                                             pWTSQuerySessionInformationW};
    cl::ScopedOverride<WTSRegisterSessionNotificationFn> register_{pWTSRegisterSessionNotification,
                                                                   pWTSRegisterSessionNotification};
    cl::ScopedOverride<WTSUnRegisterSessionNotificationFn> unregister_{pWTSUnRegisterSessionNotification,
                                                                       pWTSUnRegisterSessionNotification};
};

// A session table behind the session pointers, for the life of the object.
// The user token of a listed session is this process's own token; other ids
// have none.
class FakeSessions : public SessionOverride {
public:
    explicit FakeSessions(const std::vector<FakeSession>& sessions) { Use(sessions); }
    // Another table from here on.
    void Use(const std::vector<FakeSession>& sessions);
};

// The real wtsapi32 functions, for the life of the object.
class RealSessions : public SessionOverride {
public:
    RealSessions();

private:
    cl::UniqueModule library_;
};

// What the last process creation received.
struct StartRecord {
    int calls = 0;
    std::wstring commandLine;
    bool hasDirectory = false;
    std::wstring directory;
    DWORD flags = 0;
    std::wstring desktop;
    DWORD startFlags = 0;
    WORD showWindow = 0;
    bool environment = false;
    bool tokenGiven = false;
    std::vector<std::wstring> commandLines;   // every call, in order
};
extern StartRecord g_started;
// Records instead of creating a process; the result is g_starterResult.
extern BOOL g_starterResult;
BOOL WINAPI RecordingStarter(HANDLE token, LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                             LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                             LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION info);

std::wstring HelperPath();
// Open handles of this process, from the system's handle table.
int OwnHandleCount();
// Lines the helper wrote, split into their four fields.
struct HelperLine {
    DWORD tick;
    std::wstring commandLine;
    std::wstring directory;
    std::wstring environment;
};
std::vector<HelperLine> ReadHelperLines(const std::wstring& file);
// Waits until the file holds at least count lines (or timeoutMs passed).
std::vector<HelperLine> WaitForHelperLines(const std::wstring& file, size_t count, DWORD timeoutMs);

}  // namespace schedtest
