// Writes a managed-list store of N entries for the grid benchmark (the store
// is the service's; this program builds it in service mode so that the
// benchmark need not take 2000 entries over one by one).
#include <windows.h>

#include <string>

#include "AutoRunData.h"
#include "TestSupport.h"

int wmain(int argc, wchar_t** argv)
{
    const int count = argc > 1 ? _wtoi(argv[1]) : 0;
    AutoRunData data(true);
    const std::wstring sid = testsupport::CurrentUserSid();
    for (int n = 0; n < count; ++n) {
        AutoRunData::_AUTORUN_ENTRY_T e;
        e.Location = LOCATION_USER_RUN64;
        const std::wstring key = L"LumvikGridBench" + std::to_wstring(10000 + n);
        // A few programs that exist (their vendor is read), most that do not.
        const std::wstring command = n % 50 == 0 ? L"C:\\windows\\system32\\notepad.exe /n" + std::to_wstring(n)
                                                 : L"\"C:\\Program Files\\Bench Vendor\\" + key + L".exe\" /tray";
        wcsncpy(e.Key, key.c_str(), 255);
        wcsncpy(e.Command, command.c_str(), 1023);
        wcsncpy(e.UserID, sid.c_str(), 127);
        e.PostDelayMS = 1000 * (n % 7);
        e.LowCPU = 10 * (n % 4);
        e.LaunchOptions = n % 3 == 0 ? LAUNCH_DEFAULT | LAUNCH_INACTIVE : LAUNCH_DEFAULT;
        data.AddManagedEntry(e, false);
    }
    data.RenumberManaged(false);
    return data.SaveManagedList() < 0 ? 1 : 0;
}
