#pragma once
// Scope guard: enters a critical section on construction and leaves it on
// destruction. Every critical section is held only through it.
#include "CriticalSection.h"

class Lock {
public:
    explicit Lock(cl::CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~Lock() { cs_.Leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    cl::CriticalSection& cs_;
};
