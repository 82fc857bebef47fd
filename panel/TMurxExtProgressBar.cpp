/*
 * Draws a progress bar by hand, keeping its settings in members whose setters clamp values where
 * needed and ask for a repaint. Each paint first works out the percentage and filled width through
 * the window-free murxbar functions. It then fills the bar, draws the text twice (once clipped to
 * the filled part, once to the rest) and draws the border last, so the border lies on top of both.
 */
#include "TMurxExtProgressBar.h"

#include <cstdio>
#include <utility>

#include "Gdi.h"

// A set top bit marks a system colour whose index sits in the low byte; for example
// SystemColor(COLOR_BTNFACE) reaches GetSysColor(COLOR_BTNFACE). Any other value keeps only its
// low 24 bits as the RGB value.
COLORREF ColorToRgb(TColor color)
{
    if (color & 0x80000000u) return GetSysColor(static_cast<int>(color & 0xFF));
    return color & 0x00FFFFFFu;
}

namespace murxbar {

namespace {

// a - b in single precision without the 64-bit overflow of the difference of
// two far-apart values.
float Difference(std::int64_t a, std::int64_t b)
{
    // With a >= b the unsigned difference is exact even across the sign boundary: a = INT64_MAX, b
    // = INT64_MIN gives 2^64 - 1 before conversion to float.
    if (a >= b) return static_cast<float>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
    return -static_cast<float>(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a));
}

}  // namespace

float PercentDone(std::int64_t minValue, std::int64_t maxValue, std::int64_t progress)
{
    float range = Difference(maxValue, minValue);
    // An empty range (min == max) counts as complete rather than dividing by zero.
    if (range == 0.0f) return 100.0f;
    // Example: min 0, max 100, progress 37 gives 37 / 100 * 100 = 37.
    return Difference(progress, minValue) / range * 100.0f;
}

std::int64_t FilledWidth(int clientWidth, float percent)
{
    // Example: 200 pixels at 37.5 percent gives 75.
    return static_cast<std::int64_t>(static_cast<float>(clientWidth) * percent * 0.01f);
}

std::int64_t Clamp(std::int64_t value, std::int64_t minValue, std::int64_t maxValue)
{
    if (value < minValue) return minValue;
    if (value > maxValue) return maxValue;
    return value;
}

std::string PercentText(const std::string& textTemplate, float percent, char decimalSeparator)
{
    char number[64] = {};
    // A 64-byte buffer holds any float printed with one decimal.
    std::snprintf(number, sizeof(number), "%.1f", static_cast<double>(percent));
    for (char* p = number; *p; ++p) {
        if (*p == '.') *p = decimalSeparator;
    }
    std::string out;
    std::size_t from = 0;
    // The search runs over the template only, so the inserted number is never scanned again. Each
    // "$p" is replaced, e.g. "$p%" at 37.5 with ',' gives "37,5%".
    for (std::size_t at; (at = textTemplate.find("$p", from)) != std::string::npos; from = at + 2) {
        out.append(textTemplate, from, at - from);
        out += number;
    }
    out.append(textTemplate, from, std::string::npos);
    return out;
}

int TextLeft(TAlignment align, int clientWidth, int textWidth, std::int64_t innerBorderSize)
{
    switch (align) {
    case taLeftJustify:
        // Left and right alignment keep the text inside any inner border frames; centring ignores
        // them. Example centred: client 200, text 40 gives 80.
        return static_cast<int>(innerBorderSize + 2);
    case taRightJustify:
        return static_cast<int>(clientWidth - textWidth - innerBorderSize - 3);
    case taCenter:
    default:
        return (clientWidth - textWidth) / 2;
    }
}

int BorderWidth(TGaugeBorders border)
{
    switch (border) {
    case gbNone:
        return 0;
    case gbDeepSunken:
    case gbFatRaised:
        return 2;
    default:
        return 1;
    }
}

}  // namespace murxbar

