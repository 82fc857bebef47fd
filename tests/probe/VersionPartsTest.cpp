/*
 * Checks three helpers against case tables. ParseRunningVersion accepts only one digit, one digit,
 * two digits and four digits joined by dots, and it leaves its output untouched on any mismatch.
 * IsNewerVersion orders by major, then minor, then release, and ignores build. ReadIntegerArgument
 * gives 0 for anything but a whole number that fits an int.
 */
#include <gtest/gtest.h>

#include <string>

#include "ProbeArguments.h"
#include "VersionParts.h"

namespace {

TEST(RunningVersion, ReadsOnlyTheExactPattern)
{
    struct Case {
        const char* text;
        bool matches;
        VersionParts version;
    } cases[] = {
        {"1.0.02.1002", true, {1, 0, 2, 1002}},
        {"9.9.99.9999", true, {9, 9, 99, 9999}},
        {"0.0.00.0000", true, {0, 0, 0, 0}},
        {"1x0.02.1002", false, {}},
        {"1.0.0a.1002", false, {}},
        {"1.0.02,1002", false, {}},
        {"1.0.02.100 ", false, {}},
        {"1.0.2.1002", false, {}},
        {"12.0.02.1002", false, {}},
    };
    for (const Case& c : cases) {
        // Preset to 7s so that a failed parse that wrote anything would show.
        VersionParts v{7, 7, 7, 7};
        EXPECT_EQ(ParseRunningVersion(c.text, v), c.matches) << c.text;
        const VersionParts expected = c.matches ? c.version : VersionParts{7, 7, 7, 7};
        EXPECT_EQ(v, expected) << c.text;
    }
}

// The case going from 1.0.99 to 1.1.0 shows that minor outranks any release, and the equal-release
// case shows that a larger build alone is not newer.
TEST(NewerVersion, ComparesMajorMinorReleaseAndIgnoresBuild)
{
    struct Case {
        VersionParts current;
        VersionParts newest;
        bool newer;
    } cases[] = {
        {{1, 0, 2, 1002}, {1, 0, 3, 0}, true},
        {{1, 0, 2, 1002}, {1, 0, 2, 0}, false},
        {{1, 0, 2, 1002}, {1, 0, 1, 0}, false},
        {{1, 0, 99, 0}, {1, 1, 0, 0}, true},
        {{1, 9, 99, 9999}, {2, 0, 0, 0}, true},
        {{2, 0, 0, 0}, {1, 9, 99, 0}, false},
        {{1, 0, 2, 0}, {1, 0, 2, 9999}, false},
        {{0, 0, 0, 0}, {0, 0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNewerVersion(c.current, c.newest), c.newer)
            << c.current.major << '.' << c.current.minor << '.' << c.current.release << " vs "
            << c.newest.major << '.' << c.newest.minor << '.' << c.newest.release;
    }
}

// Trailing text, an empty string and 99999999999, which overflows an int, all give 0; a minus sign
// and leading zeros are accepted.
TEST(IntegerArgument, IsZeroWhenNoNumber)
{
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"1", 1}, {"0", 0}, {"2", 2}, {"-1", -1}, {"01", 1}, {"", 0}, {"x", 0}, {"1x", 0}, {"99999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadIntegerArgument(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
