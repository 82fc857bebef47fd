// The service program under the prefix's service control manager: installed
// to start automatically, one instance only, stopped within its wait, removed.
#include <gtest/gtest.h>

#include <vector>

#include "Definitions.h"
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
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    cl::UniqueScHandle service(manager ? OpenServiceW(manager.get(), SERVICE_NAME, SERVICE_QUERY_CONFIG) : nullptr);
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

TEST_F(ServiceProgramTest, StartedOutsideTheManagerEndsAtOnce)
{
    EXPECT_EQ(RunServiceProgram(L"", 20000), 0u);
}

}  // namespace
