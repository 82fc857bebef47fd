#pragma once
// The faults the test build of the service (FaultingService.cpp) makes while
// a test has an event of that name open.
#include <windows.h>

namespace testsupport {

// The scheduler's clock throws: the Worker thread ends by an exception.
inline constexpr wchar_t kSchedulerFaultEvent[] = L"Global\\LumvikTestSchedulerFault";
// Every server routine of the control interface throws inside its guard.
inline constexpr wchar_t kRoutineFaultEvent[] = L"Global\\LumvikTestRoutineFault";

inline bool FaultSwitchedOn(const wchar_t* name)
{
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (!event) return false;
    CloseHandle(event);
    return true;
}

}  // namespace testsupport
