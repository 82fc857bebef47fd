// Scaffolding while the scan is being written.
#include "AutoRunData.h"
int32_t AutoRunData::ServiceScanInventory() { return ERR_NOT_FOUND; }
