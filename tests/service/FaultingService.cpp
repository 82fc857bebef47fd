// lumviksvc as it is, but for two faults that a test switches on while the
// service runs (FaultSwitches.h): the scheduler's clock throws, as an
// allocation failure would on that thread, and the control interface's
// fault seam throws in every server routine. Tests only.
#include <windows.h>

#include <new>
#include <stdexcept>

#include "FaultSwitches.h"
#include "RPCListener.h"
#include "ServiceProgram.h"
#include "TZelvanLumvik.h"
#include "Worker.h"

namespace {

using namespace testsupport;

DWORD WINAPI FaultingClock()
{
    if (FaultSwitchedOn(kSchedulerFaultEvent)) throw std::runtime_error("the test's scheduler fault");
    return GetTickCount();
}

void FaultingRoutine()
{
    if (FaultSwitchedOn(kRoutineFaultEvent)) throw std::bad_alloc();
}

SchedulerSeams FaultingSeams()
{
    SchedulerSeams seams;
    seams.Meters.TickCount = &FaultingClock;
    return seams;
}

class FaultingService : public TZelvanLumvik {
public:
    FaultingService() : TZelvanLumvik(FaultingSeams()) {}
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    RpcServerFault = &FaultingRoutine;
    return ServiceProgramMain(
        [](cl::ServiceApplication& application) -> cl::Service* { return application.CreateForm<FaultingService>(); });
}
