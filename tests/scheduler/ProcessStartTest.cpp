/*
 * Tests the Worker's start path without creating processes: how launch options map to priority and
 * window flags, what StartProgram hands to a starter function, what it refuses before creation,
 * and session lookups against FakeSessions. The fixture records starter calls in g_started and
 * sets the starter's return through g_starterResult, and SetUp resets both. A last test starts the
 * helper for real and checks its report and this process's handle count.
 */
#include <gtest/gtest.h>

#include "AutoRunData.h"
#include "SchedulerSupport.h"
#include "TestSupport.h"
#include "Worker.h"

using namespace schedtest;

namespace {

TEST(LaunchOptions, PriorityAndWindowState)
{
    // Each row is an options mask with the priority and window flags it must yield. Where two
    // priority bits are set, the rows fix which one wins: idle with high gives
    // IDLE_PRIORITY_CLASS, and below-normal with realtime gives BELOW_NORMAL_PRIORITY_CLASS. Both
    // window bits set both flags.
    const struct {
        const char* name;
        int32_t options;
        int32_t priority;
        bool minimized;
        bool maximized;
    } cases[] = {
        {"default", LAUNCH_DEFAULT, NORMAL_PRIORITY_CLASS, false, false},
        {"idle wins over high", LAUNCH_PRIORITY_IDLE | LAUNCH_PRIORITY_HIGH, IDLE_PRIORITY_CLASS, false, false},
        {"below normal", LAUNCH_PRIORITY_BELOW_NORMAL | LAUNCH_PRIORITY_REALTIME, BELOW_NORMAL_PRIORITY_CLASS, false, false},
        {"above normal", LAUNCH_PRIORITY_ABOVE_NORMAL, ABOVE_NORMAL_PRIORITY_CLASS, false, false},
        {"high", LAUNCH_PRIORITY_HIGH | LAUNCH_MAXIMIZED, HIGH_PRIORITY_CLASS, false, true},
        {"realtime", LAUNCH_PRIORITY_REALTIME | LAUNCH_MINIMIZED, REALTIME_PRIORITY_CLASS, true, false},
        {"both windows", LAUNCH_MINIMIZED | LAUNCH_MAXIMIZED, NORMAL_PRIORITY_CLASS, true, true},
    };
    for (const auto& c : cases) {
        AutoRunData::_AUTORUN_ENTRY_T entry;
        entry.LaunchOptions = c.options;
        _PROGRAM_DEFINITION request;
        // Starting from 0 shows the value was written, even in the default row that expects
        // NORMAL_PRIORITY_CLASS.
        request.PriorityClass = 0;
        Worker::ApplyLaunchOptions(entry, request);
        EXPECT_EQ(c.priority, request.PriorityClass) << c.name;
        EXPECT_EQ(c.minimized, request.Minimized) << c.name;
        EXPECT_EQ(c.maximized, request.Maximized) << c.name;
    }
}

class StartProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_started = StartRecord{};
        // With FALSE here Start reports failure, as the command-line and refusal tests expect.
        // Only the creation test sets it to TRUE.
        g_starterResult = FALSE;
    }
    // Starts through the recording starter.
    static bool Start(const _PROGRAM_DEFINITION& request) { return Worker::StartProgram(request, &RecordingStarter); }

    // The one fake session belongs to WORKGROUP\alice, the user Request fills in by default. The
    // refusal tests change the user or the domain so that it misses.
    FakeSessions sessions{{{3, L"WORKGROUP", L"alice"}}};
    static _PROGRAM_DEFINITION Request(const std::wstring& application, const std::wstring& arguments,
                                       const std::wstring& dir = L"C:\\work")
    {
        _PROGRAM_DEFINITION r;
        r.UserName = L"alice";
        r.Domain = L"WORKGROUP";
        r.Application = application;
        r.Arguments = arguments;
        r.WorkingDirectory = dir;
        return r;
    }
};

