/*
 * Checks Base64Encode against known vectors and against guard cases. Each encoding must carry its
 * padding and stop exactly at the encoded length, leaving the rest of a '#'-filled buffer as it
 * was. Each refused call must leave the buffer untouched.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base64.h"

namespace {

struct Vector {
    const char* name;
    std::string data;
    std::string encoded;
};

class Base64Vectors : public testing::TestWithParam<Vector> {};

TEST_P(Base64Vectors, EncodesWithPaddingAndWritesNoTerminator)
{
    const Vector& v = GetParam();
    // The '#' fill exposes any byte the encoder writes. 128 is well above the largest need: the
    // 48-byte vector encodes to 64 characters against a required 48*4/3+4 = 68.
    std::string out(128, '#');
    ASSERT_TRUE(Base64Encode(v.data.data(), v.data.size(), out.data(), out.size()));
    EXPECT_EQ(out.substr(0, v.encoded.size()), v.encoded);
    // The byte just past the encoding still being '#' shows that no terminating zero was written.
    EXPECT_EQ(out[v.encoded.size()], '#');
}

// RFC 4648 section 10, plus every 6-bit value once ("+" and "/" included).
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
    testing::Values(Vector{"f", "f", "Zg=="}, Vector{"fo", "fo", "Zm8="}, Vector{"foo", "foo", "Zm9v"},
                    Vector{"foob", "foob", "Zm9vYg=="}, Vector{"fooba", "fooba", "Zm9vYmE="},
                    Vector{"foobar", "foobar", "Zm9vYmFy"},
                    Vector{"AllSixBitValues",
                           std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51"
                                       "\x55\x97\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a"
                                       "\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
                                       48),
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"}),
    [](const testing::TestParamInfo<Vector>& info) { return std::string(info.param.name); });

TEST(Base64Guards, RefusesMissingOrTooSmallBuffersWithoutWriting)
{
    const char data[6] = {'f', 'o', 'o', 'b', 'a', 'r'};
    // accepted is what Base64Encode must return. When out is false, a null buffer is passed in
    // place of the string.
    struct Case {
        const char* what;
        const void* data;
        std::size_t count;
        bool out;
        std::size_t size;
        bool accepted;
    } cases[] = {
        {"null data", nullptr, 6, true, 64, false},
        {"null buffer", data, 6, false, 64, false},
        {"count 0", data, 0, true, 64, false},
        {"size 0", data, 6, true, 0, false},
        {"size below count*4/3+4", data, 6, true, 11, false},
        {"size exactly count*4/3+4", data, 6, true, 12, true},
        {"one byte, size 4 (needs 5)", data, 1, true, 4, false},
        {"one byte, size 5", data, 1, true, 5, true},
        {"count that would wrap the size check", data, static_cast<std::size_t>(-1), true, 64, false},
    };
    // Sizes follow count*4/3+4 in integer arithmetic: 6 bytes need 6*4/3+4 = 12, and 1 byte needs
    // 1*4/3+4 = 1+4 = 5, so 11 and 4 are refused.
    for (const Case& c : cases) {
        std::string out(64, '#');
        EXPECT_EQ(Base64Encode(c.data, c.count, c.out ? out.data() : nullptr, c.size), c.accepted) << c.what;
        if (!c.accepted) {
            // A refused call must not have changed a single byte of the buffer.
            EXPECT_EQ(out, std::string(64, '#')) << c.what;
        }
    }
}

}  // namespace
