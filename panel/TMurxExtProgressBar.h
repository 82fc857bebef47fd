#pragma once
// The panel's own progress bar: a bar filled in proportion to a 64-bit value
// between a minimum and a maximum, an optional text in which "$p" stands for
// the percentage (drawn in two colours split at the filled edge), and one of
// five border styles. Each paint draws into one off-screen bitmap and copies
// it in one step; the control paints its whole client area (opaque).
//
// Colours are COLORREF values or system colours made with SystemColor(),
// resolved when painting.
#include <windows.h>

#include <cstdint>
#include <string>

#include "DrawnControl.h"

enum TGaugeBorders { gbNone, gbSingle, gbSunken, gbDeepSunken, gbRaised, gbFatRaised };
enum TGaugeStyles { gsNone, gsSmooth, gsDashed };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

using TColor = std::uint32_t;
constexpr TColor SystemColor(int index) { return 0x80000000u | static_cast<TColor>(index); }
COLORREF ColorToRgb(TColor color);

// The bar's arithmetic, apart from the window.
namespace murxbar {

// Progress within min..max as a percentage; 100 when the range is empty.
float PercentDone(std::int64_t minValue, std::int64_t maxValue, std::int64_t progress);
// Filled pixels of a client width at a percentage, truncated toward zero.
std::int64_t FilledWidth(int clientWidth, float percent);
std::int64_t Clamp(std::int64_t value, std::int64_t minValue, std::int64_t maxValue);
// The template with every "$p" replaced by the percentage, one decimal.
std::string PercentText(const std::string& textTemplate, float percent, char decimalSeparator);
// Left edge of a text of textWidth pixels.
int TextLeft(TAlignment align, int clientWidth, int textWidth, std::int64_t innerBorderSize);
// Width of the outer border drawn for a style (0, 1 or 2 pixels).
int BorderWidth(TGaugeBorders border);

}  // namespace murxbar

class TMurxExtProgressBar : public wl::DrawnControl {
public:
    // A child control of parent at x, y; 150 x 20 unless sized otherwise.
    TMurxExtProgressBar(HWND parent, int x, int y, int width = 150, int height = 20);

    bool ShowText() const { return m_bShowText; }
    TColor BarForeColor() const { return m_BarForeColor; }
    TColor BarBackColor() const { return m_BarBackColor; }
    TColor TextForeColor() const { return m_TextForeColor; }
    TColor TextBackColor() const { return m_TextBackColor; }
    TGaugeBorders Border() const { return m_Border; }
    TGaugeStyles FillStyle() const { return m_FillStyle; }
    std::int64_t MinValue() const { return m_nMinValue; }
    std::int64_t MaxValue() const { return m_nMaxValue; }
    std::int64_t Progress() const { return m_nProgress; }
    const std::string& Text() const { return m_sText; }
    std::int64_t Step() const { return m_nStep; }
    float PercentAt() const { return m_fPercentAt; }   // as of the last paint
    TColor SingleBorderColor() const { return m_SingleBorderColor; }
    std::int64_t InnerBorderSize() const { return m_nInnerBorderSize; }
    TAlignment AlignText() const { return m_AlignText; }

    void SetShowText(bool value);
    void SetBarForeColor(TColor value);
    void SetBarBackColor(TColor value);
    void SetTextForeColor(TColor value);
    void SetTextBackColor(TColor value);
    void SetBorder(TGaugeBorders value);
    // gsDashed hides the text, the other styles show it.
    void SetFillStyle(TGaugeStyles value);
    void SetMinValue(std::int64_t value);
    void SetMaxValue(std::int64_t value);
    void SetProgress(std::int64_t value);
    void SetText(const std::string& value);
    void SetStep(std::int64_t value) { m_nStep = value; }
    void SetSingleBorderColor(TColor value);
    void SetInnerBorderSize(std::int64_t value);
    void SetAlignText(TAlignment value);

    void StepIt() { StepBy(m_nStep); }
    void StepBy(std::int64_t delta);

    // Paints the whole control into dc (client coordinates).
    void PaintTo(HDC dc);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void PaintBar(HDC dc, int width, int height);
    void PaintText(HDC dc, int width, int height);
    void PaintBorder(HDC dc, int width, int height);

    bool m_bShowText = true;
    TColor m_BarForeColor = SystemColor(COLOR_HIGHLIGHT);
    TColor m_BarBackColor = SystemColor(COLOR_BTNFACE);
    TColor m_TextForeColor = SystemColor(COLOR_HIGHLIGHT);
    TColor m_TextBackColor = SystemColor(COLOR_BTNFACE);
    TGaugeBorders m_Border = gbSunken;
    TGaugeStyles m_FillStyle = gsSmooth;
    std::int64_t m_nMinValue = 0;
    std::int64_t m_nMaxValue = 100;
    std::int64_t m_nProgress = 0;
    std::string m_sText = "$p%";
    std::int64_t m_nStep = 0;
    float m_fPercentAt = 0;
    TColor m_SingleBorderColor = SystemColor(COLOR_WINDOWFRAME);
    std::int64_t m_nInnerBorderSize = 0;
    TAlignment m_AlignText = taCenter;

    // Written by each paint.
    std::int64_t m_nFilledWidth = 0;
    RECT m_FilledRect = {};
    RECT m_UnfilledRect = {};
};
