// lumviksvc: one instance per machine, guarded by the service mutex; the
// service application installs, uninstalls or runs the service.
#include <windows.h>

#include <exception>

#include "Definitions.h"
#include "RPCListener.h"
#include "ServiceApplication.h"
#include "TZelvanLumvik.h"
#include "Unique.h"
#include "Worker.h"

namespace {
cl::Thread* CreateRpcListener(Worker* worker)
{
    return new RPCListener(worker, true);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    cl::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, SERVICE_MUTEX_NAME));
    if (!mutex) return -1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return -2;

    Worker::CreateListener = &CreateRpcListener;
    cl::ServiceApplication application;
    try {
        application.Initialize();
        application.CreateForm<TZelvanLumvik>();
        application.Run();
    } catch (const std::exception& e) {
        application.ShowException(&e);
    } catch (...) {
        application.ShowException(nullptr);
    }
    return application.ExitCode();
}
