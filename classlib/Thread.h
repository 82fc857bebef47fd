#pragma once
// A thread object: Execute runs on its own thread; Terminate only asks the
// body to end (the body tests Terminated). The object is not freed when the
// thread ends: its owner waits for it and deletes it.
//
// An exception that leaves Execute ends the thread as if the body had
// returned.
//
// The thread is always created suspended, because the derived object is not
// complete while this base is constructed; a class that wants to run at once
// calls Start as the last step of its own constructor. A derived destructor
// must end the body (Terminate, WaitFor) before its members go.
#include <windows.h>

#include <atomic>

#include "Unique.h"

namespace cl {

class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a thread created suspended (no effect once started).
    void Start();
    void Terminate()
    {
        terminated_ = true;
        SetEvent(terminateEvent_.get());
    }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    // Waits for the end of the thread body; true when it ended within timeoutMs.
    bool WaitFor(DWORD timeoutMs = INFINITE);
    HANDLE Handle() const { return handle_.get(); }
    // Signalled by Terminate: a body that waits on it instead of sleeping
    // ends its wait at once when asked to stop.
    HANDLE TerminateEvent() const { return terminateEvent_.get(); }

protected:
    virtual void Execute() = 0;

private:
    static DWORD WINAPI Entry(void* self);

    UniqueHandle handle_;
    UniqueHandle terminateEvent_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> started_{false};
};

}  // namespace cl
