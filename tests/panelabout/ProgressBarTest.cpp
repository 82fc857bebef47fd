// The progress bar: its arithmetic as tables, its properties on a real
// control, and its painting read back from the screen under Xvfb.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScreenPixels.h"
#include "TMurxExtProgressBar.h"

using panelparts::CaptureClient;
using panelparts::PumpUntil;
using panelparts::ScreenPixels;

namespace {

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kGreen = RGB(0, 255, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kYellow = RGB(255, 255, 0);

// The colour expected at one point of the bar's client area.
struct Px {
    int x, y;
    COLORREF colour;
};

// Colour counts in columns from..to of a screen read.
int Count(const ScreenPixels& shot, int from, int to, COLORREF colour)
{
    // Counts over every row, and over columns from inclusive to to exclusive.
    int n = 0;
    for (int y = 0; y < shot.Height(); ++y) {
        for (int x = from; x < to; ++x) n += shot.At(x, y) == colour;
    }
    return n;
}

// A visible top-level window to hold the control.
class Host : public wl::Window {
public:
    // Uses a black background brush, so any pixel the bar does not paint reads black.
    Host()
    {
        RegisterClass(L"LumvikProgressHost", 0, LoadCursorW(nullptr, IDC_ARROW),
                      static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        // Never activated: under Wine without a window manager, a window that
        // loses activation at its destruction costs about 2 s.
        Create(L"LumvikProgressHost", WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"host", WS_POPUP, 100, 100, 260, 80,
               nullptr);
        // Shown without activation, for the same reason the window is created with
        // WS_EX_NOACTIVATE.
        ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    }
};

class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<Host>();
        // A 200×18 bar at (20, 20) inside the host. All pixel coordinates in the tests are
        // relative to the bar's client area.
        bar = std::make_unique<TMurxExtProgressBar>(host->Handle(), 20, 20, 200, 18);
    }
    // Repaints and waits (bounded) until the screen shows what is expected;
    // returns the last screen read, for the checks to report on.
    ScreenPixels ShownWhen(const std::function<bool(const ScreenPixels&)>& expected)
    {
        // Invalidating and then calling UpdateWindow makes the bar paint now. The capture is still
        // polled, because the screen can show the result later.
        InvalidateRect(bar->Handle(), nullptr, FALSE);
        UpdateWindow(bar->Handle());
        PumpUntil([&] { return expected(CaptureClient(bar->Handle())); });
        // Captures once more even if the wait timed out, so the expectations report what is
        // actually on the screen.
        return CaptureClient(bar->Handle());
    }
    ScreenPixels Shown(const std::vector<Px>& pixels)
    {
        return ShownWhen([&](const ScreenPixels& shot) {
            for (const Px& p : pixels) {
                if (shot.At(p.x, p.y) != p.colour) return false;
            }
            return true;
        });
    }
    void ExpectPixels(const ScreenPixels& shot, const std::vector<Px>& pixels, const char* name)
    {
        for (const Px& p : pixels) {
            EXPECT_EQ(shot.At(p.x, p.y), p.colour) << name << " at " << p.x << "," << p.y;
        }
    }
    // A non-empty update region means some setter has asked for a repaint that has not happened
    // yet.
    bool Invalidated()
    {
        RECT r = {};
        return GetUpdateRect(bar->Handle(), &r, FALSE) != 0;
    }
    // Turns off the border and the text, so pixel checks see only the filled and unfilled colours.
    void Plain(TColor fore, TColor back)
    {
        bar->SetBarForeColor(fore);
        bar->SetBarBackColor(back);
        bar->SetBorder(gbNone);
        bar->SetShowText(false);
    }
    std::unique_ptr<Host> host;
    std::unique_ptr<TMurxExtProgressBar> bar;
};

}  // namespace

