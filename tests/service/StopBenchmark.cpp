// What a stop of the service object costs once its scheduler has ended (the
// stop handler, the shutdown, the teardown and the destructor each stop it),
// next to its floor: such a stop waits for nothing.
#include <cstdio>

#include "Benchmark.h"
#include "TZelvanLumvik.h"

namespace {

class ServiceObject : public TZelvanLumvik {
public:
    using TZelvanLumvik::ServiceStop;
};

}  // namespace

int wmain()
{
    ServiceObject service;
    bool stopped = true;
    service.ServiceStop(stopped);   // the scheduler ends here
    const double ms = testsupport::MillisecondsPer(20, [&] { service.ServiceStop(stopped); });
    std::printf("stop of an ended scheduler: %.3f ms per stop (floor 0; a poll interval before the first check "
                "would add 100)\n",
                ms);
    return stopped ? 0 : 1;
}
