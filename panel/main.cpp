// lumvikui: the control panel. One instance per machine (the panel mutex),
// which the installer also watches to see the panel end.
#include <windows.h>
#include <commctrl.h>

#include <exception>

#include "Definitions.h"
#include "Form.h"
#include "TForm1.h"
#include "Unique.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    cl::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, PANEL_MUTEX_NAME));
    if (!mutex) return -1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return -2;

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        TForm1 form1;
        form1.ShowMainWindow();
        wl::Form::RunApplication();
    } catch (const std::exception& e) {
        wl::Window::ReportException(e.what());
    } catch (...) {
        wl::Window::ReportException("");
    }
    return 0;
}
