// The start step end to end through the installed service: entries of this
// user taken over through the control interface, a logon notification to the
// service's window, and the programs start in their user's session in order
// and with their delays, measured from their own start times, and as Windows
// would have started them: commands that name their program through
// environment references, and items that lay in a Startup folder themselves
// (started from where the take-over keeps them).
//
// Wine lists no session, so the service copy in bin\standin loads a stand-in
// for the session library through an override for that program alone.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "Definitions.h"
#include "RpcTestClient.h"
#include "ServiceHarness.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

using namespace testsupport;

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kOverrideKey[] = L"Software\\Wine\\AppDefaults\\lumviksvc.exe\\DllOverrides";
const wchar_t* const kNames[] = {L"LumvikEndToEndOne", L"LumvikEndToEndTwo", L"LumvikEndToEndThree"};

std::wstring StandInService() { return BinDir() + L"\\standin\\lumviksvc.exe"; }

void SetText(HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ)
{
    cl::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

void DeleteValue(HKEY root, const wchar_t* path, const wchar_t* name)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS) RegDeleteValueW(key.get(), name);
}

// The service's hidden window lives on the service's window station: this
// process goes there for the message and comes back.
bool SendLogonToService(DWORD servicePid)
{
    bool sent = false;
    std::thread([&] {
        HWINSTA own = GetProcessWindowStation();
        HWINSTA station = OpenWindowStationW(L"__wineservice_winstation", FALSE, MAXIMUM_ALLOWED);
        if (!station || !SetProcessWindowStation(station)) return;
        if (HDESK desk = OpenDesktopW(L"Default", 0, FALSE, MAXIMUM_ALLOWED)) {
            if (SetThreadDesktop(desk)) {
                HWND window = nullptr;
                while ((window = FindWindowExW(nullptr, window, nullptr, L"MessageHandler")) != nullptr) {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(window, &pid);
                    if (pid != servicePid) continue;
                    DWORD_PTR result = 0;
                    sent = SendMessageTimeoutW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON,
                                               WTSGetActiveConsoleSessionId(), SMTO_BLOCK, 10000, &result) != 0;
                    break;
                }
            }
            CloseDesktop(desk);
        }
        SetProcessWindowStation(own);
        CloseWindowStation(station);
    }).join();
    return sent;
}

struct Start {
    DWORD tick;
    std::wstring name;   // the last word of its command line
};

// The lines the helper wrote: "tick|command line|folder|marker".
std::vector<Start> ReadStarts(const std::wstring& file)
{
    std::vector<Start> starts;
    std::istringstream lines(ReadFileBytes(file));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t bar = line.find('|');
        const size_t bar2 = line.find('|', bar + 1);
        if (bar == std::string::npos || bar2 == std::string::npos) continue;
        const std::string command = line.substr(bar + 1, bar2 - bar - 1);
        const std::string word = command.substr(command.rfind(' ') + 1);
        starts.push_back({static_cast<DWORD>(std::stoul(line.substr(0, bar))), std::wstring(word.begin(), word.end())});
    }
    return starts;
}

class StartEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveService();
        DeleteServiceStore();
        SetText(HKEY_CURRENT_USER, kOverrideKey, L"wtsapi32", L"native,builtin");
        dir_ = MakeTempDir(L"lumvik_e2e_");
    }
    void TearDown() override
    {
        RemoveService();
        DeleteServiceStore();
        for (const wchar_t* name : kNames) DeleteValue(HKEY_CURRENT_USER, kRunKey, name);
        DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\lumviksvc.exe");
        RemoveTree(dir_);
    }
    std::wstring dir_;
};

}  // namespace

