// The service object's stop handlers, on a real scheduler in this process.
#include <gtest/gtest.h>

#include "TZelvanLumvik.h"

namespace {

class ServiceObject : public TZelvanLumvik {
public:
    using TZelvanLumvik::ServiceShutdown;
    using TZelvanLumvik::ServiceStop;
};

// Once the scheduler has ended, every further stop (the stop handler, the
// shutdown, the teardown and the destructor all stop it) returns and leaves
// the stop accepted; what such a stop costs is measured by the stop
// benchmark (bash tools/bench.sh stop).
TEST(ServiceObjectTest, StopsOfAnEndedSchedulerReturn)
{
    ServiceObject service;
    bool stopped = true;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    for (int i = 0; i < 5; ++i) {
        service.ServiceStop(stopped);
        service.ServiceShutdown();
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
