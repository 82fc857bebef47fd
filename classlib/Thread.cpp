#include "Thread.h"

#include <stdexcept>

namespace cl {

Thread::Thread()
{
    handle_.reset(CreateThread(nullptr, 0, &Thread::Entry, this, CREATE_SUSPENDED, nullptr));
    if (!handle_) throw std::runtime_error("CreateThread failed");
}

Thread::~Thread()
{
    // A thread that never ran still has to leave the process cleanly.
    if (!started_) {
        Terminate();
        Start();
    }
    WaitFor();
}

void Thread::Start()
{
    bool expected = false;
    if (started_.compare_exchange_strong(expected, true)) ResumeThread(handle_.get());
}

bool Thread::WaitFor(DWORD timeoutMs)
{
    if (finished_ || !started_) return true;   // a body that never started has nothing to wait for
    return WaitForSingleObject(handle_.get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD WINAPI Thread::Entry(void* self)
{
    auto* t = static_cast<Thread*>(self);
    // An exception ends this thread in order, never the process: the owner
    // sees Finished as after any other end of the body.
    try {
        if (!t->terminated_) t->Execute();
    } catch (...) {
    }
    t->finished_ = true;
    return 0;
}

}  // namespace cl
