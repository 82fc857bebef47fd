#pragma once
// The one HTTP request of the version check: the 512-byte query block and
// the POST that carries it Base64-encoded.
#include <array>
#include <cstddef>
#include <cstdint>

#include "VersionParts.h"

constexpr std::size_t kVersionQueryBlockSize = 512;
constexpr std::size_t kRequestBufferSize = 1024;

// The longest host name whose request (build number 9999) still fits the
// send buffer with its terminating zero. The build refuses a longer
// version-check host, so the request is never cut.
constexpr std::size_t kMaxVersionCheckHostLength = 182;

using VersionQueryBlock = std::array<std::uint8_t, kVersionQueryBlockSize>;
using RequestBuffer = std::array<char, kRequestBufferSize>;

// Four little-endian 16-bit numbers (major, minor, release, build), "Test",
// zeros up to 512 bytes.
VersionQueryBlock BuildVersionQueryBlock(const VersionParts& current);

// Writes the request text for host and path into the zero-filled buffer and
// returns its length in bytes. Returns 0 and leaves the buffer zero-filled
// when the request would not fit: a cut request is never sent.
std::size_t BuildVersionRequest(const char* host, const char* path, const VersionParts& current,
                                RequestBuffer& buffer);