TEST_F(StartEndToEndTest, LogonStartsTheUsersProgramsInOrderWithTheirDelays)
{
    const std::wstring out = dir_ + L"\\starts.txt";
    const std::wstring helper = L"\"" + BinDir() + L"\\lumvik_sched_helper.exe\" \"" + out + L"\" ";
    const wchar_t* words[] = {L"one", L"two", L"three"};
    for (int i = 0; i < 3; ++i) SetText(HKEY_CURRENT_USER, kRunKey, kNames[i], helper + words[i]);

    ASSERT_EQ(0u, RunProgram(StandInService(), L"/install /silent"));
    ASSERT_TRUE(StartLumvikService());
    {
        RpcSession s;
        ASSERT_TRUE(s.Connected());
        ASSERT_EQ(0, s.Call([](AUTORUN_CONTEXT c) { return RpcScanInventory(c); }));
        // PreDelayMS and PostDelayMS of each: one waits 300 ms after it, three 200 ms before it.
        const LONG delays[3][2] = {{0, 300}, {0, 0}, {200, 0}};
        for (int i = 0; i < 3; ++i) {
            const LONG index = s.FindInventory(kNames[i], LOCATION_USER_RUN64);
            ASSERT_GE(index, 0) << i;
            EXPECT_EQ(i + 1, s.Call([&](AUTORUN_CONTEXT c) {
                return RpcTakeUnderControl(c, index, LOCATION_USER_RUN64, const_cast<wchar_t*>(kNames[i]),
                                           delays[i][0], delays[i][1], -1, 0, 0, LAUNCH_DEFAULT);
            })) << i;
        }
    }

    ASSERT_TRUE(SendLogonToService(ServiceProcessId()));
    std::vector<Start> starts;
    for (const DWORD begin = GetTickCount(); GetTickCount() - begin < 30000; Sleep(100)) {
        starts = ReadStarts(out);
        if (starts.size() >= 3) break;
    }
    ASSERT_EQ(3u, starts.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(words[i], starts[i].name) << i;
    // Each delay is kept (a tick's slack); how much later a start comes
    // depends on the machine's load and is only bounded loosely.
    const DWORD gap1 = starts[1].tick - starts[0].tick;
    const DWORD gap2 = starts[2].tick - starts[1].tick;
    EXPECT_GE(gap1, 300u - 20);
    EXPECT_GE(gap2, 200u - 20);
    EXPECT_LT(gap1, 10000u);
    EXPECT_LT(gap2, 10000u);
}

namespace {

const wchar_t kRecorderKey[] = L"Software\\LumvikTests\\StartRecorder";
const wchar_t kLastName[] = L"LumvikFormsLast";

std::wstring Expanded(const std::wstring& text)
{
    wchar_t out[MAX_PATH] = {};
    ExpandEnvironmentStringsW(text.c_str(), out, MAX_PATH);
    return out;
}

bool SameText(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

std::wstring Hex(const std::string& bytes)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// One line of lumvik_start_recorder.exe.
struct Recorded {
    std::wstring image;
    std::wstring commandLine;
    std::wstring directory;
    std::map<std::wstring, std::wstring> files;   // argument naming an existing file -> its bytes in hex
};

std::vector<Recorded> ReadRecorded(const std::wstring& log)
{
    const std::string bytes = ReadFileBytes(log);
    std::wstring text(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        static_cast<int>(text.size()));
    std::vector<Recorded> lines;
    std::wistringstream in(text);
    std::wstring line;
    while (std::getline(in, line)) {
        std::vector<std::wstring> fields;
        std::wistringstream parts(line);
        for (std::wstring field; std::getline(parts, field, L'\t');) fields.push_back(field);
        if (fields.size() < 3) continue;
        Recorded r{fields[0], fields[1], fields[2], {}};
        for (size_t i = 3; i + 1 < fields.size(); i += 2) r.files[fields[i]] = fields[i + 1];
        lines.push_back(r);
    }
    return lines;
}

// The lines whose program is image.
std::vector<Recorded> Of(const std::vector<Recorded>& lines, const std::wstring& image)
{
    std::vector<Recorded> of;
    for (const Recorded& r : lines)
        if (SameText(r.image, image)) of.push_back(r);
    return of;
}

// Whether a process of that image still runs.
bool ImageRuns(const std::wstring& image)
{
    cl::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL more = Process32FirstW(snapshot.get(), &pe); more; more = Process32NextW(snapshot.get(), &pe)) {
        cl::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID));
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (process && QueryFullProcessImageNameW(process.get(), 0, path, &size) && SameText(path, image)) return true;
    }
    return false;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Copies of lumvik_start_recorder.exe stand in for the programs: each
// records where it runs from, its command line and the bytes of the files
// its arguments name, into log_.
class StartFormsTest : public StartEndToEndTest {
protected:
    void SetUp() override
    {
        StartEndToEndTest::SetUp();
        log_ = dir_ + L"\\recorded.txt";
        SetText(HKEY_CURRENT_USER, kRecorderKey, L"Log", log_);
        // The last entry of each test: once it has started, every entry before it had its turn.
        last_ = Program(dir_ + L"\\last.exe");
        SetText(HKEY_CURRENT_USER, kRunKey, kLastName, L"\"" + last_ + L"\" done");
    }
    void TearDown() override
    {
        for (HANDLE p : processes_) {
            TerminateProcess(p, 0);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
        StartEndToEndTest::TearDown();
        for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it) (*it)();
        DeleteValue(HKEY_CURRENT_USER, kRunKey, kLastName);
        DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\LumvikTests");
    }

    // A copy of the recorder at path.
    std::wstring Program(const std::wstring& path)
    {
        EXPECT_TRUE(CopyFileW(RecorderPath().c_str(), path.c_str(), FALSE)) << GetLastError();
        return path;
    }
    static std::wstring RecorderPath() { return BinDir() + L"\\lumvik_start_recorder.exe"; }

    // A file type whose open command runs program with the document.
    void RegisterType(const std::wstring& extension, const std::wstring& program)
    {
        const std::wstring classes = L"Software\\Classes\\";
        const std::wstring type = L"LumvikTest" + extension.substr(1);
        SetText(HKEY_LOCAL_MACHINE, (classes + extension).c_str(), nullptr, type);
        SetText(HKEY_LOCAL_MACHINE, (classes + type + L"\\shell\\open\\command").c_str(), nullptr,
                L"\"" + program + L"\" \"%1\"");
        cleanups_.push_back([=] {
            DeleteKeyTree(HKEY_LOCAL_MACHINE, classes + extension);
            DeleteKeyTree(HKEY_LOCAL_MACHINE, classes + type);
        });
    }

    // Installs and starts the service, and takes the items over in this
    // order (Key, Location, LaunchOptions), each from a fresh scan.
    void TakeOver(const std::vector<std::tuple<std::wstring, int32_t, int32_t>>& items)
    {
        ASSERT_EQ(0u, RunProgram(StandInService(), L"/install /silent"));
        ASSERT_TRUE(StartLumvikService());
        RpcSession s;
        ASSERT_TRUE(s.Connected());
        LONG count = 0;
        for (const auto& [key, location, options] : items) {
            ASSERT_EQ(0, s.Call([](AUTORUN_CONTEXT c) { return RpcScanInventory(c); }));
            const LONG index = s.FindInventory(key.c_str(), location);
            ASSERT_GE(index, 0) << "not listed: " << testing::PrintToString(key);
            ASSERT_EQ(++count, s.Call([&](AUTORUN_CONTEXT c) {
                return RpcTakeUnderControl(c, index, location, const_cast<wchar_t*>(key.c_str()), 0, 0, -1, 0, 0,
                                           options);
            })) << testing::PrintToString(key);
        }
    }

    // Gives the logon and waits until the last entry has started, and then
    // a little longer for the programs started before it to write.
    std::vector<Recorded> LogonAndWait()
    {
        EXPECT_TRUE(SendLogonToService(ServiceProcessId()));
        for (const DWORD begin = GetTickCount(); GetTickCount() - begin < 30000; Sleep(100)) {
            if (!Of(ReadRecorded(log_), last_).empty()) break;
        }
        Sleep(2000);
        return ReadRecorded(log_);
    }

    // Releases everything; the service's answer.
    static LONG ReleaseAll()
    {
        RpcSession s;
        return s.Call([](AUTORUN_CONTEXT c) { return RpcReleaseAllAndStop(c); });
    }

    std::wstring log_;
    std::wstring last_;
    std::vector<HANDLE> processes_;
    std::vector<std::function<void()>> cleanups_;
};

// The data of a value and its type; "absent" when there is none.
std::wstring RunValue(const wchar_t* name, DWORD& type)
{
    wchar_t data[1024] = {};
    DWORD bytes = sizeof(data) - sizeof(wchar_t);
    type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type,
                     data, &bytes) != ERROR_SUCCESS)
        return L"absent";
    return data;
}

}  // namespace

