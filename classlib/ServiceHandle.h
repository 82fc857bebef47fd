#pragma once
// A service opened through the service control manager, and the manager
// handle it was opened with: both closed together by their owners.
#include <windows.h>

#include "Unique.h"

namespace cl {

struct OpenedService {
    UniqueScHandle manager;
    UniqueScHandle service;

    SC_HANDLE get() const { return service.get(); }
    explicit operator bool() const { return static_cast<bool>(service); }
};

// Opens the local control manager with managerAccess, then the service name
// with serviceAccess. On failure the result is empty and GetLastError tells
// why (nothing is closed before the caller can ask).
OpenedService OpenServiceOf(const wchar_t* name, DWORD managerAccess, DWORD serviceAccess);

}  // namespace cl
