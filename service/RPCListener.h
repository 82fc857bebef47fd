#pragma once
// The RPC server thread: registers the pipe endpoint and the control
// interface and listens until it is stopped. The server routines reach the
// Worker through the current listener.
//
// Start and stop are both here: the Worker creates it suspended (through the
// factory the service program gives it), starts it, and at its own end
// destroys it, which stops the listen and waits until this thread has ended.
#include <windows.h>
#include <rpc.h>

#include <memory>

#include "Thread.h"

class Worker;

class RPCListener : public cl::Thread {
public:
    RPCListener(Worker* worker, bool createSuspended);
    // Stops it (Stop) before anything else goes.
    ~RPCListener() override;

    // The service program's listener factory for the Worker: one made suspended.
    static std::unique_ptr<cl::Thread> Create(Worker* worker);

    // Ends the thread in every order of start-up and shut-down: the body
    // checks Terminated between its steps, and the listen is stopped until
    // the thread is gone. Calls in progress end first. Owner's thread only.
    void Stop();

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
