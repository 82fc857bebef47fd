/*
 * Feeds each case's answer blocks into one VersionLineScanner in order, stopping after the block
 * on which Feed returns true. It then checks whether a version was found, how many blocks were
 * read, and the parsed major, minor and release, with build always 0. The cases show that only CR
 * ends a line and an LF inside a line is dropped. They also show that the marker is case-sensitive
 * and needs its blank, and that the release needs two digits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VersionLineScanner.h"

namespace {

const std::string kLine = "Current Version: 1.0.03";   // 23 bytes

struct ScanCase {
    const char* name;
    std::vector<std::string> blocks;
    bool found;
    VersionParts version;
    std::size_t blocksRead;   // the scan stops after the block that held the version
};

class LineScan : public testing::TestWithParam<ScanCase> {};

TEST_P(LineScan, FindsTheVersionLineAsReceived)
{
    const ScanCase& c = GetParam();
    VersionLineScanner scanner;
    std::size_t read = 0;
    for (const std::string& block : c.blocks) {
        // The block is counted before Feed, so the block that held the version counts as read.
        ++read;
        if (scanner.Feed(block.data(), block.size())) break;
    }
    ASSERT_EQ(scanner.Found(), c.found);
    EXPECT_EQ(read, c.blocksRead);
    if (!c.found) return;
    EXPECT_EQ(scanner.Version().major, c.version.major);
    EXPECT_EQ(scanner.Version().minor, c.version.minor);
    EXPECT_EQ(scanner.Version().release, c.version.release);
    EXPECT_EQ(scanner.Version().build, 0);
}

const VersionParts k1003{1, 0, 3, 0};

// The 510-byte case is 487 x's plus the 23-byte line. With 500 x's, the line passes 510 bytes
// partway through the marker and the expected result is a miss. With 511 x's, the dropped bytes
// end just before the marker, which then arrives whole; the cross-block case is the same 500 bytes
// split 300 and 200.
INSTANTIATE_TEST_SUITE_P(Answers, LineScan, testing::Values(
    ScanCase{"WholeAnswer", {"HTTP/1.1 200 OK\r\nContent-Length: 25\r\n\r\n" + kLine + "\r\n"}, true, k1003, 1},
    ScanCase{"MarkerAnywhereInLine", {"<p>Current Version: 2.1.05 is out</p>\r\n"}, true, {2, 1, 5, 0}, 1},
    ScanCase{"TextAfterVersionIgnored", {"Current Version: 1.0.03.0004 beta\r\n"}, true, k1003, 1},
    ScanCase{"MarkerSplitAcrossBlocks", {"HTTP/1.1 200 OK\r\n\r\nCurrent Ver", "sion: 1.0.03\r\n"}, true, k1003, 2},
    ScanCase{"CrInNextBlock", {kLine, "\r\n"}, true, k1003, 2},
    ScanCase{"LfDroppedInsideLine", {"Current Ver\nsion: 1.0.03\r"}, true, k1003, 1},
    ScanCase{"LfDoesNotEndALine", {kLine + "\n"}, false, {}, 1},
    ScanCase{"LastLineWithoutCr", {"HTTP/1.1 200 OK\r\n\r\n", kLine}, false, {}, 2},
    ScanCase{"OneDigitRelease", {"Current Version: 1.0.3\r\n"}, false, {}, 1},
    ScanCase{"FewerThanSixCharacters", {"Current Version: 1.0.\r\n"}, false, {}, 1},
    ScanCase{"MarkerIsCaseSensitive", {"current version: 1.0.03\r\n"}, false, {}, 1},
    ScanCase{"MarkerNeedsItsBlank", {"Current Version:1.0.03\r\n"}, false, {}, 1},
    ScanCase{"LaterLineInSameBlockWins", {kLine + "\r\nCurrent Version: 1.0.04\r\n"}, true, {1, 0, 4, 0}, 1},
    ScanCase{"InvalidLaterLineKeepsEarlier", {kLine + "\r\nCurrent Version: x.y.zz\r\n"}, true, k1003, 1},
    ScanCase{"BlockWithVersionEndsScan", {kLine + "\r\n", "Current Version: 1.0.04\r\n"}, true, k1003, 1},
    ScanCase{"LineOfExactly510Bytes", {std::string(510 - 23, 'x') + kLine + "\r\n"}, true, k1003, 1},
    ScanCase{"LongLineLosesFirst511Bytes", {std::string(511, 'x') + kLine + "\r\n"}, true, k1003, 1},
    ScanCase{"MarkerStraddlingTheLimit", {std::string(500, 'x') + kLine + "\r\n"}, false, {}, 1},
    ScanCase{"LimitCountsAcrossBlocks", {std::string(300, 'x'), std::string(200, 'x') + kLine + "\r\n"},
             false, {}, 2},
    ScanCase{"NewLineAfterLongLine", {std::string(600, 'x') + "\r\n" + kLine + "\r\n"}, true, k1003, 1}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