TEST_F(StartProgramTest, CommandLines)
{
    // Each row is an application, its arguments and the exact line the starter must receive. An
    // unquoted program path is quoted and a space is added before the arguments. A quoted
    // application is kept as written, leading blanks included and no space added, so the second
    // row gives the quoted path followed directly by -x. An empty application becomes a pair of
    // quotes.
    const struct {
        const wchar_t* application;
        const wchar_t* arguments;
        const wchar_t* expected;
    } cases[] = {
        {L"\"C:\\Program Files\\Tool\\tool.exe\" ", L"-x", L"\"C:\\Program Files\\Tool\\tool.exe\" -x"},
        {L"  \"C:\\Tool\\tool.exe\"", L"-x", L"  \"C:\\Tool\\tool.exe\"-x"},
        {L"C:\\Tools\\tool.exe", L"-x", L"\"C:\\Tools\\tool.exe\" -x"},
        {L"C:\\Tools\\tool.exe", L"", L"\"C:\\Tools\\tool.exe\" "},
        {L"", L"-x", L"\"\" -x"},
        // An open command with its document: only the program part is quoted.
        {L"C:\\Windows\\system32\\notepad.exe C:\\x.txt", L"", L"\"C:\\Windows\\system32\\notepad.exe\" C:\\x.txt "},
        {L"C:\\Program Files\\Ed\\ed.EXE C:\\a b.txt", L"-r", L"\"C:\\Program Files\\Ed\\ed.EXE\" C:\\a b.txt -r"},
        {L"C:\\tool.exe.d\\tool.exe", L"", L"\"C:\\tool.exe.d\\tool.exe\" "},
        {L"C:\\Tools\\run.bat", L"-x", L"\"C:\\Tools\\run.bat\" -x"},
        {L"%SystemRoot%\\notepad.exe", L"", L"\"C:\\windows\\notepad.exe\" "},
    };
    for (const auto& c : cases) {
        g_started = StartRecord{};
        // The starter returns FALSE, so Start must fail, yet it must have been called exactly once
        // with the built line.
        EXPECT_FALSE(Start(Request(c.application, c.arguments)));
        ASSERT_EQ(1, g_started.calls) << c.application;
        EXPECT_EQ(c.expected, g_started.commandLine);
    }
}

TEST_F(StartProgramTest, WhatProcessCreationReceives)
{
    // Minimised takes precedence over maximised and shows the window without activating it. An
    // empty directory must reach the starter as no directory at all.
    const struct {
        const char* name;
        bool minimized;
        bool maximized;
        int32_t priority;
        const wchar_t* dir;
        WORD show;
    } cases[] = {
        {"normal window", false, false, NORMAL_PRIORITY_CLASS, L"C:\\work", SW_SHOWNORMAL},
        {"maximised", false, true, IDLE_PRIORITY_CLASS, L"C:\\work", SW_SHOWMAXIMIZED},
        {"minimised without focus", true, false, HIGH_PRIORITY_CLASS, L"", SW_SHOWMINNOACTIVE},
        {"minimised wins", true, true, BELOW_NORMAL_PRIORITY_CLASS, L"%SystemRoot%", SW_SHOWMINNOACTIVE},
    };
    for (const auto& c : cases) {
        g_started = StartRecord{};
        g_starterResult = TRUE;
        auto r = Request(L"C:\\Tools\\tool.exe", L"", c.dir);
        r.Minimized = c.minimized;
        r.Maximized = c.maximized;
        r.PriorityClass = c.priority;
        EXPECT_TRUE(Start(r)) << c.name;
        // The flags must be exactly the priority plus a Unicode environment and a new console,
        // with no other creation flag set.
        EXPECT_EQ(static_cast<DWORD>(c.priority) | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE, g_started.flags)
            << c.name;
        EXPECT_EQ(L"winsta0\\default", g_started.desktop) << c.name;
        EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), g_started.startFlags) << c.name;
        EXPECT_EQ(c.show, g_started.showWindow) << c.name;
        EXPECT_TRUE(g_started.environment) << c.name;
        EXPECT_TRUE(g_started.tokenGiven) << c.name;
        const std::wstring dir = c.dir;
        EXPECT_EQ(!dir.empty(), g_started.hasDirectory) << c.name;
        // An environment reference in the directory is expanded the same way as in the command
        // line.
        if (dir == L"%SystemRoot%") EXPECT_EQ(L"C:\\windows", g_started.directory);
        else EXPECT_EQ(dir, g_started.directory) << c.name;
    }
}

TEST_F(StartProgramTest, RefusedBeforeProcessCreation)
{
    const std::wstring tooLong(500, L'a');
    // The quoted program and its separating space take 11 characters, so the argument text brings
    // the whole line to exactly 500.
    const size_t quotedProgram = std::wstring(L"\"C:\\t.exe\" ").size();
    struct Case {
        const char* name;
        _PROGRAM_DEFINITION request;
    };
    Case cases[] = {
        {"command line of 500 characters", Request(L"C:\\t.exe", std::wstring(500 - quotedProgram, L'a'))},
        {"working directory of 500 characters", Request(L"C:\\t.exe", L"", tooLong)},
        {"user without a session", Request(L"C:\\t.exe", L"")},
        {"domain differs", Request(L"C:\\t.exe", L"")},
    };
    // These rows are edited after construction: bob has no session, and alice under OTHER misses
    // the WORKGROUP session.
    cases[2].request.UserName = L"bob";
    cases[3].request.Domain = L"OTHER";
    for (auto& c : cases) {
        g_started = StartRecord{};
        EXPECT_FALSE(Start(c.request)) << c.name;
        // A refused request never reaches the starter.
        EXPECT_EQ(0, g_started.calls) << c.name;
    }
    // One character shorter fits.
    g_started = StartRecord{};
    // The result is ignored because the starter returns FALSE. Reaching it at 499 characters
    // places the limit between 499 and 500.
    Start(Request(L"C:\\t.exe", std::wstring(499 - quotedProgram, L'a')));
    EXPECT_EQ(1, g_started.calls);

    // With no token query function loaded, the start must be refused before the starter is called.
    pWTSQueryUserToken = nullptr;
    g_started = StartRecord{};
    EXPECT_FALSE(Start(Request(L"C:\\t.exe", L"")));
    EXPECT_EQ(0, g_started.calls);
}

