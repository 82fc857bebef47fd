#pragma once
// The Run values benchmarks fill the machine's Run key with, and their
// take-over through the panel's own path.
#include <windows.h>

#include <string>

#include "AutoRunData.h"
#include "Definitions.h"
#include "Unique.h"

namespace testsupport {

// The values name(0) .. name(count - 1) of the machine's Run key (64-bit
// view), each starting a program of a made-up vendor; present false deletes
// them.
template <class Name>
void SetBenchRunValues(int count, Name&& name, bool present)
{
    cl::UniqueKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    for (int n = 0; n < count; ++n) {
        const std::wstring value = name(n);
        if (!present) {
            RegDeleteValueW(key.get(), value.c_str());
            continue;
        }
        const std::wstring data = L"\"C:\\Program Files\\Bench Vendor\\" + value + L".exe\" /background";
        RegSetValueExW(key.get(), value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
}

// Scans, then takes the values name(0) .. name(count - 1) under control with
// the given start delay; true when the managed list then holds count entries.
template <class Name>
bool TakeOverBenchRunValues(AutoRunData& data, int count, Name&& name, int32_t preDelayMS)
{
    if (data.ScanInventory() < 0) return false;
    for (int n = 0; n < count; ++n) {
        const std::wstring value = name(n);
        for (const auto& e : data.GetInventoryList()) {
            if (e.Location != LOCATION_MACHINE_RUN64 || value != e.Key) continue;
            if (data.TakeUnderControl(e.Index, e.Location, e.Key, preDelayMS, 2000, -1, 0, 0, LAUNCH_DEFAULT) < 0)
                return false;
            break;
        }
    }
    return data.GetManagedCount() == count;
}

}  // namespace testsupport
