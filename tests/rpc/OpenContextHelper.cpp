// Test helper: opens a context on the service, tells the test through the
// named event given as its argument, and waits to be killed.
#include <windows.h>

#include "RpcTestClient.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    testsupport::RpcSession session;
    if (!session.Connected() || session.Call(RpcGetManagedCount) < 0) return 1;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!ready) return 1;
    SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}
