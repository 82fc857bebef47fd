/*
 * Reads one command-line argument as a strict decimal number; the result is 0 unless every
 * character belongs to the number.
 */
#include "ProbeArguments.h"

#include <charconv>
#include <cstring>

int ReadIntegerArgument(const char* text)
{
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end ? value : 0;
}
