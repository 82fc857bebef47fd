#pragma once
// A client of the control interface for tests, built from the same interface
// definition: its own binding and context per session, every call guarded so
// that a failing service fails the test instead of ending it.
#include <windows.h>

#include <list>
#include <string>

#include "AutoRunData.h"
#include "AutoRunDataRpc.h"
#include "UniqueRpc.h"

namespace testsupport {

using Entry = AutoRunData::_AUTORUN_ENTRY_T;

class RpcSession {
public:
    RpcSession();   // binds and connects
    ~RpcSession();  // disconnects and unbinds
    RpcSession(const RpcSession&) = delete;
    RpcSession& operator=(const RpcSession&) = delete;

    bool Connected() const { return context_ != nullptr; }
    AUTORUN_CONTEXT Context() const { return context_; }
    // The exception code of the last failed call, 0 when none failed.
    unsigned long LastException() const { return lastException_; }

    // Calls one stub in the guard; a failed call gives `failed`.
    template <class F>
    LONG Call(F call, LONG failed = LONG_MIN)
    {
        LONG result = failed;
        lastException_ = Guard([&] { result = call(context_); });
        return lastException_ ? failed : result;
    }

    // Operation 4 or 5 into a record; the service's answer.
    LONG ReadInventory(LONG index, Entry& e);
    LONG ReadManaged(LONG index, Entry& e);
    // Every entry of a list, as the service holds it.
    std::list<Entry> InventoryList() { return List(false); }
    std::list<Entry> ManagedList() { return List(true); }
    // Index of the inventory entry with that Key and Location, or -1.
    LONG FindInventory(const wchar_t* key, int32_t location);

private:
    template <class F>
    static unsigned long Guard(F&& f);
    LONG Read(bool managed, LONG index, Entry& e);
    std::list<Entry> List(bool managed);

    cl::UniqueRpcBinding binding_;   // declared first: it goes after the context
    AUTORUN_CONTEXT context_ = nullptr;
    unsigned long lastException_ = 0;
};

}  // namespace testsupport

#include "RpcGuard.h"

template <class F>
unsigned long testsupport::RpcSession::Guard(F&& f)
{
    return RpcGuarded(f);
}
