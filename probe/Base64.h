#pragma once
#include <cstddef>

// Base64 (RFC 4648, standard alphabet, "=" padding) of count bytes into out.
// Refuses (false, nothing written) null pointers, an empty input or buffer,
// and a buffer smaller than count * 4 / 3 + 4. Writes no terminating zero:
// callers pass a zero-filled buffer.
bool Base64Encode(const void* data, std::size_t count, char* out, std::size_t outSize);