namespace {

const wchar_t kClassName[] = L"TMurxExtProgressBar";

void Fill(HDC dc, const RECT& rect, TColor color) { wl::FillSolid(dc, rect, ColorToRgb(color)); }

// Outline from (left, top) to (right, bottom), right and bottom exclusive.
void Frame(HDC dc, int left, int top, int right, int bottom, TColor color)
{
    wl::UniquePen pen(CreatePen(PS_SOLID, 1, ColorToRgb(color)));
    wl::SelectGuard p(dc, pen.get());
    wl::SelectGuard b(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, left, top, right, bottom);
}

// (x0, bottom) up to (x0, y0) and on to (right, y0), end point excluded.
void CornerLine(HDC dc, int x0, int bottom, int y0, int right, TColor color)
{
    wl::UniquePen pen(CreatePen(PS_SOLID, 1, ColorToRgb(color)));
    wl::SelectGuard p(dc, pen.get());
    MoveToEx(dc, x0, bottom, nullptr);
    LineTo(dc, x0, y0);
    LineTo(dc, right, y0);
}

// The sunken border, or with the colours of each pair swapped the raised
// one: a frame with a corner line over it, and for the 2-pixel styles the
// same one pixel further in.
void Bevel(HDC dc, int w, int h, bool raised, bool twoPixels)
{
    TColor frame = SystemColor(COLOR_BTNHIGHLIGHT), corner = SystemColor(COLOR_BTNSHADOW);
    TColor innerFrame = SystemColor(COLOR_BTNFACE), innerCorner = SystemColor(COLOR_3DDKSHADOW);
    if (raised) {
        std::swap(frame, corner);
        std::swap(innerFrame, innerCorner);
    }
    Frame(dc, 0, 0, w, h, frame);
    CornerLine(dc, 0, h, 0, w, corner);
    if (twoPixels) {
        Frame(dc, 1, 1, w - 1, h - 1, innerFrame);
        CornerLine(dc, 1, h - 2, 1, w - 1, innerCorner);
    }
}

char DecimalSeparator()
{
    wchar_t text[8] = {};
    // Only a first character in the ASCII range fits the single char the text code uses; anything
    // else, or a failed call, falls back to '.'.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) > 0 && text[0] > 0 && text[0] < 128) {
        return static_cast<char>(text[0]);
    }
    return '.';
}

}  // namespace

