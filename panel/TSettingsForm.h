#pragma once
// The Options dialog: the default delay after start, the default processor
// and disk load limits that entries taken over from the panel receive, and
// whether the panel runs the version check. It edits the main window's
// default options in place, and only on OK; the main window writes them to
// its settings when it closes. One instance lives as long as the panel and is
// reused: every opening fills it again from the record.
#include <windows.h>

#include <memory>

#include "Control.h"
#include "Form.h"
#include "GroupBox.h"
#include "PanelDefaults.h"
#include "TColorButtonNF.h"

class TSettingsForm : public wl::Form {
public:
    // owner: the main window, disabled while the dialog is open.
    explicit TSettingsForm(HWND owner);
    ~TSettingsForm() override;

    // Remembers the record, fills the controls from it and centres the
    // dialog over the main window's bounds. The caller then shows it modally.
    void Setup(_PANEL_DEFAULTS_T* defaults, int32_t top, int32_t left, int32_t height, int32_t width);

    void ButtonOKClick(TColorButtonNF& sender);
    void ButtonCancelClick(TColorButtonNF& sender);

    wl::GroupBox GroupBox1;
    wl::Label m_cStaticTextDefaultDelay;
    wl::Edit EditDefaultDelay;
    wl::Label m_cStaticTextDefaultCpuLoad;
    wl::ComboBox ComboBoxMaxCpuLoad;
    wl::Label m_cStaticTextDefaultDiskLoad;
    wl::ComboBox ComboBoxMaxDiskLoad;
    wl::GroupBox GroupBox2;
    wl::Button CheckBoxCheckForUpdates;
    std::unique_ptr<TColorButtonNF> ButtonOK;
    std::unique_ptr<TColorButtonNF> ButtonCancel;

protected:
    void OnPaint(HDC dc, const RECT& client) override;

private:
    _PANEL_DEFAULTS_T* m_pDefaults = nullptr;
};
