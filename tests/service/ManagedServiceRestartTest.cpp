// The installed service with a Win32 service under its control, stopped and
// started again and again through the service control manager: every stop
// and start completes, and each start's boot phase starts the managed
// service, which stays demand start until it is released.
#include <gtest/gtest.h>

#include <string>

#include "AutoRunCodes.h"
#include "OriginFixture.h"
#include "RpcTestClient.h"
#include "ServiceHarness.h"
#include "ServiceHandle.h"
#include "TestSupport.h"

namespace {

using namespace testsupport;

const wchar_t kFixture[] = L"LumvikRestartFixture";
const wchar_t kFixtureDisplay[] = L"Lumvik restart fixture";
// The longest a stop or a start may take.
constexpr DWORD kStateWaitMs = 30000;
constexpr int kRestarts = 5;

// A real service that only waits for its stop, installed to start
// automatically as one a user would find.
bool CreateFixtureService()
{
    const std::wstring image = L"\"" + BinDir() + L"\\lumvik_idle_floor_service.exe\"";
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    cl::UniqueScHandle service(CreateServiceW(manager.get(), kFixture, kFixtureDisplay, SERVICE_ALL_ACCESS,
                                              SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                              image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    return static_cast<bool>(service);
}

bool StartFixture()
{
    const cl::OpenedService service = cl::OpenServiceOf(kFixture, SC_MANAGER_CONNECT, SERVICE_START);
    return service && StartServiceW(service.get(), 0, nullptr) &&
           WaitForServiceState(SERVICE_RUNNING, kStateWaitMs, kFixture);
}

bool StopFixture()
{
    const cl::OpenedService service = cl::OpenServiceOf(kFixture, SC_MANAGER_CONNECT, SERVICE_STOP);
    SERVICE_STATUS status{};
    return service && ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
           WaitForServiceState(SERVICE_STOPPED, kStateWaitMs, kFixture);
}

void DeleteFixtureService()
{
    if (ServiceState(kFixture) == SERVICE_RUNNING) StopFixture();
    const cl::OpenedService service = cl::OpenServiceOf(kFixture, SC_MANAGER_CONNECT, DELETE);
    if (service) DeleteService(service.get());
}

class ManagedServiceRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveService();
        DeleteServiceStore();
        ASSERT_TRUE(CreateFixtureService()) << GetLastError();
        ASSERT_TRUE(StartFixture());
        ASSERT_TRUE(InstallService());
        ASSERT_TRUE(StartLumvikService(kStateWaitMs));
    }
    void TearDown() override
    {
        // A service whose stop never completes must not outlive the test.
        if (!StopLumvikService(kStateWaitMs)) KillService();
        RemoveService();
        DeleteServiceStore();
        DeleteFixtureService();
    }
};

TEST_F(ManagedServiceRestartTest, StopsAndStartsEveryTimeAndStartsTheManagedService)
{
    {
        RpcSession s;
        ASSERT_TRUE(s.Connected());
        ASSERT_EQ(s.Call(RpcScanInventory), 0);
        const LONG index = s.FindInventory(kFixtureDisplay, LOCATION_SERVICE);
        ASSERT_GE(index, 0);
        ASSERT_EQ(s.Call([&](AUTORUN_CONTEXT c) {
            return RpcTakeUnderControl(c, index, LOCATION_SERVICE, const_cast<wchar_t*>(kFixtureDisplay), 0, 0, -1,
                                       0, 0, LAUNCH_DEFAULT);
        }),
                  1);
    }
    ASSERT_EQ(ServiceStartType(kFixture), static_cast<DWORD>(SERVICE_DEMAND_START));

    for (int round = 1; round <= kRestarts; ++round) {
        SCOPED_TRACE("restart " + std::to_string(round));
        ASSERT_TRUE(StopLumvikService(kStateWaitMs)) << "state " << ServiceState();
        // Stopped, so that only the boot phase of the next start can start it.
        ASSERT_TRUE(StopFixture());
        ASSERT_TRUE(StartLumvikService(kStateWaitMs)) << "state " << ServiceState();
        EXPECT_TRUE(WaitForServiceState(SERVICE_RUNNING, kStateWaitMs, kFixture)) << "the boot phase starts it";
        EXPECT_EQ(ServiceStartType(kFixture), static_cast<DWORD>(SERVICE_DEMAND_START));
    }

    RpcSession s;
    ASSERT_TRUE(s.Connected());
    EXPECT_EQ(s.Call([](AUTORUN_CONTEXT c) {
        return RpcReleaseFromControl(c, 0, LOCATION_SERVICE, const_cast<wchar_t*>(kFixtureDisplay));
    }),
              0);
    EXPECT_EQ(ServiceStartType(kFixture), static_cast<DWORD>(SERVICE_AUTO_START));
}

}  // namespace
