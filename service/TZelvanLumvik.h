#pragma once
// The service object of lumviksvc: names the service and runs the scheduler
// thread from the moment it exists. Stop and shutdown wait for the scheduler
// at most about 10 s on the service thread; whatever is still running then
// is waited for when the object is destroyed on the main thread.
//
// When the scheduler fails (its thread ends by an exception, or a change
// through the control interface is cut off by one), the failure goes to the
// event log and the service stops with the service-specific exit code
// SERVICE_EXIT_FAULT, so that the control manager's recovery actions can
// start it afresh from its store.
#include <memory>

#include "AutoRunCodes.h"
#include "ServiceApplication.h"

class Worker;
struct SchedulerSeams;

constexpr DWORD SERVICE_EXIT_FAULT = static_cast<DWORD>(ERR_SERVICE_FAULT);

class TZelvanLumvik : public cl::Service {
public:
    TZelvanLumvik();
    // Tests give the scheduler their seams (a clock that fails, say).
    explicit TZelvanLumvik(const SchedulerSeams& seams);
    ~TZelvanLumvik() override;

    LPHANDLER_FUNCTION GetServiceController() override;

protected:
    // The disk poller runs only in a program that runs the service.
    void ServiceStart() override;
    void ServiceStop(bool& stopped) override;
    void ServiceShutdown() override;
    // The scheduler and all it holds are gone before STOPPED is reported.
    void ServiceStopped() override;

private:
    void StopWorker();

    std::unique_ptr<Worker> WorkerThread;
};

// The service object of this program, for its plain control callback.
extern TZelvanLumvik* ZelvanLumvik;
