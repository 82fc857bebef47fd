// Process creation in a user's session, with the token of that session's
// user, the user's own environment, a priority class and a window state.
#include <userenv.h>

#include "CaseMap.h"
#include "CommandLineUtils.h"
#include "SessionFunctions.h"
#include "Worker.h"

namespace {

struct EnvironmentTraits {
    using type = void*;
    static type invalid() { return nullptr; }
    static void close(type block) { DestroyEnvironmentBlock(block); }
};
using UniqueEnvironment = cl::Unique<EnvironmentTraits>;

// Length of the program part of an unquoted command: up to the first ".exe"
// that ends a word, else the whole text.
size_t ProgramPartLength(const std::wstring& application)
{
    const std::wstring upper = cl::UpperCase(application);
    for (size_t at = upper.find(L".EXE"); at != std::wstring::npos; at = upper.find(L".EXE", at + 1)) {
        const size_t end = at + 4;
        if (end == upper.size() || cl::IsWhiteSpace(upper[end])) return end;
    }
    return application.size();
}

// A quoted Application is taken as it stands; an unquoted one gets its program
// part quoted, so that an open command with its document still starts.
std::wstring BuildCommandLine(const std::wstring& application, const std::wstring& arguments)
{
    size_t first = 0;
    while (first < application.size() && cl::IsWhiteSpace(application[first])) ++first;
    if (first < application.size() && application[first] == L'"') return application + arguments;
    const size_t program = ProgramPartLength(application);
    return L"\"" + application.substr(0, program) + L"\"" + application.substr(program) + L" " + arguments;
}

}  // namespace

void Worker::ApplyLaunchOptions(const Entry& entry, _PROGRAM_DEFINITION& request)
{
    static const struct {
        int32_t bit;
        int32_t priorityClass;
    } kPriorities[] = {
        {LAUNCH_PRIORITY_IDLE, IDLE_PRIORITY_CLASS},
        {LAUNCH_PRIORITY_BELOW_NORMAL, BELOW_NORMAL_PRIORITY_CLASS},
        {LAUNCH_PRIORITY_ABOVE_NORMAL, ABOVE_NORMAL_PRIORITY_CLASS},
        {LAUNCH_PRIORITY_HIGH, HIGH_PRIORITY_CLASS},
        {LAUNCH_PRIORITY_REALTIME, REALTIME_PRIORITY_CLASS},
    };
    request.PriorityClass = NORMAL_PRIORITY_CLASS;
    for (const auto& p : kPriorities) {
        if (entry.LaunchOptions & p.bit) {
            request.PriorityClass = p.priorityClass;
            break;
        }
    }
    if (entry.LaunchOptions & LAUNCH_MINIMIZED) request.Minimized = true;
    if (entry.LaunchOptions & LAUNCH_MAXIMIZED) request.Maximized = true;
}

bool Worker::OpenUserToken(const _PROGRAM_DEFINITION& request, cl::UniqueHandle& token)
{
    if (!pWTSQueryUserToken) return false;
    DWORD session = 0;
    if (!request.UserName.empty()) {
        session = FindSessionOfUser(request.Domain, request.UserName);
        if (session == 0) return false;   // never fall back to another user's console
    } else {
        session = WTSGetActiveConsoleSessionId();
    }
    return pWTSQueryUserToken(session, token.put()) != FALSE;
}

bool Worker::StartProgram(const _PROGRAM_DEFINITION& request, ProcessStarterFn starter)
{
    cl::UniqueHandle token;
    return OpenUserToken(request, token) && StartProgram(request, token.get(), starter);
}

bool Worker::StartProgram(const _PROGRAM_DEFINITION& request, HANDLE token, ProcessStarterFn starter)
{
    wchar_t commandLine[500] = {};
    wchar_t workingDir[500] = {};
    if (!cl::CopyText(commandLine, BuildCommandLine(request.Application, request.Arguments))) return false;
    if (!cl::CopyText(workingDir, request.WorkingDirectory)) return false;

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    // The user's interactive desktop: an empty name can land the program on
    // the service's own, invisible window station.
    wchar_t desktop[] = L"winsta0\\default";
    si.lpDesktop = desktop;
    si.dwFlags = STARTF_USESHOWWINDOW;
    // A delayed program must not take the focus from what the user is doing.
    si.wShowWindow = request.Minimized ? SW_SHOWMINNOACTIVE : request.Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;

    // The user's own environment only; never the service's.
    UniqueEnvironment environment;
    if (!CreateEnvironmentBlock(environment.put(), token, FALSE)) return false;

    ExpandForUser(commandLine, 500, token);
    ExpandForUser(workingDir, 500, token);

    // The scheduler does not follow the program: both handles go at once.
    cl::UniqueProcessInformation process;
    const DWORD flags = static_cast<DWORD>(request.PriorityClass) | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE;
    return starter(token, nullptr, commandLine, nullptr, nullptr, FALSE, flags, environment.get(),
                   request.WorkingDirectory.empty() ? nullptr : workingDir, &si, process.put()) != FALSE;
}
