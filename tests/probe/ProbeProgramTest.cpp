// End-to-end runs of the tool's test build (the shipped program, asking the
// scripted server on 127.0.0.1): exit codes, the exact request on the wire
// and the message box under the test display.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Definitions.h"
#include "ScriptedHttpServer.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

// Far beyond the tool's own waits (a few seconds each).
constexpr DWORD kRunLimitMs = 30000;

// The outcome of one run. ended stays false when the tool was killed at the limit, and exitCode
// then stays 0. boxHasOkOnly starts true and is ANDed once per box, so it also holds when no box
// appeared.
struct ProbeRun {
    bool ended = false;
    int exitCode = 0;
    std::vector<std::wstring> boxTexts;   // one per message box shown
    bool boxHasOkOnly = true;
};

// Text longer than 511 characters comes back cut short.
std::wstring WindowText(HWND w)
{
    wchar_t text[512] = {};
    GetWindowTextW(w, text, 512);
    return text;
}

// Carries the process id into the EnumWindows callback and the found window back out through its
// LPARAM.
struct BoxSearch {
    DWORD pid;
    HWND box;
};

// The tool's message box: a dialog of the tool's process with the product
// name as caption.
HWND FindMessageBox(DWORD pid)
{
    BoxSearch search{pid, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<BoxSearch*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            // Returning TRUE skips a window and goes on. The first match returns FALSE, which ends
            // the enumeration.
            if (owner != s->pid || std::wstring(cls) != L"#32770" || WindowText(w) != PRODUCT_NAME) return TRUE;
            s->box = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// The callback overwrites found and never stops early, so the last non-empty Static child wins.
// The result is empty while the box has no such child yet.
std::wstring MessageText(HWND box)
{
    std::wstring found;
    EnumChildWindows(
        box,
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            const std::wstring text = WindowText(w);
            if (_wcsicmp(cls, L"Static") == 0 && !text.empty()) *reinterpret_cast<std::wstring*>(p) = text;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs the tool with the given arguments against the server on port; reads
// and closes (with OK) every message box it shows.
ProbeRun RunProbe(const std::wstring& arguments, std::uint16_t port)
{
    // The loopback build reads its server port from this variable.
    SetEnvironmentVariableW(L"LUMVIK_PROBE_TEST_PORT", std::to_wstring(port).c_str());
    std::wstring commandLine = L"\"" + testsupport::BinDir() + L"\\lumvikprobe_loopback.exe\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    PROCESS_INFORMATION pi{};
    ProbeRun run;
    if (!testsupport::StartProcess(commandLine, CREATE_NO_WINDOW, pi)) {
        ADD_FAILURE() << "cannot start the tool, error " << GetLastError();
        return run;
    }
    // Both handles close on every return path below.
    cl::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // The first window search of a run may wait for Wine's desktop to come
    // up; the end of the tool is checked before the limit, so that wait
    // cannot be mistaken for a hang.
    for (const DWORD start = GetTickCount();;) {
        // The 50 ms wait is also the polling interval between window searches.
        if (WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.get(), &code);
            run.ended = true;
            run.exitCode = static_cast<int>(code);
            return run;
        }
        // Unsigned DWORD subtraction keeps the elapsed time right even if the tick count wraps.
        if (GetTickCount() - start >= kRunLimitMs) break;
        if (HWND box = FindMessageBox(pi.dwProcessId)) {
            const std::wstring text = MessageText(box);
            // Seen before its set-up has finished: look again once it shows.
            if (!IsWindowVisible(box) || text.empty()) continue;
            run.boxTexts.push_back(text);
            // A box counts as OK-only when it has an OK button and neither a Cancel nor a Yes
            // button.
            run.boxHasOkOnly = run.boxHasOkOnly && GetDlgItem(box, IDOK) != nullptr &&
                               GetDlgItem(box, IDCANCEL) == nullptr && GetDlgItem(box, IDYES) == nullptr;
            // The posted OK click closes the box. The loop then waits until the window is gone or
            // the tool ends, so the same box is not read twice.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            while (IsWindow(box) && WaitForSingleObject(process.get(), 50) == WAIT_TIMEOUT) {}
        }
    }
    // The tool is killed at the limit. ended stays false, so the test's ASSERT on it fails.
    TerminateProcess(process.get(), 99);
    return run;
}

// Prepends the header that HttpHead builds for the body's length.
std::string Answer(const std::string& body) { return HttpHead(body.size()) + body; }

struct ProgramCase {
    const char* name;
    std::wstring arguments;
    ServerScript script;
    int exitCode;
    // When a text is set, exactly one box with that text must appear.
    std::wstring box;        // empty: no box may appear
    bool contactsServer;
};

class ProbeProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProbeProgram, ExitsWithItsCodeAndShowsTheBoxWhenAsked)
{
    const ProgramCase& c = GetParam();
    ScriptedHttpServer server(c.script);
    const ProbeRun run = RunProbe(c.arguments, server.Port());
    // The server is finished before Connected and Received are read.
    server.Finish();
    ASSERT_TRUE(run.ended) << "the tool did not end";
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(server.Connected(), c.contactsServer);
    if (c.box.empty()) {
        EXPECT_TRUE(run.boxTexts.empty());
    } else {
        EXPECT_EQ(run.boxTexts, std::vector<std::wstring>{c.box});
        EXPECT_TRUE(run.boxHasOkOnly);
    }
}

ServerScript Answers(const std::string& body) { return {ServerScript::Mode::Answer, {Answer(body)}}; }

// Version, show flag and a third argument. The cases below show that only a show flag of exactly
// "1" brings the box; 0, 2 and "yes" do not.
const std::wstring kArgs = L"1.0.02.1002 1 0";

// Exit 1 means a newer version was found. Exit 0 covers same, older, unparsed or unanswered cases.
// Exit -1 is a wrong argument count and -2 a version of the wrong length, and these two never
// contact the server. HttpHead(25) matches the split body: 17 characters of "Current Version: ", 6
// of "1.0.03" and 2 for CRLF.
INSTANTIATE_TEST_SUITE_P(Runs, ProbeProgram, testing::Values(
    ProgramCase{"NewerVersionShowsBox", kArgs, Answers("Current Version: 1.0.03\r\n"), 1,
                L"New version available: 1.0.03", true},
    ProgramCase{"NewerVersionWithoutShowFlag", L"1.0.02.1002 0 0", Answers("Current Version: 1.0.03\r\n"), 1, L"",
                true},
    ProgramCase{"ShowFlagOtherNumber", L"1.0.02.1002 2 0", Answers("Current Version: 1.0.03\r\n"), 1, L"", true},
    ProgramCase{"ShowFlagNoNumber", L"1.0.02.1002 yes 0", Answers("Current Version: 1.0.03\r\n"), 1, L"", true},
    ProgramCase{"SameVersion", kArgs, Answers("Current Version: 1.0.02\r\n"), 0, L"", true},
    ProgramCase{"OlderVersion", kArgs, Answers("Current Version: 1.0.01\r\n"), 0, L"", true},
    ProgramCase{"OneDigitRelease", kArgs, Answers("Current Version: 1.0.3\r\n"), 0, L"", true},
    ProgramCase{"NoCrAtTheEnd", kArgs, Answers("Current Version: 1.0.03"), 0, L"", true},
    ProgramCase{"WrongPatternChecksAsZero", L"1x0.02.1002 1 0", Answers("Current Version: 0.0.01\r\n"), 1,
                L"New version available: 0.0.01", true},
    ProgramCase{"MarkerSplitAcrossBlocks", kArgs,
                {ServerScript::Mode::Answer, {HttpHead(25) + "Current Ver", "sion: 1.0.03\r\n"}, 300}, 1,
                L"New version available: 1.0.03", true},
    ProgramCase{"KeepsConnectionOpenAfterMarker", kArgs,
                {ServerScript::Mode::Answer, {HttpHead(25) + "Current Version: 1.0.03\r\n"}, 0, true}, 1,
                L"New version available: 1.0.03", true},
    ProgramCase{"NeverAnswers", kArgs, {ServerScript::Mode::Silent, {}, 0, false}, 0, L"", true},
    ProgramCase{"NoArguments", L"", Answers(""), -1, L"", false},
    ProgramCase{"TwoArguments", L"1.0.02.1002 1", Answers(""), -1, L"", false},
    ProgramCase{"FourArguments", L"1.0.02.1002 1 0 0", Answers(""), -1, L"", false},
    ProgramCase{"VersionTooLong", L"12.0.02.1002 1 0", Answers(""), -2, L"", false},
    ProgramCase{"VersionTooShort", L"1.0.2.1002 1 0", Answers(""), -2, L"", false}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

// Nothing listens on the port, so the check fails quietly: exit 0 and no box.
TEST(ProbeProgramNoServer, ExitsWithZeroAndNoBox)
{
    const ProbeRun run = RunProbe(kArgs, UnusedLoopbackPort());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxTexts.empty());
}

struct WireCase {
    const char* name;
    const wchar_t* version;
    // Content-Length is this body plus the 668 trailing characters. "Build=1002&Vers=" is 16
    // characters, plus 16 makes 32, and 32+668 = 700. "Build=0&Vers=" gives 13+16+668 = 697.
    const char* body;   // "Build=...&Vers=" and the first 16 Base64 characters; 667 "A" and "=" follow
    int contentLength;
};

class ProbeRequestOnTheWire : public testing::TestWithParam<WireCase> {};

// Everything the tool sends until it closes the connection: the request and
// nothing else.
TEST_P(ProbeRequestOnTheWire, IsExactlyThePost)
{
    const WireCase& c = GetParam();
    // The answer keeps the connection open, so the tool is the side that closes it, and Received
    // holds all it sent.
    ScriptedHttpServer server({ServerScript::Mode::Answer, {Answer("Current Version: 0.0.00\r\n")}, 0, true});
    // A show flag of 0 keeps any box from interrupting the run.
    const ProbeRun run = RunProbe(std::wstring(c.version) + L" 0 0", server.Port());
    server.Finish();
    ASSERT_TRUE(run.ended);
    // Equality rather than a prefix match: any byte after the body fails the test.
    EXPECT_EQ(server.Received(), std::string("POST /qor_versioncheck.php HTTP/1.1\r\n"
                                             "Host: 127.0.0.1\r\n"
                                             "Connection: keep-alive\r\n"
                                             "Content-Type: application/x-www-form-urlencoded\r\n"
                                             "Content-Length: ") +
                                     std::to_string(c.contentLength) + "\r\n\r\n" + c.body + std::string(667, 'A') +
                                     "=");
}

INSTANTIATE_TEST_SUITE_P(Versions, ProbeRequestOnTheWire,
    testing::Values(WireCase{"Build1002", L"1.0.02.1002", "Build=1002&Vers=AQAAAAIA6gNUZXN0", 700},
                    WireCase{"WrongPatternSendsZero", L"1x0.02.1002", "Build=0&Vers=AAAAAAAAAABUZXN0", 697}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

}  // namespace
