#include "TZelvanLumvik.h"

#include "Definitions.h"
#include "RPCListener.h"
#include "Worker.h"

TZelvanLumvik* ZelvanLumvik = nullptr;

namespace {
void WINAPI ServiceController(DWORD code)
{
    if (ZelvanLumvik) ZelvanLumvik->Controller(code);
}

// The longest wait for the scheduler's end.
constexpr DWORD kStopWaitMs = 10000;
}  // namespace

TZelvanLumvik::TZelvanLumvik() : TZelvanLumvik(SchedulerSeams()) {}

TZelvanLumvik::TZelvanLumvik(const SchedulerSeams& seams)
{
    Name = SERVICE_NAME;
    DisplayName = SERVICE_NAME;
    // Automatic: after a reboot nothing else would start the entries that
    // were taken out of their origins.
    StartType = SERVICE_AUTO_START;
    ZelvanLumvik = this;
    // The scheduler serves the control interface through the RPC listener.
    WorkerThread = std::make_unique<Worker>(true, &RPCListener::Create, seams);
    WorkerThread->SetFailureHandler([this](const std::wstring& text) { StopWithError(text, SERVICE_EXIT_FAULT); });
    // The scheduler runs from here on, but reaches the control manager only
    // once the manager has started this service.
    WorkerThread->SetServiceStartedEvent(Started());
    WorkerThread->Start();
}

TZelvanLumvik::~TZelvanLumvik()
{
    StopWorker();
    WorkerThread.reset();
    ZelvanLumvik = nullptr;
}

LPHANDLER_FUNCTION TZelvanLumvik::GetServiceController()
{
    return &ServiceController;
}

void TZelvanLumvik::ServiceStart()
{
    if (WorkerThread) WorkerThread->StartDiskPoller();
}

void TZelvanLumvik::ServiceStop(bool&)
{
    StopWorker();
}

void TZelvanLumvik::ServiceShutdown()
{
    StopWorker();
}

void TZelvanLumvik::ServiceStopped()
{
    StopWorker();
    WorkerThread.reset();
}

void TZelvanLumvik::StopWorker()
{
    if (!WorkerThread) return;
    WorkerThread->Terminate();
    // Returns as soon as the scheduler has ended, at once when it already has.
    WorkerThread->WaitFor(kStopWaitMs);
}
