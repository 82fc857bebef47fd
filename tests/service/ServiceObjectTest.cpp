// The service object's stop handlers, on a real scheduler in this process.
#include <gtest/gtest.h>

#include "TZelvanLumvik.h"

namespace {

class ServiceObject : public TZelvanLumvik {
public:
    using TZelvanLumvik::ServiceShutdown;
    using TZelvanLumvik::ServiceStop;
};

// A stop waits for the scheduler only while it runs: once it has ended,
// each further stop (the stop handler, the teardown, the destructor all
// stop it) returns at once instead of sleeping a poll interval first.
TEST(ServiceObjectTest, StopsOfAnEndedSchedulerDoNotWait)
{
    ServiceObject service;
    bool stopped = true;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    const DWORD start = GetTickCount();
    for (int i = 0; i < 5; ++i) {
        service.ServiceStop(stopped);
        service.ServiceShutdown();
    }
    // Ten stops that each slept 100 ms first took at least 1000 ms.
    EXPECT_LT(GetTickCount() - start, 500u);
}

}  // namespace
