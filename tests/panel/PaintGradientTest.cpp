// The background painter: bands over the whole extent, nothing for an empty
// box, and the last band reaching the edge whatever the extent.
#include <gtest/gtest.h>

#include "Gdi.h"
#include "TForm1.h"

namespace {

// The canvas is filled with this colour first. A pixel that still has it afterwards was never
// painted. Neither end colour equals it.
constexpr COLORREF kSentinel = RGB(0, 255, 0);

struct GradientCase {
    const char* name;
    int extent;
    bool vertical;
};

class PaintGradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(PaintGradientTest, FillsEveryLineFromTheStartColourDownwards)
{
    const GradientCase& c = GetParam();
    // The strip is three pixels across, and each line is checked at every one of them.
    const int across = 3;
    const int width = c.vertical ? across : c.extent;
    const int height = c.vertical ? c.extent : across;
    wl::WindowDC screen(nullptr);
    // The canvas is at least 1×1, so zero extents still get a bitmap. The painted RECT keeps the
    // real zero size.
    wl::MemoryCanvas canvas(screen.get(), std::max(width, 1), std::max(height, 1));
    const RECT all{0, 0, std::max(width, 1), std::max(height, 1)};
    wl::FillSolid(canvas.get(), all, kSentinel);

    const COLORREF from = RGB(250, 10, 120), to = RGB(10, 250, 120);
    TForm1::PaintGradient(canvas.get(), RECT{0, 0, width, height}, from, c.vertical, to);

    if (c.extent == 0) {
        EXPECT_EQ(GetPixel(canvas.get(), 0, 0), kSentinel) << "an empty box is left alone";
        return;
    }
    // Maps the position along the gradient and the position across it to x and y for either
    // direction.
    auto at = [&](int along, int side) {
        return c.vertical ? GetPixel(canvas.get(), side, along) : GetPixel(canvas.get(), along, side);
    };
    EXPECT_EQ(at(0, 0), from);
    // Starts above 255 so the first line passes. Red must never rise, because it falls from 250 to
    // 10.
    int lastRed = 256;
    for (int i = 0; i < c.extent; ++i) {
        for (int side = 0; side < across; ++side) {
            const COLORREF p = at(i, side);
            ASSERT_NE(p, kSentinel) << "line " << i << " unpainted";
            // Blue is 120 at both ends, so every band must keep it.
            EXPECT_EQ(GetBValue(p), 120);
            EXPECT_LE(GetRValue(p), lastRed) << "line " << i;
        }
        lastRed = GetRValue(at(i, 0));
    }
    // With a single line only the start colour applies. Otherwise the last line must be near red
    // 10 and green 250.
    if (c.extent >= 2) {
        EXPECT_LT(GetRValue(at(c.extent - 1, 0)), 20) << "the far end comes close to the end colour";
        EXPECT_GT(GetGValue(at(c.extent - 1, 0)), 240);
    }
}

// Extents of 255, 256 and 257, with zero, one and a tall 1030, in both directions for some.
INSTANTIATE_TEST_SUITE_P(Extents, PaintGradientTest,
                         ::testing::Values(GradientCase{"Zero", 0, true}, GradientCase{"One", 1, true},
                                           GradientCase{"OneBandPerLine", 255, true},
                                           GradientCase{"ExactlyTheBandCount", 256, true},
                                           GradientCase{"OneLineOverTheBands", 257, true},
                                           GradientCase{"HorizontalOneLineOver", 257, false},
                                           GradientCase{"HorizontalZero", 0, false},
                                           GradientCase{"TallWindow", 1030, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PaintGradient, SolidBackgroundWhenBothEndsAreOneColour)
{
    wl::WindowDC screen(nullptr);
    wl::MemoryCanvas canvas(screen.get(), 40, 700);
    // Both ends are one colour, so the rightmost column must have it on every row checked, the
    // last two included.
    TForm1::PaintGradient(canvas.get(), RECT{0, 0, 40, 700}, 0x792624, true, 0x792624);
    for (int y : {0, 1, 350, 698, 699}) EXPECT_EQ(GetPixel(canvas.get(), 39, y), 0x792624u) << y;
}

}  // namespace
