// The start step end to end through the installed service: Run entries of
// this user taken over through the control interface, a logon notification
// to the service's window, and the programs start in their user's session in
// order and with their delays, measured from their own start times.
//
// Wine lists no session, so the service copy in bin\standin loads a stand-in
// for the session library through an override for that program alone.
#include <gtest/gtest.h>

#include <fstream>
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

void SetText(HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& text)
{
    cl::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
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