TMurxExtProgressBar::TMurxExtProgressBar(HWND parent, int x, int y, int width, int height)
{
    // The class is registered before the window is created from it.
    RegisterClass(kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
    Create(kClassName, 0, L"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent);
}

void TMurxExtProgressBar::SetShowText(bool value) { SetDrawn(m_bShowText, value); }

void TMurxExtProgressBar::SetBarForeColor(TColor value) { SetDrawn(m_BarForeColor, value); }

void TMurxExtProgressBar::SetBarBackColor(TColor value) { SetDrawn(m_BarBackColor, value); }

void TMurxExtProgressBar::SetTextForeColor(TColor value) { SetDrawn(m_TextForeColor, value); }

void TMurxExtProgressBar::SetTextBackColor(TColor value) { SetDrawn(m_TextBackColor, value); }

void TMurxExtProgressBar::SetBorder(TGaugeBorders value) { SetDrawn(m_Border, value); }

void TMurxExtProgressBar::SetFillStyle(TGaugeStyles value)
{
    // Equal values return early, so setting the current style again leaves a ShowText chosen
    // separately unchanged.
    if (value == m_FillStyle) return;
    m_FillStyle = value;
    m_bShowText = value != gsDashed;
    Repaint();
}

void TMurxExtProgressBar::SetMinValue(std::int64_t value)
{
    if (value == m_nMinValue) return;
    // A minimum above the maximum is cut to the maximum, and the progress is pulled up to stay in
    // range. Example: max 100, min set to 150 gives min 100 and progress 100.
    m_nMinValue = value > m_nMaxValue ? m_nMaxValue : value;
    if (m_nProgress < m_nMinValue) m_nProgress = m_nMinValue;
    Repaint();
}

void TMurxExtProgressBar::SetMaxValue(std::int64_t value)
{
    if (value == m_nMaxValue) return;
    // Mirrors SetMinValue: a maximum below the minimum becomes the minimum, and the progress is
    // pulled down.
    m_nMaxValue = value < m_nMinValue ? m_nMinValue : value;
    if (m_nProgress > m_nMaxValue) m_nProgress = m_nMaxValue;
    Repaint();
}

void TMurxExtProgressBar::SetProgress(std::int64_t value)
{
    // Repaints even when the clamped value is unchanged.
    m_nProgress = murxbar::Clamp(value, m_nMinValue, m_nMaxValue);
    Repaint();
}

void TMurxExtProgressBar::StepBy(std::int64_t delta)
{
    // Saturating: a step past either end of the 64-bit range stops there.
    std::int64_t next;
    // GCC/Clang builtin; it returns true when the sum overflows int64_t, in which case next is
    // replaced by the end the step ran past.
    if (__builtin_add_overflow(m_nProgress, delta, &next)) next = delta > 0 ? INT64_MAX : INT64_MIN;
    SetProgress(next);
}

void TMurxExtProgressBar::SetText(const std::string& value)
{
    m_sText = value;
    Repaint();
}

void TMurxExtProgressBar::SetSingleBorderColor(TColor value)
{
    m_SingleBorderColor = value;
    Repaint();
}

void TMurxExtProgressBar::SetInnerBorderSize(std::int64_t value)
{
    m_nInnerBorderSize = value;
    Repaint();
}

void TMurxExtProgressBar::SetAlignText(TAlignment value)
{
    m_AlignText = value;
    Repaint();
}

void TMurxExtProgressBar::PaintTo(HDC dc)
{
    RECT client = {};
    GetClientRect(Handle(), &client);
    const int width = client.right;
    const int height = client.bottom;
    // Worked out before the size check, so PercentAt is current even when nothing can be drawn.
    m_fPercentAt = murxbar::PercentDone(m_nMinValue, m_nMaxValue, m_nProgress);
    m_nFilledWidth = murxbar::FilledWidth(width, m_fPercentAt);
    if (width <= 0 || height <= 0) return;

    wl::MemoryCanvas canvas(dc, width, height);
    if (!canvas.get()) return;

    // m_FilledRect and m_UnfilledRect are shared with PaintBar and PaintText, so they must be set
    // before either runs.
    const int filled = static_cast<int>(m_nFilledWidth);
    m_FilledRect = RECT{0, 0, filled, height};
    m_UnfilledRect = RECT{filled, 0, width, height};
    PaintBar(canvas.get(), width, height);
    PaintText(canvas.get(), width, height);
    PaintBorder(canvas.get(), width, height);
    canvas.CopyTo(dc, 0, 0);
}

void TMurxExtProgressBar::PaintBar(HDC dc, int width, int height)
{
    // Without a fill the whole bar shows the back colour; the filled rectangle still splits the
    // text colours.
    if (m_FillStyle == gsNone) {
        Fill(dc, RECT{0, 0, width, height}, m_BarBackColor);
        return;
    }
    Fill(dc, m_FilledRect, m_BarForeColor);
    Fill(dc, m_UnfilledRect, m_BarBackColor);
    if (m_FillStyle == gsDashed) {
        // 2-pixel gaps every 10 pixels of the filled part, the first at 10.
        for (std::int64_t x = 10; x < m_nFilledWidth && x < width; x += 10) {
            std::int64_t right = x + 2 < m_nFilledWidth ? x + 2 : m_nFilledWidth;
            Fill(dc, RECT{static_cast<int>(x), m_FilledRect.top, static_cast<int>(right), m_FilledRect.bottom},
                 m_BarBackColor);
        }
    }
}

void TMurxExtProgressBar::PaintText(HDC dc, int width, int height)
{
    if (!m_bShowText) return;
    wl::SelectGuard font(dc, TextFont());
    const std::string text = murxbar::PercentText(m_sText, m_fPercentAt, DecimalSeparator());
    SetBkMode(dc, TRANSPARENT);
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // Vertically centred; a text taller than the bar gets a negative y.
    const int y = (height - size.cy) / 2;
    const int x = murxbar::TextLeft(m_AlignText, width, size.cx, m_nInnerBorderSize);
    const UINT length = static_cast<UINT>(text.size());
    // The part over the filled bar uses TextBackColor when a fill is drawn; with gsNone both parts
    // use TextForeColor.
    SetTextColor(dc, ColorToRgb(m_FillStyle != gsNone ? m_TextBackColor : m_TextForeColor));
    ExtTextOutA(dc, x, y, ETO_CLIPPED, &m_FilledRect, text.c_str(), length, nullptr);
    SetTextColor(dc, ColorToRgb(m_TextForeColor));
    ExtTextOutA(dc, x, y, ETO_CLIPPED, &m_UnfilledRect, text.c_str(), length, nullptr);
}

void TMurxExtProgressBar::PaintBorder(HDC dc, int width, int height)
{
    const int w = width;
    const int h = height;
    switch (m_Border) {
    case gbNone:
        return;
    case gbSingle:
        Frame(dc, 0, 0, w, h, m_SingleBorderColor);
        break;
    case gbSunken:
    case gbDeepSunken:
        Bevel(dc, w, h, false, m_Border == gbDeepSunken);
        break;
    case gbRaised:
    case gbFatRaised:
        Bevel(dc, w, h, true, m_Border == gbFatRaised);
        break;
    }
    // Inner frames start just inside the outer border. Example: gbDeepSunken (2) with inner size 3
    // on 200 x 18 draws frames at 2, 3 and 4 in the bar's back colour.
    const int b = murxbar::BorderWidth(m_Border);
    // Frames that no longer fit draw nothing; stop there rather than loop
    // through a huge size.
    for (std::int64_t i = 0; i < m_nInnerBorderSize && b + i < w - b - i && b + i < h - b - i; ++i) {
        const int at = static_cast<int>(b + i);
        Frame(dc, at, at, w - at, h - at, m_BarBackColor);
    }
}

LRESULT TMurxExtProgressBar::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;   // opaque: the paint covers every pixel
    case WM_PAINT: {
        // The paint DC object ends the paint when it leaves this scope.
        wl::PaintDC paint(Handle());
        PaintTo(paint.get());
        return 0;
    }
    default:
        return DrawnControl::OnMessage(message, wParam, lParam);
    }
}
