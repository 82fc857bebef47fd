#pragma once
// Asks the version-check server for the newest version over plain HTTP/1.1.
#include <cstdint>

#include "VersionParts.h"

// Where the check connects, and how long it waits. Every wait is bounded so
// that a silent or stalled server cannot keep the tool alive.
struct VersionCheckEndpoint {
    const char* host;                    // name or IPv4 address, also the Host header
    std::uint16_t port;
    unsigned long connectTimeoutMs;      // also bounds sending the request
    unsigned long answerTimeoutMs;       // for the whole answer, not per block
};

constexpr std::uint16_t kVersionCheckPort = 80;
constexpr unsigned long kConnectTimeoutMs = 5000;
constexpr unsigned long kAnswerTimeoutMs = 5000;

// Posts the current version to the endpoint and scans the answer. True when
// the answer names a newer version; then newest holds its major, minor and
// release. False for an older or equal version, no version line, and every
// network failure; newest is then untouched.
bool CheckForNewVersionAt(const VersionCheckEndpoint& endpoint, const VersionParts& current,
                          VersionParts& newest);

// The check against this program's own server. Each build of the tool
// defines it; the shipped one asks VERSION_CHECK_HOST on port 80.
bool CheckForNewVersion(const VersionParts& current, VersionParts& newest);
