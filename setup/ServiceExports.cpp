#include "Exports.h"

#include "Definitions.h"
#include "ServiceHandle.h"

std::int32_t WINAPI IsServiceStoppedOrNotInstalled()
{
    // Any failure to learn the state counts as "stopped or absent": the
    // installer may then go on replacing files.
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, GENERIC_READ, SERVICE_QUERY_STATUS);
    if (!service) return 1;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status)) return 1;
    return status.dwCurrentState == SERVICE_STOPPED ? 1 : 0;
}

std::int32_t WINAPI ZelvanLumvikStartService()
{
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, GENERIC_READ, SERVICE_START);
    if (!service) return static_cast<std::int32_t>(GetLastError());
    if (!StartServiceW(service.get(), 0, nullptr)) return static_cast<std::int32_t>(GetLastError());
    return 0;
}
