#pragma once
// The RPC server thread: registers the pipe endpoint and the control
// interface and listens until the Worker stops the server from listening.
// The server routines reach the Worker through the current listener.
//
// The Worker creates it suspended, starts it, and at its own end sets
// Terminate and stops listening until this thread has ended (a stop issued
// before the listen began has no effect, so the body checks Terminated
// between its steps).
#include <windows.h>
#include <rpc.h>

#include "Thread.h"

class Worker;

class RPCListener : public cl::Thread {
public:
    RPCListener(Worker* worker, bool createSuspended);
    ~RPCListener() override;

    Worker* GetWorker() const { return worker_; }
    // The listener made last; set before its thread runs, never cleared.
    static RPCListener* Current();

protected:
    void Execute() override;

private:
    Worker* worker_;
};

// The interface's security callback: admits callers on this machine only.
RPC_STATUS CALLBACK RpcSecurityCallback(RPC_IF_HANDLE interfaceHandle, void* context);

// Test seam: when set, every server routine calls it first, inside the guard
// that turns an exception into ERR_SERVICE_FAULT (as an allocation failure
// would throw there). Null in the service.
extern void (*RpcServerFault)();
