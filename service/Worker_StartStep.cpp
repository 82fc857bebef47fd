// The start step: at most one entry per call is chosen, started and taken off
// its list, whether it started or not.
#include <string_view>

#include "CaseMap.h"
#include "AccountUtils.h"
#include "CommandLineUtils.h"
#include "Lock.h"
#include "RunningInstance.h"
#include "ServiceHandle.h"
#include "Worker.h"

namespace {

bool EndsWith(std::wstring_view text, std::wstring_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void ReplaceFirst(std::wstring& text, std::wstring_view placeholder, const std::wstring& value)
{
    const size_t at = text.find(placeholder);
    if (at != std::wstring::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

void Worker::StartNext()
{
    // Held for the whole step, process creation included: session handlers wait.
    Lock lock(Section);

    static const std::wstring kNoUser;
    EntryList* list = nullptr;
    EntryList::iterator candidate;
    auto user = PendingLists.end();
    const bool fromBoot = !BootList.empty();

    if (fromBoot) {
        if (!CheckStartConditions(BootList.front())) return;
        list = &BootList;
        candidate = BootList.begin();
    } else {
        user = PendingLists.begin();
        if (user == PendingLists.end() || user->second.empty()) {
            LastStartTick = TickCount();
            LastPostDelayMS = 0;
            State = SS_IDLE;
            return;
        }
        list = &user->second;
        // Signed: past 2^31 ms since the logon nothing counts as overdue any more.
        const int32_t elapsed = static_cast<int32_t>(TickCount() - LogonTicks[user->first]);
        candidate = list->end();
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->MaxTimeAfterLogonMS != -1 && elapsed > it->MaxTimeAfterLogonMS) {
                candidate = it;
                break;
            }
        }
        if (candidate == list->end()) {
            if (!CheckStartConditions(list->front())) return;
            candidate = list->begin();
        }
    }

    // Referred to, never copied: a loop turn must not allocate.
    const std::wstring& key = fromBoot ? kNoUser : user->first;
    const bool started =
        candidate->Location == LOCATION_SERVICE ? DoStartService(*candidate) : StartUserEntry(key, *candidate);
    if (started) {
        LastStartTick = TickCount();
        LastPostDelayMS = candidate->PostDelayMS;
    }

    if (fromBoot) {
        const std::wstring serviceName = candidate->Arguments;
        BootList.erase(candidate);
        EraseServiceEntryFromAutorunListsUsingCompare(serviceName);
    } else {
        list->erase(candidate);
        if (list->empty()) PendingLists.erase(user);
    }
}

bool Worker::StartUserEntry(const std::wstring& key, const Entry& entry)
{
    std::wstring domain, user;
    if (!SidStringToAccount(key, domain, user)) return false;

    _PROGRAM_DEFINITION request;
    request.UserName = user;
    request.Domain = domain;

    // An item that lay in a Startup folder itself was moved into the store
    // by the take-over: it starts from there, as Windows would have started
    // it from the folder (quoted: the store's path may hold blanks).
    const std::wstring stored = AutoRunData::StoredStartupItem(entry);
    std::wstring command = stored.empty() ? std::wstring(entry.Command) : L"\"" + stored + L"\"";
    if (entry.Location >= LOCATION_COMMON_STARTUP && entry.Location <= LOCATION_MACHINE_RUN32) {
        // A Startup-folder shortcut's stored target is quoted, so that the
        // open command lookup takes the whole path as the document.
        if (stored.empty() && entry.Location <= LOCATION_LOCALSERVICE_STARTUP &&
            EndsWith(cl::UpperCase(cl::Trim(entry.Key)), L".LNK"))
            command = L"\"" + command + L"\"";
        request.Arguments = entry.Arguments;
    }
    request.WorkingDirectory = entry.WorkingDir[0] ? entry.WorkingDir : L"C:\\";

    // A command that names a shortcut runs the shortcut's target as it is now,
    // with the link's own arguments and folder (which may be empty).
    std::wstring link = cl::LowerCase(cl::Trim(command));
    if (link.size() > 4 && link.front() == L'"') link = cl::Trim(link.substr(1, link.size() - 2));
    if (EndsWith(link, L".lnk")) {
        std::wstring arguments = entry.Arguments;
        std::wstring workingDir = entry.WorkingDir;
        wchar_t target[512] = {}, linkArguments[512] = {}, linkDir[512] = {}, description[512] = {};
        int showCmd = 0;
        if (ResolveShellLink(link, target, sizeof(target), linkArguments, sizeof(linkArguments), linkDir,
                             sizeof(linkDir), description, sizeof(description), showCmd)) {
            command = target;
            arguments = linkArguments;
            workingDir = linkDir;
        }
        request.Arguments = arguments;
        request.WorkingDirectory = workingDir;
    }

    // The program part of the command is looked for as the start will run
    // it, its environment references expanded for this user: the token is
    // needed from here on, and a start without one fails.
    cl::UniqueHandle token;
    if (!OpenUserToken(request, token)) return false;
    if ((entry.LaunchOptions & LAUNCH_CHECK_RUNNING_INSTANCES) && IsProgramRunning(command, token.get()))
        return false;

    std::wstring document, remainder;
    std::wstring open = ResolveOpenCommand(command, entry.UserID, document, remainder, token.get());
    ReplaceFirst(open, L"%1", document);
    ReplaceFirst(open, L"%*", remainder);
    request.Application = open;

    ApplyLaunchOptions(entry, request);
    return StartProgram(request, token.get(), ProcessStarter);
}

bool Worker::CheckStartConditions(const Entry& entry)
{
    // Both sides wrap modulo 2^32 and are compared unsigned.
    const DWORD waited = TickCount() - LastStartTick;
    const DWORD due = static_cast<DWORD>(entry.PreDelayMS) + static_cast<DWORD>(LastPostDelayMS);
    const bool delayOk = waited >= due;

    const int32_t cpu = static_cast<int32_t>(Usage.CpuLoad);
    if (entry.LowCPU > 0 && cpu >= entry.LowCPU) return false;
    if (entry.LowIO > 0 && Usage.DiskLoad >= entry.LowIO) return false;
    return delayOk;
}

bool Worker::DoStartService(const Entry& entry)
{
    const cl::OpenedService service = cl::OpenServiceOf(entry.Arguments, GENERIC_READ, SERVICE_START);
    if (!service) return false;
    return StartServiceW(service.get(), 0, nullptr) != FALSE;
}

void Worker::EraseServiceEntryFromAutorunListsUsingCompare(const std::wstring& serviceName)
{
    for (auto& [user, list] : PendingLists) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->Location == LOCATION_SERVICE && serviceName == it->Arguments) {
                list.erase(it);
                break;
            }
        }
    }
}
