// lumviksvc: one instance per machine, guarded by the service mutex; the
// service application installs, uninstalls or runs the service.
#include <windows.h>

#include "ServiceProgram.h"
#include "TZelvanLumvik.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return ServiceProgramMain(
        [](cl::ServiceApplication& application) -> cl::Service* { return application.CreateForm<TZelvanLumvik>(); });
}
