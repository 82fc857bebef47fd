/*
 * Opens a named service through the local control manager and returns both handles together, so
 * they are closed together.
 */
#include "ServiceHandle.h"

namespace cl {

OpenedService OpenServiceOf(const wchar_t* name, DWORD managerAccess, DWORD serviceAccess)
{
    OpenedService opened;
    opened.manager.reset(OpenSCManagerW(nullptr, nullptr, managerAccess));
    if (opened.manager) opened.service.reset(OpenServiceW(opened.manager.get(), name, serviceAccess));
    return opened;
}

}  // namespace cl
