#include <gtest/gtest.h>

#include <memory>

#include "SetupFixtures.h"

using setuptest::FixtureService;
using setuptest::Plugin;

namespace {

enum class ServiceState { Absent, Stopped, Running, StopPending };

struct ServiceCase {
    const char* name;
    ServiceState state;
    std::int32_t stoppedOrAbsent;   // IsServiceStoppedOrNotInstalled
    // False skips the start export; only the stop-pending row does not call it.
    bool tryStart;
    std::int32_t startResult;       // ZelvanLumvikStartService
};

class ServiceExports : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceExports, ReportStateAndStartAsTheServiceTableSays)
{
    const ServiceCase& c = GetParam();
    Plugin plugin;
    ASSERT_TRUE(plugin);

    // Removes any service of that name left from an earlier run, so the Absent row really has
    // none.
    FixtureService::RemoveExisting();
    std::unique_ptr<FixtureService> service;
    if (c.state != ServiceState::Absent) {
        // Only the stop-pending row registers with linger, so after the stop request the service
        // stays stop-pending until released.
        service = std::make_unique<FixtureService>(c.state == ServiceState::StopPending);
        ASSERT_TRUE(service->Installed());
    }
    if (c.state == ServiceState::Running || c.state == ServiceState::StopPending) {
        ASSERT_TRUE(service->Start());
    }
    if (c.state == ServiceState::StopPending) {
        ASSERT_TRUE(service->RequestStop());
        // Waits up to 5 s so the export is queried in the pending state, not before the stop
        // request has taken effect.
        ASSERT_TRUE(service->WaitForState(SERVICE_STOP_PENDING, 5000));
    }

    EXPECT_EQ(c.stoppedOrAbsent, plugin.Call("IsServiceStoppedOrNotInstalled"));
    if (c.tryStart) {
        EXPECT_EQ(c.startResult, plugin.Call("ZelvanLumvikStartService"));
    }
    if (c.state == ServiceState::Stopped) {
        // The request was real: the service comes up, and then counts as not stopped.
        EXPECT_TRUE(service->WaitForState(SERVICE_RUNNING, 10000));
        EXPECT_EQ(0, plugin.Call("IsServiceStoppedOrNotInstalled"));
    }
}

// Columns: name, state built, expected status export (1 = stopped or absent), whether to call
// start, expected start result (0 or a Windows error code).
const ServiceCase kServiceCases[] = {
    {"NotInstalled", ServiceState::Absent, 1, true, ERROR_SERVICE_DOES_NOT_EXIST},
    {"Stopped", ServiceState::Stopped, 1, true, 0},
    {"Running", ServiceState::Running, 0, true, ERROR_SERVICE_ALREADY_RUNNING},
    {"StopPending", ServiceState::StopPending, 0, false, 0},
};

INSTANTIATE_TEST_SUITE_P(States, ServiceExports, ::testing::ValuesIn(kServiceCases),
                         [](const ::testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

}  // namespace
