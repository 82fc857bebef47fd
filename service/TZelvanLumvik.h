#pragma once
// The service object of lumviksvc: names the service and runs the scheduler
// thread from the moment it exists. Stop and shutdown wait for the scheduler
// at most about 10 s on the service thread; whatever is still running then
// is waited for when the object is destroyed on the main thread.
#include <memory>

#include "ServiceApplication.h"

class Worker;

class TZelvanLumvik : public cl::Service {
public:
    TZelvanLumvik();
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
