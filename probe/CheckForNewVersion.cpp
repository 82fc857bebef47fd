/*
 * Runs the version check against the fixed host and port, with the default connect and answer
 * timeouts.
 */
#include "VersionCheck.h"

#include "Definitions.h"

bool CheckForNewVersion(const VersionParts& current, VersionParts& newest)
{
    const VersionCheckEndpoint endpoint{VERSION_CHECK_HOST, kVersionCheckPort, kConnectTimeoutMs,
                                        kAnswerTimeoutMs};
    return CheckForNewVersionAt(endpoint, current, newest);
}
