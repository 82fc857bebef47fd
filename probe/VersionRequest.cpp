/*
 * Builds the version check's POST request. The current version is packed into a 512-byte block,
 * which is Base64-encoded into a form body that follows the request line and headers.
 */
#include "VersionRequest.h"

#include <cstdio>

#include "Base64.h"

VersionQueryBlock BuildVersionQueryBlock(const VersionParts& current)
{
    VersionQueryBlock block{};
    const std::uint16_t numbers[] = {current.major, current.minor, current.release, current.build};
    std::size_t at = 0;
    for (std::uint16_t n : numbers) {
        block[at++] = static_cast<std::uint8_t>(n & 0xFF);
        // Low byte first: release 3 becomes the bytes 03 00.
        block[at++] = static_cast<std::uint8_t>(n >> 8);
    }
    for (char c : {'T', 'e', 's', 't'}) block[at++] = static_cast<std::uint8_t>(c);
    return block;
}

std::size_t BuildVersionRequest(const char* host, const char* path, const VersionParts& current,
                                RequestBuffer& buffer)
{
    buffer.fill(0);
    const VersionQueryBlock block = BuildVersionQueryBlock(current);
    char encoded[kRequestBufferSize] = {};
    // The 512 bytes encode to 684 characters, well inside the 1024-byte buffer.
    if (!Base64Encode(block.data(), block.size(), encoded, sizeof encoded)) return 0;

    // The Base64 text goes out as it is, not percent-encoded: the server
    // expects "+", "/" and "=" unchanged.
    char body[kRequestBufferSize] = {};
    // With build 45 the body is "Build=45&Vers=" followed by the 684 characters, 698 bytes in all,
    // which is also the Content-Length.
    const int bodyLength = std::snprintf(body, sizeof body, "Build=%u&Vers=%s",
                                         static_cast<unsigned>(current.build), encoded);
    // snprintf returns the length it wanted, so a value at or above the buffer size means the text
    // was cut.
    if (bodyLength < 0 || static_cast<std::size_t>(bodyLength) >= sizeof body) return 0;

    const int length = std::snprintf(buffer.data(), buffer.size(),
                                     "POST %s HTTP/1.1\r\n"
                                     "Host: %s\r\n"
                                     "Connection: keep-alive\r\n"
                                     "Content-Type: application/x-www-form-urlencoded\r\n"
                                     "Content-Length: %d\r\n"
                                     "\r\n"
                                     "%s",
                                     path, host, bodyLength, body);
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        // Clears the cut text, so the buffer is zero-filled again.
        buffer.fill(0);
        return 0;
    }
    return static_cast<std::size_t>(length);
}