TEST(ProgressBarArithmetic, PercentAndFilledWidth)
{
    struct Case {
        const char* name;
        std::int64_t minValue, maxValue, progress;
        int width;
        const char* text;
        std::int64_t filled;
    };
    for (const Case& c : {
             Case{"45 of 100", 0, 100, 45, 200, "45.0%", 90},
             Case{"1 of 3", 0, 3, 1, 100, "33.3%", 33},
             Case{"empty range is full", 5, 5, 5, 100, "100.0%", 100},
             Case{"empty range ignores progress", 7, 7, -3, 150, "100.0%", 150},
             Case{"nothing done", -50, 50, -50, 200, "0.0%", 0},
             Case{"all done", -50, 50, 50, 200, "100.0%", 200},
             Case{"whole 64-bit range", LLONG_MIN, LLONG_MAX, 0, 200, "50.0%", 100},
             Case{"zero width", 0, 100, 50, 0, "50.0%", 0},
         }) {
        float percent = murxbar::PercentDone(c.minValue, c.maxValue, c.progress);
        EXPECT_EQ(murxbar::PercentText("$p%", percent, '.'), c.text) << c.name;
        EXPECT_EQ(murxbar::FilledWidth(c.width, percent), c.filled) << c.name;
    }
}

// Each "$p" becomes the percent with one decimal and the given separator. "$P" and a lone "$" stay
// as they are. In "$$pp" only the inner "$p" is replaced.
TEST(ProgressBarArithmetic, TextTemplate)
{
    struct Case {
        const char* textTemplate;
        char separator;
        const char* expected;
    };
    for (const Case& c : {Case{"$p%", '.', "45.0%"}, Case{"$p%", ',', "45,0%"}, Case{"Detecting", '.', "Detecting"},
                          Case{"$p of $p", '.', "45.0 of 45.0"}, Case{"$P $", '.', "$P $"}, Case{"", '.', ""},
                          Case{"$$pp", '.', "$45.0p"}}) {
        EXPECT_EQ(murxbar::PercentText(c.textTemplate, 45.0f, c.separator), c.expected) << c.textTemplate;
    }
}

// Left: 2 + inner. Centre: (200 − 30)/2 = 85, whatever inner is; (200 − 31)/2 truncates 84.5 to
// 84; (20 − 31)/2 truncates −5.5 to −5. Right: 200 − 30 − 3 − inner, which is 167 or 165.
TEST(ProgressBarArithmetic, TextPlacement)
{
    struct Case {
        TAlignment align;
        int clientWidth, textWidth;
        std::int64_t inner;
        int expected;
    };
    for (const Case& c : {Case{taLeftJustify, 200, 30, 0, 2}, Case{taLeftJustify, 200, 30, 3, 5},
                          Case{taCenter, 200, 30, 3, 85}, Case{taCenter, 200, 31, 0, 84},
                          Case{taCenter, 20, 31, 0, -5}, Case{taRightJustify, 200, 30, 0, 167},
                          Case{taRightJustify, 200, 30, 2, 165}}) {
        EXPECT_EQ(murxbar::TextLeft(c.align, c.clientWidth, c.textWidth, c.inner), c.expected)
            << c.align << " " << c.textWidth;
    }
}

TEST_F(ProgressBarTest, ValuesStayWithinTheRange)
{
    EXPECT_EQ(bar->MinValue(), 0);
    EXPECT_EQ(bar->MaxValue(), 100);
    // Out-of-range progress is clamped to the nearest end, not refused.
    bar->SetProgress(150);
    EXPECT_EQ(bar->Progress(), 100);
    bar->SetProgress(-5);
    EXPECT_EQ(bar->Progress(), 0);

    bar->SetProgress(60);
    bar->SetMinValue(200);   // above the maximum: becomes it and lifts the progress
    EXPECT_EQ(bar->MinValue(), 100);
    EXPECT_EQ(bar->Progress(), 100);

    bar->SetMinValue(0);
    bar->SetMaxValue(-10);   // below the minimum: becomes it and lowers the progress
    EXPECT_EQ(bar->MaxValue(), 0);
    EXPECT_EQ(bar->Progress(), 0);

    bar->SetMaxValue(100);
    // A new bar's step is 0, so StepIt changes nothing.
    bar->StepIt();   // step 0
    EXPECT_EQ(bar->Progress(), 0);
    bar->SetStep(30);
    bar->StepIt();
    bar->StepIt();
    EXPECT_EQ(bar->Progress(), 60);
    // 60 + 30 = 90, and the next step clamps to 100 instead of reaching 120.
    bar->StepIt();
    bar->StepIt();
    EXPECT_EQ(bar->Progress(), 100);
    bar->StepBy(-1000);
    EXPECT_EQ(bar->Progress(), 0);

    bar->SetMinValue(LLONG_MIN);
    bar->SetMaxValue(LLONG_MAX);
    bar->SetProgress(LLONG_MAX - 1);
    // LLONG_MAX − 1 + LLONG_MAX would overflow; the result is clamped to the top instead.
    bar->StepBy(LLONG_MAX);   // no wrap past the top
    EXPECT_EQ(bar->Progress(), LLONG_MAX);
}

