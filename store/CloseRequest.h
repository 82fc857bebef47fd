#pragma once
// The close request that the installer sends to the control panel's windows:
// a WM_COPYDATA whose dwData carries this tag. The panel compares dwData only.
#include <cstdint>

inline constexpr std::uint32_t CloseRequestTag = 0x5A4C4352;   // "ZLCR"
