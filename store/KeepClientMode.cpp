// Compiled into each program that links lumvik_store_client (an interface source of
// the library): keeps the client mode's unit, which nothing calls, in the program.
#include "AutoRunMode.h"

namespace {
[[gnu::used]] const bool* const kKept = &ClientModeProvided;
}  // namespace
