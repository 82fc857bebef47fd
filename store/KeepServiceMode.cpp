// Compiled into each program that links lumvik_store_service (an interface source of
// the library): keeps the service mode's unit, which nothing calls, in the program.
#include "AutoRunMode.h"

namespace {
[[gnu::used]] const bool* const kKept = &ServiceModeProvided;
}  // namespace