TEST(FindSessionOfUser, MatchesUserAndOptionalDomainWithoutCase)
{
    FakeSessions sessions({{1, L"CORP", L"Carol"}, {2, L"WORKGROUP", L"alice"}, {5, L"CORP", L"alice"},
                           {7, L"", L""}});
    // Both names are compared without case. An empty domain takes the first session with that user
    // name in list order, so alice gives 2 and not 5. No match gives 0, and the all-empty session
    // 7 matches an empty user.
    const struct {
        const wchar_t* domain;
        const wchar_t* user;
        DWORD session;
    } cases[] = {
        {L"", L"alice", 2},            // empty domain: the first session of that name
        {L"corp", L"ALICE", 5},
        {L"WorkGroup", L"Alice", 2},
        {L"CORP", L"carol", 1},
        {L"OTHER", L"alice", 0},
        {L"", L"dave", 0},
        {L"", L"", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.session, FindSessionOfUser(c.domain, c.user)) << c.domain << L"\\" << c.user;

    // An empty session list and a missing enumeration function both give 0. EnumerateSessionIds
    // must then report failure and clear its output, dropping the 9 placed there beforehand.
    sessions.Use({});
    EXPECT_EQ(0u, FindSessionOfUser(L"", L"alice"));
    pWTSEnumerateSessionsW = nullptr;
    EXPECT_EQ(0u, FindSessionOfUser(L"", L"alice"));
    std::vector<DWORD> ids{9};
    EXPECT_FALSE(EnumerateSessionIds(ids));
    EXPECT_TRUE(ids.empty());
}

TEST(SessionNames, KeepOutputWhenTheQueryFails)
{
    FakeSessions sessions({{4, L"CORP", L"erin"}});
    // The outputs are seeded so the checks show they are overwritten on success and kept unchanged
    // on failure.
    std::wstring user = L"before", domain = L"before";
    EXPECT_TRUE(GetSessionUserName(4, user));
    EXPECT_TRUE(GetSessionDomainName(4, domain));
    EXPECT_EQ(L"erin", user);
    EXPECT_EQ(L"CORP", domain);
    EXPECT_FALSE(GetSessionUserName(9, user));
    EXPECT_EQ(L"erin", user);
    // After LoadSessionFunctions(nullptr) the domain query must fail and leave the last value in
    // place.
    LoadSessionFunctions(nullptr);
    EXPECT_FALSE(GetSessionDomainName(4, domain));
    EXPECT_EQ(L"CORP", domain);
}

// A real start under Wine: the helper reports its command line, its working
// directory and whether the starter's own environment leaked into it.
TEST(StartProgramReal, RunsInTheUsersEnvironmentAndLeavesNoHandle)
{
    RealSessions sessions;
    const std::wstring dir = testsupport::MakeTempDir(L"lumvik-start");
    const std::wstring out = dir + L"\\started.txt";
    // The variable is set only in this process. The helper writes "inherited" if it sees it, so
    // "own" shows the child received its own environment block rather than this one.
    SetEnvironmentVariableW(L"LUMVIK_STARTER_ONLY", L"1");

    _PROGRAM_DEFINITION r;   // no user: the active console session
    r.Application = L"\"" + HelperPath() + L"\" ";
    r.Arguments = L"\"" + out + L"\" 0";
    r.WorkingDirectory = dir;
    // The first start also opens what the platform keeps for the process's
    // life (registry caches); the second must leave the count as it was.
    ASSERT_TRUE(Worker::StartProgram(r));
    const int before = OwnHandleCount();
    ASSERT_TRUE(Worker::StartProgram(r));
    EXPECT_EQ(before, OwnHandleCount());
    // A count of 0 would make the equality above prove nothing.
    ASSERT_GT(before, 0);

    // One line comes from each start. The helper's second argument of 0 makes it exit straight
    // away.
    auto lines = WaitForHelperLines(out, 2, 10000);
    ASSERT_EQ(2u, lines.size());
    // The application is already quoted with a trailing space, so the child's command line is the
    // plain join of application and arguments.
    EXPECT_EQ(r.Application + r.Arguments, lines[0].commandLine);
    EXPECT_EQ(0, _wcsicmp(dir.c_str(), lines[0].directory.c_str())) << lines[0].directory;
    EXPECT_EQ(L"own", lines[0].environment);

    r.Application = L"\"" + dir + L"\\missing.exe\" ";
    // A quoted path to a file that does not exist must fail at creation.
    EXPECT_FALSE(Worker::StartProgram(r));

    SetEnvironmentVariableW(L"LUMVIK_STARTER_ONLY", nullptr);
    // The pause gives the helpers time to exit before their folder is removed.
    Sleep(200);
    testsupport::RemoveTree(dir);
}

}  // namespace