TEST_F(ProgressBarTest, FillStyleShowsOrHidesTheText)
{
    // Dashed turns the text off. Smooth and None turn it back on even after ShowText was set
    // false.
    bar->SetFillStyle(gsDashed);
    EXPECT_FALSE(bar->ShowText());
    bar->SetShowText(false);
    bar->SetFillStyle(gsSmooth);
    EXPECT_TRUE(bar->ShowText());
    bar->SetShowText(false);
    bar->SetFillStyle(gsNone);
    EXPECT_TRUE(bar->ShowText());
}

TEST_F(ProgressBarTest, WhichSettersRepaint)
{
    struct Case {
        const char* name;
        void (*change)(TMurxExtProgressBar&);
        bool repaints;
    };
    for (const Case& c : {
             Case{"same ShowText", [](TMurxExtProgressBar& b) { b.SetShowText(true); }, false},
             Case{"same colour", [](TMurxExtProgressBar& b) { b.SetBarForeColor(b.BarForeColor()); }, false},
             Case{"same border", [](TMurxExtProgressBar& b) { b.SetBorder(gbSunken); }, false},
             Case{"same minimum", [](TMurxExtProgressBar& b) { b.SetMinValue(0); }, false},
             Case{"step", [](TMurxExtProgressBar& b) { b.SetStep(5); }, false},
             Case{"same progress", [](TMurxExtProgressBar& b) { b.SetProgress(0); }, true},
             Case{"StepIt by 0", [](TMurxExtProgressBar& b) { b.StepIt(); }, true},
             Case{"same text", [](TMurxExtProgressBar& b) { b.SetText("$p%"); }, true},
             Case{"other border", [](TMurxExtProgressBar& b) { b.SetBorder(gbRaised); }, true},
         }) {
        // Clears any pending update before each change, so only that one change is measured.
        ValidateRect(bar->Handle(), nullptr);
        c.change(*bar);
        EXPECT_EQ(Invalidated(), c.repaints) << c.name;
    }
}

TEST_F(ProgressBarTest, TheFilledPartEndsAtTheFilledWidth)
{
    Plain(kRed, kGreen);
    bar->SetProgress(45);
    // 45% of 200 is 90, so columns 0–89 are filled and 90 onwards is not, on every row.
    std::vector<Px> expected = {{0, 0, kRed}, {89, 17, kRed}, {90, 0, kGreen}, {199, 17, kGreen}};
    ExpectPixels(Shown(expected), expected, "45 of 100");
    EXPECT_FLOAT_EQ(bar->PercentAt(), 45.0f);
}

TEST_F(ProgressBarTest, DashedBarsHaveTwoPixelGapsEveryTenPixels)
{
    Plain(kRed, kGreen);
    bar->SetFillStyle(gsDashed);
    // 16% of 200 fills columns 0–31. Columns 10–11, 20–21 and 30–31 are gaps in the back colour,
    // and 32 and 40 are unfilled.
    bar->SetProgress(16);   // 32 pixels filled
    std::vector<Px> expected;
    for (int x : {9, 12, 19, 22, 29}) expected.push_back({x, 9, kRed});
    for (int x : {10, 11, 20, 21, 30, 31, 32, 40}) expected.push_back({x, 9, kGreen});
    ExpectPixels(Shown(expected), expected, "dashed");
}

