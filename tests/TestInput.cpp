/*
 * Turns each mouse or keyboard action of the tests into INPUT records and hands them to SendInput.
 * Mouse builds every mouse record, and MouseAtPoint adds the move and absolute flags so that each
 * button event also places the pointer. Most helpers send one record per call. MouseClicksAtOnce
 * and KeyPress gather a whole sequence into a single SendInput, so it is queued without a gap.
 */
#include "TestInput.h"

#include <vector>

namespace testsupport {

namespace {

DWORD ButtonFlag(MouseButton button, bool down)
{
    if (button == MouseButton::Right) return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
}

INPUT Mouse(DWORD flags, int screenX, int screenY)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    // Without MOUSEEVENTF_ABSOLUTE, dx and dy stay zero: a relative input that leaves the pointer
    // where it is.
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        // Absolute coordinates span 0..65535 across the primary screen. With a width of 1920, x =
        // 100 gives (6553600 + 1919) / 1920 = 3414, which maps back to 3414 * 1920 / 65536 = 100;
        // truncating to 3413 would map back to 99.
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        // The system maps dx to dx * width / 65536: round up to land exactly.
        in.mi.dx = (screenX * 65536 + w - 1) / w;
        in.mi.dy = (screenY * 65536 + h - 1) / h;
    }
    return in;
}

INPUT MouseAtPoint(DWORD flags, POINT screen)
{
    return Mouse(flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen.x, screen.y);
}

void MouseAt(DWORD flags, POINT screen)
{
    INPUT in = MouseAtPoint(flags, screen);
    SendInput(1, &in, sizeof(in));
}

INPUT Key(WORD vk, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

}  // namespace

void SendMouseInput(DWORD flags, int screenX, int screenY)
{
    INPUT in = Mouse(flags, screenX, screenY);
    SendInput(1, &in, sizeof(in));
}

void SendKeyInput(WORD vk, bool up)
{
    INPUT in = Key(vk, up);
    SendInput(1, &in, sizeof(in));
}

void MouseMoveTo(POINT screen) { MouseAt(0, screen); }
void MouseDown(POINT screen, MouseButton button) { MouseAt(ButtonFlag(button, true), screen); }
void MouseUp(POINT screen, MouseButton button) { MouseAt(ButtonFlag(button, false), screen); }

void MouseClick(POINT screen)
{
    MouseMoveTo(screen);
    MouseDown(screen);
    MouseUp(screen);
}

void MouseDoubleClick(POINT screen)
{
    MouseMoveTo(screen);
    // Each press and each release goes out in its own SendInput, so the program may take the first
    // click before the second is queued.
    for (int i = 0; i < 2; ++i) {
        MouseDown(screen);
        MouseUp(screen);
    }
}

void MouseClicksAtOnce(POINT screen, int clicks)
{
    std::vector<INPUT> in{MouseAtPoint(0, screen)};
    for (int i = 0; i < clicks; ++i) {
        in.push_back(MouseAtPoint(MOUSEEVENTF_LEFTDOWN, screen));
        in.push_back(MouseAtPoint(MOUSEEVENTF_LEFTUP, screen));
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

void KeyPress(WORD vk, std::initializer_list<WORD> modifiers)
{
    // One SendInput: nothing typed meanwhile can come between the modifiers
    // and the key.
    std::vector<INPUT> in;
    for (WORD m : modifiers) in.push_back(Key(m, false));
    in.push_back(Key(vk, false));
    in.push_back(Key(vk, true));
    // Modifiers are released in the reverse order of their presses.
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) in.push_back(Key(*m, true));
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

void TypeText(const std::wstring& text)
{
    for (wchar_t ch : text) {
        INPUT in[2] = {};
        for (int i = 0; i < 2; ++i) {
            in[i].type = INPUT_KEYBOARD;
            // With KEYEVENTF_UNICODE the character travels in wScan and wVk stays zero, so no
            // keyboard layout maps it.
            in[i].ki.wScan = ch;
            in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, in, sizeof(INPUT));
    }
}

}  // namespace testsupport
