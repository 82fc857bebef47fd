#pragma once
// The program around the service object: one instance per machine, guarded
// by the service mutex, then the service application installs, uninstalls or
// runs the service that createService makes. Returns the program's exit code.
#include <windows.h>

#include "ServiceApplication.h"

using ServiceFactory = cl::Service* (*)(cl::ServiceApplication& application);

int ServiceProgramMain(ServiceFactory createService);
