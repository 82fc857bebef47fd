#pragma once
// A walk over the processes running on the machine, from one snapshot.
#include <windows.h>

#include <tlhelp32.h>

#include "Unique.h"

namespace cl {

// Calls visit(const PROCESSENTRY32W&) for each process until it returns
// false. False when no snapshot could be taken.
template <class Visit>
bool ForEachProcess(Visit&& visit)
{
    UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (!visit(static_cast<const PROCESSENTRY32W&>(entry))) break;
    }
    return true;
}

}  // namespace cl
