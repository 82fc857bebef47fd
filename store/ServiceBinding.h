#pragma once
// The control panel's binding to the service's pipe: process-wide, one at a
// time (the string binding in RpcStringBinding, the handle in the binding
// variable of the interface definition). Used by AutoRunData's client mode
// only, on the panel's main thread.

// True when the endpoint is bound and the service is listening; on false no
// binding state is left behind.
bool BindToService();
// Frees the string binding and the binding handle.
void UnbindFromService();
