// Scaffolding while the scan and the control operations are being written.
#include "AutoRunData.h"
// Each of these service operations ignores its arguments and returns ERR_NOT_FOUND, so every
// request looks like an entry that cannot be found.
int32_t AutoRunData::ServiceTakeUnderControl(int32_t, const std::wstring&, const int32_t[6]) { return ERR_NOT_FOUND; }
int32_t AutoRunData::ServiceReleaseFromControl(int32_t, int32_t, const std::wstring&) { return ERR_NOT_FOUND; }
int32_t AutoRunData::ServiceMoveUp(int32_t, const std::wstring&, int32_t) { return ERR_NOT_FOUND; }
int32_t AutoRunData::ServiceMoveDown(int32_t, const std::wstring&, int32_t) { return ERR_NOT_FOUND; }
int32_t AutoRunData::ServiceSetEntryOptions(int32_t, int32_t, const std::wstring&, const int32_t[6]) { return ERR_NOT_FOUND; }
