// The service program under the prefix's service control manager: installed
// to start automatically, one instance only, stopped within its wait, removed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Definitions.h"
#include "ServiceHandle.h"
#include "ServiceHarness.h"
#include "Unique.h"

namespace {

using namespace testsupport;

class ServiceProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveService();
        DeleteServiceStore();
    }
    void TearDown() override
    {
        RemoveService();
        DeleteServiceStore();
    }
};

QUERY_SERVICE_CONFIGW* QueryConfig(std::vector<BYTE>& buffer)
{
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG);
    if (!service) return nullptr;
    DWORD needed = 0;
    buffer.resize(8192);   // the largest a configuration can be
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    return QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size()), &needed) ? config : nullptr;
}

TEST_F(ServiceProgramTest, InstallsRunsOnceStopsAndUninstalls)
{
    ASSERT_TRUE(InstallService());
    std::vector<BYTE> buffer;
    const QUERY_SERVICE_CONFIGW* config = QueryConfig(buffer);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + ServiceProgram() + L"\"");
    EXPECT_STREQ(config->lpDisplayName, L"ZelvanLumvik");
    // A second install of an existing service fails and says so.
    EXPECT_EQ(RunServiceProgram(L"/install /silent"), 1u);

    ASSERT_TRUE(StartLumvikService());
    EXPECT_EQ(RunServiceProgram(L""), static_cast<DWORD>(-2));
    EXPECT_EQ(RunServiceProgram(L"/uninstall /silent"), static_cast<DWORD>(-2));
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));

    // The stop handler waits at most about 10 s for the scheduler.
    const DWORD start = GetTickCount();
    ASSERT_TRUE(StopLumvikService(15000));
    EXPECT_LT(GetTickCount() - start, 15000u);

    EXPECT_EQ(RunServiceProgram(L"/uninstall /silent"), 0u);
    EXPECT_EQ(ServiceState(), 0u);
    EXPECT_EQ(RunServiceProgram(L"/uninstall /silent"), 1u);
}

// Every key and value of the service's store, in one comparable text.
std::wstring DumpKey(HKEY root, const std::wstring& path)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS) return L"";
    std::wstring out = L"[" + path + L"]";
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        BYTE data[4096];
        DWORD nameLength = 256, size = sizeof(data), type = 0;
        if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        out += std::wstring(name) + L"=" + std::to_wstring(type) + L":" +
               std::wstring(reinterpret_cast<wchar_t*>(data), size / sizeof(wchar_t)) + L";";
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out += DumpKey(root, path + L"\\" + name);
    }
    return out;
}

void WriteStoreEntry(const wchar_t* key)
{
    cl::UniqueKey entry;
    const std::wstring path = std::wstring(REGISTRY_KEY) + L"\\ManagedStartups1\\0";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, entry.put(), nullptr));
    const DWORD zero = 0, six = 6;
    RegSetValueExW(entry.get(), L"Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegSetValueExW(entry.get(), L"Location", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&six), 4);
    RegSetValueExW(entry.get(), L"Key", 0, REG_SZ, reinterpret_cast<const BYTE*>(key),
                   static_cast<DWORD>((wcslen(key) + 1) * sizeof(wchar_t)));
    cl::UniqueKey general;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(REGISTRY_KEY) + L"\\General").c_str(),
                                             0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, general.put(),
                                             nullptr));
    const DWORD one = 1;
    RegSetValueExW(general.get(), L"CrashDetect", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegSetValueExW(general.get(), L"ID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
}

bool StartViaManager()
{
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, SC_MANAGER_CONNECT, SERVICE_START);
    return service && StartServiceW(service.get(), 0, nullptr);
}

bool StopViaManager()
{
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, SC_MANAGER_CONNECT, SERVICE_STOP);
    SERVICE_STATUS status{};
    return service && ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
}

// An administrator's net stop / net start, or an installer's stop-replace-
// start: the start goes out the moment STOPPED is seen.
TEST_F(ServiceProgramTest, StartRightAfterStopComesUpServing)
{
    WriteStoreEntry(L"LumvikCycle");
    const std::wstring store = DumpKey(HKEY_LOCAL_MACHINE, REGISTRY_KEY);
    ASSERT_TRUE(InstallService());
    ASSERT_TRUE(StartLumvikService());
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(StopViaManager()) << cycle;
        const DWORD start = GetTickCount();
        while (ServiceState() != SERVICE_STOPPED) {
            ASSERT_LT(GetTickCount() - start, 20000u) << cycle;
            Sleep(1);
        }
        ASSERT_TRUE(StartViaManager()) << "cycle " << cycle << ", error " << GetLastError();
        ASSERT_TRUE(WaitForServiceState(SERVICE_RUNNING, 20000)) << cycle;
        ASSERT_TRUE(WaitUntilListening(20000)) << cycle;
    }
    EXPECT_EQ(store, DumpKey(HKEY_LOCAL_MACHINE, REGISTRY_KEY));
}

// The instance before may still hold the mutex: the control manager's start
// waits for it, a copy started by hand does not.
TEST_F(ServiceProgramTest, ServiceStartWaitsForTheInstanceBeforeAndAHandStartedCopyDoesNot)
{
    ASSERT_TRUE(InstallService());
    cl::UniqueHandle held(CreateMutexW(nullptr, TRUE, SERVICE_MUTEX_NAME));
    ASSERT_TRUE(held);
    DWORD start = GetTickCount();
    EXPECT_EQ(static_cast<DWORD>(-2), RunServiceProgram(L"", 20000));
    EXPECT_LT(GetTickCount() - start, 3000u);

    HANDLE owned = held.get();
    // The start call returns once the new process has connected, which it
    // does only after the mutex is free: release it from here while the call waits.
    std::atomic<bool> started{false};
    std::thread starter([&started] { started = StartViaManager(); });
    Sleep(1000);
    ReleaseMutex(owned);
    starter.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(WaitForServiceState(SERVICE_RUNNING, 20000));
    EXPECT_TRUE(WaitUntilListening(20000));
}

TEST_F(ServiceProgramTest, StartedOutsideTheManagerEndsAtOnce)
{
    EXPECT_EQ(RunServiceProgram(L"", 20000), 0u);
}

}  // namespace
