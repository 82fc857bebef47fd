/*
 * Pins the version check's request bytes: the query block carrying the running version, and the
 * full POST text built around it in a fixed-size RequestBuffer. The expected text is written out
 * by hand, so any change in header order, spelling or length fails a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Definitions.h"
#include "VersionRequest.h"

namespace {

TEST(VersionQueryBlock, HoldsLittleEndianVersionThenTestThenZeros)
{
    // Each part takes two bytes, low byte first: 0x0102 appears as 2 then 1, and 9999 (0x270F) as
    // 0x0F then 0x27. Then come the four letters, and zeros to the end.
    const VersionQueryBlock block = BuildVersionQueryBlock({9, 0x0102, 99, 9999});
    const std::uint8_t head[] = {9, 0, 2, 1, 99, 0, 0x0F, 0x27, 'T', 'e', 's', 't'};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), block.begin()));
    EXPECT_TRUE(std::all_of(block.begin() + sizeof head, block.end(), [](std::uint8_t b) { return b == 0; }));
}

struct RequestCase {
    const char* name;
    VersionParts version;
    const char* body;        // "Build=...&Vers=" and the first 16 Base64 characters
    int contentLength;
};

class VersionRequestText : public testing::TestWithParam<RequestCase> {};

// The expected text is spelled out here, Base64 included (the block's tail
// is zeros: 667 "A" and one "="), so nothing is derived from the code.
TEST_P(VersionRequestText, IsExactlyThePostWithFourHeadersAndTheBody)
{
    const RequestCase& c = GetParam();
    // Worked length: "Build=1002&Vers=" is 16 characters, and 16 + 667 + 1 = 684 Base64 characters
    // follow, making 700; with "Build=0" the prefix is 13 and the total is 697.
    const std::string body = std::string(c.body) + std::string(667, 'A') + "=";
    ASSERT_EQ(static_cast<int>(body.size()), c.contentLength);
    const std::string expected = std::string("POST /qor_versioncheck.php HTTP/1.1\r\n") +
                                 "Host: " + VERSION_CHECK_HOST + "\r\n" +
                                 "Connection: keep-alive\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: " + std::to_string(c.contentLength) + "\r\n"
                                 "\r\n" + body;
    RequestBuffer buffer;
    // Filling with '#' first means the check on buffer[length] proves the build wrote the
    // terminator.
    buffer.fill('#');
    const std::size_t length = BuildVersionRequest(VERSION_CHECK_HOST, VERSION_CHECK_PATH, c.version, buffer);
    EXPECT_EQ(std::string(buffer.data(), length), expected);
    EXPECT_EQ(buffer[length], '\0');
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionRequestText,
    testing::Values(RequestCase{"Build1002", {1, 0, 2, 1002}, "Build=1002&Vers=AQAAAAIA6gNUZXN0", 700},
                    RequestCase{"BuildZero", {0, 0, 0, 0}, "Build=0&Vers=AAAAAAAAAABUZXN0", 697},
                    RequestCase{"Largest", {9, 9, 99, 9999}, "Build=9999&Vers=CQAJAGMADydUZXN0", 700}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// The build refuses hosts longer than kMaxVersionCheckHostLength; this holds
// that limit to the request's real size.
TEST(VersionRequestLimit, LongestAllowedHostFillsTheBufferAndALongerOneIsRefusedNotCut)
{
    const VersionParts largest{9, 9, 99, 9999};
    RequestBuffer buffer;
    const std::string longest(kMaxVersionCheckHostLength, 'h');
    // The longest host makes the largest request exactly kRequestBufferSize - 1 characters,
    // leaving room only for the terminator.
    EXPECT_EQ(BuildVersionRequest(longest.c_str(), VERSION_CHECK_PATH, largest, buffer), kRequestBufferSize - 1);

    const std::string tooLong(kMaxVersionCheckHostLength + 1, 'h');
    buffer.fill('#');
    // One more character gives 0 and a buffer zeroed over the '#' fill instead of a truncated
    // request.
    EXPECT_EQ(BuildVersionRequest(tooLong.c_str(), VERSION_CHECK_PATH, largest, buffer), 0u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char b) { return b == '\0'; }));
}

}  // namespace
