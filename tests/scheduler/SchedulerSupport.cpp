/*
 * Supplies the scheduler tests with a fake session table, a recording process starter, a count of
 * this process's handles and a reader for what the helper program wrote. FakeSessions::Use copies
 * a session list into a file-scope vector and points four session function pointers at local
 * functions that answer from it. The SessionOverride base puts the saved pointers back when the
 * object ends. RecordingStarter writes each call's arguments into g_started and returns
 * g_starterResult. ReadHelperLines decodes the helper's UTF-8 file into four bar-separated fields,
 * and WaitForHelperLines polls that file until enough lines appear or the time runs out.
 */
#include "SchedulerSupport.h"

#include <sstream>

#include "TestSupport.h"

namespace schedtest {

namespace {

// The table the fake session functions answer from; each FakeSessions::Use replaces it whole.
std::vector<FakeSession> g_sessions;

// Linear search by session id, so with duplicate ids the first one listed wins; null means the id
// is not in the table.
const FakeSession* Find(DWORD id)
{
    for (const auto& s : g_sessions)
        if (s.id == id) return &s;
    return nullptr;
}

// Hands out every listed session as WTSActive, in table order. LPTR zero-fills one spare element
// beyond the count. The caller releases the array through pWTSFreeMemory, which Use points at
// FakeFree.
BOOL WINAPI FakeEnumerate(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW* out, DWORD* count)
{
    auto* table = static_cast<PWTS_SESSION_INFOW>(LocalAlloc(LPTR, sizeof(WTS_SESSION_INFOW) * (g_sessions.size() + 1)));
    for (size_t i = 0; i < g_sessions.size(); ++i) {
        table[i].SessionId = g_sessions[i].id;
        table[i].State = WTSActive;
    }
    *out = table;
    *count = static_cast<DWORD>(g_sessions.size());
    return TRUE;
}

void WINAPI FakeFree(PVOID p) { LocalFree(p); }

// Answers only WTSUserName and WTSDomainName for a listed id; any other class or id fails. The
// byte count includes the terminator, and LPTR zero-fills the buffer, so the copied text ends in a
// null. For user "bob", *bytes is (3 + 1) * 2 = 8.
BOOL WINAPI FakeQuery(HANDLE, DWORD id, WTS_INFO_CLASS infoClass, LPWSTR* buffer, DWORD* bytes)
{
    const FakeSession* s = Find(id);
    if (!s || (infoClass != WTSUserName && infoClass != WTSDomainName)) return FALSE;
    const std::wstring& text = infoClass == WTSUserName ? s->user : s->domain;
    *bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    *buffer = static_cast<LPWSTR>(LocalAlloc(LPTR, *bytes));
    text.copy(*buffer, text.size());
    return TRUE;
}

// A listed id gets a primary duplicate of this process's own token, so a start as that user runs
// as the test account. An unlisted id fails before *token is written.
BOOL WINAPI FakeToken(ULONG id, PHANDLE token)
{
    if (!Find(id)) return FALSE;
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return FALSE;
    BOOL ok = DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, token);
    CloseHandle(own);
    return ok;
}

}  // namespace

// Swaps the table and the four query pointers only; the register and unregister pointers keep what
// the base saved.
void FakeSessions::Use(const std::vector<FakeSession>& sessions)
{
    g_sessions = sessions;
    pWTSEnumerateSessionsW = &FakeEnumerate;
    pWTSFreeMemory = &FakeFree;
    pWTSQuerySessionInformationW = &FakeQuery;
    pWTSQueryUserToken = &FakeToken;
}

// The module handle stays in library_ for the object's life, and LoadSessionFunctions fills the
// pointers from it.
RealSessions::RealSessions() : library_(LoadLibraryW(L"wtsapi32.dll"))
{
    LoadSessionFunctions(library_.get());
}

StartRecord g_started;
BOOL g_starterResult = FALSE;

