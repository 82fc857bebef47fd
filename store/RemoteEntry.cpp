// One entry read over the control interface (see RemoteEntry.h).
#include "RemoteEntry.h"

#include "AutoRunDataRpc.h"

using Entry = AutoRunData::_AUTORUN_ENTRY_T;

LONG ReadRemoteEntry(void* context, bool managed, int32_t index, Entry& e)
{
    // Starts from a fresh record, so any field the remote call does not write keeps its default
    // value.
    e = Entry();
    LONG location = 0, preDelayMS = 0, postDelayMS = 0, maxTimeAfterLogonMS = 0, lowCPU = 0, lowIO = 0,
         launchOptions = 0;
    // Both lists' calls take the same arguments, so the managed flag only picks which function is
    // called.
    const LONG answer = (managed ? RpcGetManagedEntry : RpcGetInventoryEntry)(
        context, index, &location, e.Key, e.Command, e.WorkingDir, e.UserID, e.Arguments, e.Vendor, &preDelayMS,
        &postDelayMS, &maxTimeAfterLogonMS, &lowCPU, &lowIO, &launchOptions);
    // On a negative answer the index, location and options are left unset.
    if (answer < 0) return answer;
    e.Index = index;
    e.Location = location;
    e.SetOptions({preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU, lowIO, launchOptions});
    return answer;
}
