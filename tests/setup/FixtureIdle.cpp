// A process that only runs: copied under the version check tool's image name
// (and others) so the installer's clean-up has something to find.
#include <windows.h>

int wmain()
{
    Sleep(120000);
    return 0;
}