// REG_EXPAND_SZ Run values that name their program through an environment
// reference start that program, with a registered type for the argument's
// extension and in the rundll32 form; an instance already running is seen.
// What is stored and what the release writes back stays unexpanded.
TEST_F(StartFormsTest, EnvironmentReferencesInTheProgramPart)
{
    const std::wstring drive = Expanded(L"%SystemDrive%");
    ASSERT_TRUE(SameText(dir_.substr(0, drive.size()), drive)) << "the test folder is not on the system drive";
    const std::wstring viaDrive = L"%SystemDrive%" + dir_.substr(drive.size());
    const std::wstring inRoot = L"%SystemRoot%\\Temp\\" + dir_.substr(dir_.rfind(L'\\') + 1);
    ASSERT_TRUE(CreateDirectoryW(Expanded(inRoot).c_str(), nullptr));
    cleanups_.push_back([=] { RemoveTree(Expanded(inRoot)); });

    const std::wstring prog = Program(dir_ + L"\\prog.exe");
    const std::wstring argViewer = Program(dir_ + L"\\argviewer.exe");
    const std::wstring running = Program(dir_ + L"\\running.exe");
    const std::wstring rundll = Program(Expanded(inRoot) + L"\\rundll.exe");
    ASSERT_TRUE(WriteFileBytes(dir_ + L"\\cfg.s7arg", "settings"));
    RegisterType(L".s7arg", argViewer);

    const struct {
        const wchar_t* name;
        std::wstring command;
        int32_t options;
    } values[] = {
        {L"LumvikFormsArgType", viaDrive + L"\\prog.exe X2 " + dir_ + L"\\cfg.s7arg", LAUNCH_DEFAULT},
        {L"LumvikFormsRundll", inRoot + L"\\rundll.exe " + inRoot + L"\\x.dll,Entry", LAUNCH_DEFAULT},
        {L"LumvikFormsRunning", viaDrive + L"\\running.exe X3", LAUNCH_DEFAULT | LAUNCH_CHECK_RUNNING_INSTANCES},
    };
    std::vector<std::tuple<std::wstring, int32_t, int32_t>> items;
    for (const auto& v : values) {
        SetText(HKEY_CURRENT_USER, kRunKey, v.name, v.command, REG_EXPAND_SZ);
        cleanups_.push_back([name = v.name] { DeleteValue(HKEY_CURRENT_USER, kRunKey, name); });
        items.emplace_back(v.name, LOCATION_USER_RUN64, v.options);
    }
    items.emplace_back(kLastName, LOCATION_USER_RUN64, LAUNCH_DEFAULT);

    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartProcess(L"\"" + running + L"\" --stay", 0, pi));
    CloseHandle(pi.hThread);
    processes_.push_back(pi.hProcess);

    TakeOver(items);
    if (HasFatalFailure()) return;
    {
        RpcSession s;
        const std::list<Entry> managed = s.ManagedList();
        ASSERT_EQ(4u, managed.size());
        auto it = managed.begin();
        for (const auto& v : values) EXPECT_EQ(v.command, (it++)->Command) << "stored as written";
    }

    const std::vector<Recorded> lines = LogonAndWait();
    ASSERT_FALSE(Of(lines, last_).empty()) << "the last entry did not start";
    const std::vector<Recorded> progs = Of(lines, prog);
    EXPECT_EQ(1u, progs.size()) << "prog.exe started " << progs.size() << " times";
    if (!progs.empty()) EXPECT_EQ(L"\"" + dir_ + L"\\prog.exe\" X2 " + dir_ + L"\\cfg.s7arg", progs[0].commandLine);
    EXPECT_TRUE(Of(lines, argViewer).empty()) << "the argument's open command ran";

    const std::vector<Recorded> rundlls = Of(lines, rundll);
    EXPECT_EQ(1u, rundlls.size()) << "the rundll32 form started " << rundlls.size() << " times";
    if (!rundlls.empty())
        EXPECT_EQ(L"\"" + rundll + L"\" " + Expanded(inRoot) + L"\\x.dll,Entry", rundlls[0].commandLine);

    const std::vector<Recorded> runs = Of(lines, running);
    EXPECT_EQ(1u, runs.size()) << "a second instance started";
    for (const Recorded& r : runs) EXPECT_NE(std::wstring::npos, r.commandLine.find(L"--stay")) << "started again";

    EXPECT_EQ(4, ReleaseAll());
    for (const auto& v : values) {
        DWORD type = 0;
        EXPECT_EQ(v.command, RunValue(v.name, type));
        EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), type);
    }
}