TEST_F(ProgressBarTest, BordersAndInnerFrames)
{
    // At full progress, every pixel inside the border is fill or inner frame, so each case can
    // place the fill's edge exactly.
    Plain(kRed, kGreen);
    bar->SetProgress(100);
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Case {
        const char* name;
        TGaugeBorders border;
        std::int64_t inner;
        std::vector<Px> expect;
    };
    // Single is 1 px in the single-border colour. Inner frames are drawn in the back colour
    // between the border and the fill, so two frames push the fill to (3, 3). Sunken and raised
    // swap shadow and highlight between the top-left and bottom-right edges. Deep sunken adds a
    // second ring: dark at the top left, face at the bottom right. Fat raised is a 2 px ring, plus
    // one inner frame here.
    for (const Case& c : {
             Case{"single", gbSingle, 0, {{0, 0, kBlue}, {199, 17, kBlue}, {1, 1, kRed}}},
             Case{"single with two inner frames", gbSingle, 2, {{0, 0, kBlue}, {1, 1, kGreen}, {2, 2, kGreen},
                                                                {198, 16, kGreen}, {3, 3, kRed}}},
             Case{"sunken", gbSunken, 0, {{0, 0, shadow}, {199, 0, shadow}, {0, 17, shadow},
                                          {199, 17, highlight}, {199, 5, highlight}, {1, 1, kRed}}},
             Case{"raised", gbRaised, 0, {{0, 0, highlight}, {0, 17, highlight}, {199, 17, shadow}, {1, 1, kRed}}},
             Case{"deep sunken", gbDeepSunken, 0, {{0, 0, shadow}, {199, 17, highlight}, {1, 1, dark},
                                                   {198, 1, dark}, {198, 16, face}, {2, 2, kRed}}},
             Case{"fat raised", gbFatRaised, 1, {{0, 0, highlight}, {1, 1, face}, {198, 16, dark},
                                                 {2, 2, kGreen}, {3, 3, kRed}}},
             Case{"none draws no inner frame", gbNone, 3, {{0, 0, kRed}, {1, 1, kRed}, {199, 17, kRed}}},
         }) {
        bar->SetBorder(c.border);
        // Set in every case but only drawn for the single border.
        bar->SetSingleBorderColor(kBlue);
        bar->SetInnerBorderSize(c.inner);
        ExpectPixels(Shown(c.expect), c.expect, c.name);
    }
}

TEST_F(ProgressBarTest, TextIsDrawnInTwoColoursSplitAtTheFilledEdge)
{
    bar->SetBarForeColor(kRed);
    bar->SetBarBackColor(kGreen);
    // The text colours are named after the part they are drawn over, not after foreground and
    // background.
    bar->SetTextBackColor(kWhite);    // over the filled part
    bar->SetTextForeColor(kYellow);   // over the unfilled part
    bar->SetBorder(gbNone);
    bar->SetText("$p$p$p");           // wide enough to straddle the middle
    bar->SetProgress(50);
    // Half of 200 is filled, so the text must switch colour at column 100: white only on the left,
    // yellow only on the right.
    ScreenPixels shot = ShownWhen([](const ScreenPixels& s) { return Count(s, 100, 200, kYellow) > 0; });
    EXPECT_GT(Count(shot, 0, 100, kWhite), 0);
    EXPECT_EQ(Count(shot, 0, 100, kYellow), 0);
    EXPECT_GT(Count(shot, 100, 200, kYellow), 0);
    EXPECT_EQ(Count(shot, 100, 200, kWhite), 0);

    // No text at all when hidden.
    bar->SetShowText(false);
    // Waits until the yellow has gone, then checks that no text colour is left on either side.
    shot = ShownWhen([](const ScreenPixels& s) { return Count(s, 100, 200, kYellow) == 0; });
    EXPECT_EQ(Count(shot, 0, 100, kWhite) + Count(shot, 100, 200, kYellow), 0);
}