// Each call is counted and recorded before the result is decided, so a failing start still shows
// its arguments. hasDirectory keeps a null directory apart from an empty one, and a null desktop
// is recorded as "(none)".
BOOL WINAPI RecordingStarter(HANDLE token, LPCWSTR, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                             BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                             LPSTARTUPINFOW si, LPPROCESS_INFORMATION info)
{
    StartRecord& r = g_started;
    ++r.calls;
    r.commandLine = commandLine;
    r.commandLines.push_back(commandLine);
    r.hasDirectory = currentDirectory != nullptr;
    r.directory = currentDirectory ? currentDirectory : L"";
    r.flags = creationFlags;
    r.desktop = si->lpDesktop ? si->lpDesktop : L"(none)";
    r.startFlags = si->dwFlags;
    r.showWindow = si->wShowWindow;
    r.environment = environment != nullptr;
    r.tokenGiven = token != nullptr;
    // On failure the PROCESS_INFORMATION is left untouched.
    if (!g_starterResult) return FALSE;
    // Stand-ins for the process and thread handles, which the caller closes.
    info->hProcess = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    info->hThread = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    info->dwProcessId = info->dwThreadId = 0;
    return TRUE;
}

// Counts the entries in the system-wide handle table whose owner is this process. Returns -1 when
// the query fails with anything but a short buffer.
int OwnHandleCount()
{
    // Layout of one entry of the table the query fills; only ownerPid is read.
    struct HandleEntry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    struct HandleTable {
        ULONG count;
        HandleEntry entries[1];
    };
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    const ULONG kSystemHandleInformation = 16;
    // Starts at 1 MiB and doubles on each short-buffer answer, so the loop ends once the whole
    // table fits.
    std::vector<BYTE> buffer(1 << 20);
    ULONG length = 0;
    LONG status;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
           static_cast<LONG>(0xC0000004))   // buffer too small
        buffer.resize(buffer.size() * 2);
    if (status != 0) return -1;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    int count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].ownerPid == GetCurrentProcessId()) ++count;
    return count;
}

std::wstring HelperPath()
{
    return testsupport::BinDir() + L"\\lumvik_sched_helper.exe";
}

// Each line has the form tick|command|directory|environment. The first bar ends the tick and the
// last two bars bound the directory, so bars inside the command stay in it. For
// "1200|a|b|c|C:\|X=1": a = 4, c = 14, b = 10, giving command "a|b|c", directory "C:\" and
// environment "X=1". A line with no bar, or with exactly two, is skipped.
std::vector<HelperLine> ReadHelperLines(const std::wstring& file)
{
    std::vector<HelperLine> lines;
    const std::string bytes = testsupport::ReadFileBytes(file);
    // The first call measures the UTF-16 length and the second converts; an empty file gives n = 0
    // and no lines.
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    std::wistringstream in(text);
    std::wstring line;
    while (std::getline(in, line)) {
        HelperLine h;
        const size_t a = line.find(L'|');
        const size_t c = line.rfind(L'|');
        const size_t b = line.rfind(L'|', c - 1);
        if (a == std::wstring::npos || b <= a) continue;
        h.tick = static_cast<DWORD>(std::stoul(line.substr(0, a)));
        h.commandLine = line.substr(a + 1, b - a - 1);
        h.directory = line.substr(b + 1, c - b - 1);
        h.environment = line.substr(c + 1);
        lines.push_back(h);
    }
    return lines;
}

// Rereads the whole file every 20 ms. The elapsed time is an unsigned difference of tick counts,
// so it stays right across a GetTickCount wrap. On timeout it returns whatever was read, which may
// be fewer than count lines.
std::vector<HelperLine> WaitForHelperLines(const std::wstring& file, size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        auto lines = ReadHelperLines(file);
        if (lines.size() >= count || GetTickCount() - start > timeoutMs) return lines;
        Sleep(20);
    }
}

}  // namespace schedtest