// A program and a document in the user's Startup folder and a document in
// the common one start from where the take-over put them: the program by
// itself, each document through its type's open command with a path that
// exists and holds its bytes. The release brings all back byte for byte.
TEST_F(StartFormsTest, StartupFolderItemsStartFromTheirStoredCopy)
{
    const std::wstring viewer = Program(dir_ + L"\\viewer.exe");
    RegisterType(L".lvstartdoc", viewer);

    const std::wstring own = ShellFolder(CSIDL_STARTUP);
    const std::wstring common = ShellFolder(CSIDL_COMMON_STARTUP);
    const std::wstring userStore = StoreSubfolder(CurrentUserSid());
    const std::wstring commonStore = StoreSubfolder(L"ALLUSERS");
    const struct {
        std::wstring name;
        std::wstring folder;
        std::wstring store;
        int32_t location;
        std::string bytes;
    } items[] = {
        {L"LumvikStartupProgram.exe", own, userStore, LOCATION_USER_STARTUP, ReadFileBytes(RecorderPath())},
        {L"LumvikStartupDoc.lvstartdoc", own, userStore, LOCATION_USER_STARTUP, "the user's document"},
        {L"LumvikCommonDoc.lvstartdoc", common, commonStore, LOCATION_COMMON_STARTUP, "everyone's document"},
    };
    std::vector<std::tuple<std::wstring, int32_t, int32_t>> takeOver;
    for (const auto& item : items) {
        ASSERT_TRUE(WriteFileBytes(item.folder + L"\\" + item.name, item.bytes));
        cleanups_.push_back([=] {
            DeleteFileW((item.folder + L"\\" + item.name).c_str());
            DeleteFileW((item.store + L"\\" + item.name).c_str());
        });
        takeOver.emplace_back(item.name, item.location, LAUNCH_DEFAULT);
    }
    takeOver.emplace_back(kLastName, LOCATION_USER_RUN64, LAUNCH_DEFAULT);
    TakeOver(takeOver);
    if (HasFatalFailure()) return;
    for (const auto& item : items) ASSERT_FALSE(FileExists(item.folder + L"\\" + item.name)) << "not moved";

    const std::vector<Recorded> lines = LogonAndWait();
    ASSERT_FALSE(Of(lines, last_).empty()) << "the last entry did not start";
    const std::wstring program = items[0].store + L"\\" + items[0].name;
    const std::vector<Recorded> programs = Of(lines, program);
    EXPECT_EQ(1u, programs.size()) << "the program started " << programs.size() << " times from its stored copy";
    for (const Recorded& r : programs) {
        EXPECT_TRUE(SameText(L"\"" + program + L"\" ", r.commandLine)) << testing::PrintToString(r.commandLine);
        EXPECT_TRUE(SameText(own, r.directory)) << "in its Startup folder, as before";
    }

    const std::vector<Recorded> views = Of(lines, viewer);
    EXPECT_EQ(2u, views.size());
    for (size_t i = 1; i < 3; ++i) {
        const std::wstring stored = items[i].store + L"\\" + items[i].name;
        const std::wstring expected = L"\"" + viewer + L"\" \"" + stored + L"\"";
        const auto view = std::find_if(views.begin(), views.end(),
                                       [&](const Recorded& r) { return SameText(expected, r.commandLine); });
        if (view == views.end()) {
            ADD_FAILURE() << "no start with the stored copy of " << testing::PrintToString(items[i].name);
            for (const Recorded& r : views) std::wcout << L"  started: " << r.commandLine << L"\n";
            continue;
        }
        ASSERT_EQ(1u, view->files.size()) << "the document path names no file";
        EXPECT_TRUE(SameText(stored, view->files.begin()->first));
        EXPECT_EQ(Hex(items[i].bytes), view->files.begin()->second);
    }

    // A program still running could not be moved back.
    for (const DWORD begin = GetTickCount(); ImageRuns(program) && GetTickCount() - begin < 10000;) Sleep(50);
    EXPECT_EQ(4, ReleaseAll());
    for (const auto& item : items) {
        EXPECT_EQ(item.bytes, ReadFileBytes(item.folder + L"\\" + item.name)) << testing::PrintToString(item.name);
        EXPECT_FALSE(FileExists(item.store + L"\\" + item.name)) << testing::PrintToString(item.name);
    }
}
