// The test build of lumvikprobe: the same program, asking a test server on
// 127.0.0.1 whose port the test passes in LUMVIK_PROBE_TEST_PORT. Waits as
// long as the shipped tool does.
#include <windows.h>

#include <cstdlib>

#include "VersionCheck.h"

bool CheckForNewVersion(const VersionParts& current, VersionParts& newest)
{
    char port[16] = {};
    GetEnvironmentVariableA("LUMVIK_PROBE_TEST_PORT", port, sizeof port);
    const VersionCheckEndpoint endpoint{"127.0.0.1", static_cast<std::uint16_t>(std::atoi(port)),
                                        kConnectTimeoutMs, kAnswerTimeoutMs};
    return CheckForNewVersionAt(endpoint, current, newest);
}
