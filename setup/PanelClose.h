#pragma once
// The steps by which the installer ends the control panel and the version
// check tool before it replaces their files.
#include <cstdint>

namespace setup {

// True when a mutex of this name can be opened for SYNCHRONIZE; one that
// exists but cannot be opened counts as absent.
bool MutexExists(const wchar_t* name);
// Terminates every running version check tool; always 0.
std::int32_t KillHelperProcesses();

}  // namespace setup
