// Our check box and the colour button under real key input: a key acts on
// its release only where it was pressed, and a focus that leaves between the
// press and the release cancels the press.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "CheckBox.h"
#include "ControlTestWindow.h"
#include "TColorButtonNF.h"

using namespace editortest;

namespace {

enum class Kind { CheckBox, ColorButton };

struct KeyCase {
    const char* name;
    Kind kind;
    WORD key;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kKeyCases[] = {
    {"CheckBoxSpace", Kind::CheckBox, VK_SPACE},
    {"ColorButtonSpace", Kind::ColorButton, VK_SPACE},
    {"ColorButtonEnter", Kind::ColorButton, VK_RETURN},
};

class KeyRelease : public testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override
    {
        HWND parent = host.Handle();
        if (GetParam().kind == Kind::CheckBox) {
            box = std::make_unique<wl::CheckBox>(parent, L"Check For Running Instances", 10, 10, 200, 17);
            box->OnChange = [this](wl::CheckBox&) { ++actions; };
            control = box->Handle();
        } else {
            button = std::make_unique<TColorButtonNF>(parent, L"OK", 10, 10, 66, 25);
            button->OnClick = [this](TColorButtonNF&) { ++actions; };
            control = button->Handle();
        }
        // A second control to take the focus, as Tab would.
        other = std::make_unique<wl::CheckBox>(parent, L"Keep controlled", 10, 60, 200, 17);
        other->OnChange = [this](wl::CheckBox&) { ++otherActions; };
        MoveMouseTo(parent, 300, 140);
        Pump(50);
    }

    void Key(bool up)
    {
        testsupport::SendKeyInput(GetParam().key, up);
        Pump(50);
    }

    HostWindow& host = SharedHost(RGB(0x24, 0x26, 0x79));
    std::unique_ptr<wl::CheckBox> box;
    std::unique_ptr<TColorButtonNF> button;
    std::unique_ptr<wl::CheckBox> other;
    HWND control = nullptr;
    int actions = 0;
    int otherActions = 0;
};

TEST_P(KeyRelease, ActsOnlyOnTheReleaseOfAPressItGotAndKeptTheFocusFor)
{
    // Pressed here, released after the focus moved on: neither control acts.
    SetFocus(control);
    Key(false);
    EXPECT_EQ(actions, 0) << "acted on the press";
    SetFocus(other->Handle());
    Key(true);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(otherActions, 0) << "the release acted where the key was not pressed";

    // Pressed on the other control, released here after the focus came back.
    Key(false);
    SetFocus(control);
    Key(true);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(otherActions, 0);

    // A whole press acts once.
    Key(false);
    Key(true);
    EXPECT_TRUE(PumpUntil([&] { return actions == 1; }));
    Pump(50);
    EXPECT_EQ(actions, 1);
}

INSTANTIATE_TEST_SUITE_P(Controls, KeyRelease, testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
