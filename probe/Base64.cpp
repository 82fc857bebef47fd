/*
 * Encodes bytes as Base64 text, four characters for each three-byte group, after checking that the
 * output buffer can hold them.
 */
#include "Base64.h"

#include <cstdint>
#include <limits>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

bool Base64Encode(const void* data, std::size_t count, char* out, std::size_t outSize)
{
    if (data == nullptr || out == nullptr || count == 0 || outSize == 0) return false;
    // count * 4 / 3 + 4, computed so that a huge count cannot wrap around.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if (count / 3 > (kMax - 8) / 4) return false;
    // For 512 bytes: 170 * 4 + 2 * 4 / 3 + 4 = 686, enough for the 684 characters written.
    const std::size_t required = count / 3 * 4 + count % 3 * 4 / 3 + 4;
    if (outSize < required) return false;

    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t o = 0;
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t left = count - i;
        // Missing bytes of the last group count as zero, so one byte 'M' gives "TQ==".
        const std::uint32_t group = std::uint32_t{in[i]} << 16 |
                                    (left > 1 ? std::uint32_t{in[i + 1]} << 8 : 0u) |
                                    (left > 2 ? std::uint32_t{in[i + 2]} : 0u);
        out[o++] = kAlphabet[group >> 18 & 0x3F];
        out[o++] = kAlphabet[group >> 12 & 0x3F];
        out[o++] = left > 1 ? kAlphabet[group >> 6 & 0x3F] : '=';
        out[o++] = left > 2 ? kAlphabet[group & 0x3F] : '=';
    }
    return true;
}
