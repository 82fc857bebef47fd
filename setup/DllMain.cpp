#include <windows.h>

// The shared constants are set up by the run time before this runs; the
// library keeps no state, so there is nothing to do here.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
