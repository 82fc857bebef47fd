#pragma once
// The About box: a borderless 400 x 300 picture with the panel's version and
// build number and a link to the product's web site. Shown modally from the
// main window's "About" link; any click except on the link, or Esc, closes
// it, and keys pressed with Alt held are discarded (Alt+F4 does nothing).
// One instance lives as long as the program.
#include <windows.h>

#include <string>

#include "Form.h"
#include "Picture.h"
#include "VersionCheckStart.h"

class TAboutForm : public wl::Form {
public:
    // version is read at every showing (the main window fills it once it
    // knows its own file version); it must outlive the box.
    TAboutForm(HWND owner, const VersionParts& version);
    ~TAboutForm() override;

    wl::Label m_cLabelVersion;
    wl::Label m_cLabelNotice1;
    wl::Label m_cLabelNotice2;
    wl::Label m_cLabelNotice3;
    wl::Label m_cWeblink;
    wl::Label m_cLabelBuild;

    void FormClick();
    void m_cWeblinkClick(wl::Label& sender);
    void m_cWeblinkMouseEnter(wl::Label& sender);
    void m_cWeblinkMouseLeave(wl::Label& sender);

    // The product's web address, opened by the link.
    static const wchar_t kWebAddress[];

protected:
    void OnPaint(HDC dc, const RECT& client) override;
    void OnShow() override;
    bool PreTranslateMessage(MSG& msg) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void FormShow();

    const VersionParts& m_Version;
    wl::Picture m_cImageAbout;
    bool m_bPressed = false;
};

// The program's About box while it exists, else null.
extern TAboutForm* AboutForm;
