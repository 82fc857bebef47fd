#pragma once
// Real mouse and keyboard input for the tests, through SendInput: what a user
// does, delivered by the system to whichever window is under the pointer or
// has the focus. Every call only sends; the caller lets the input arrive (a
// test with windows of its own pumps its messages, a test of another process
// waits for it).
#include <windows.h>

#include <initializer_list>
#include <string>

namespace testsupport {

// One mouse input. With MOUSEEVENTF_ABSOLUTE in flags it goes to the screen
// point given, landing on exactly that pixel.
void SendMouseInput(DWORD flags, int screenX = 0, int screenY = 0);
// One key going down or up.
void SendKeyInput(WORD vk, bool up);

enum class MouseButton { Left, Right };

// The pointer to a screen point: one mouse-move message.
void MouseMoveTo(POINT screen);
// A button going down or up at a screen point (the pointer moves there with
// it, so the message carries exactly that place).
void MouseDown(POINT screen, MouseButton button = MouseButton::Left);
void MouseUp(POINT screen, MouseButton button = MouseButton::Left);
// Move, press and release at a screen point; twice for a double click.
void MouseClick(POINT screen);
void MouseDoubleClick(POINT screen);
// Move and `clicks` presses and releases at a screen point in one SendInput:
// all queued before the program takes the first, as a user's fast clicks
// arrive while it is busy (four are two double clicks).
void MouseClicksAtOnce(POINT screen, int clicks);

// A key pressed and released, with modifier keys held around it
// (KeyPress(VK_TAB, {VK_SHIFT}) is Shift+Tab).
void KeyPress(WORD vk, std::initializer_list<WORD> modifiers = {});
// Text typed as Unicode characters, whatever the keyboard layout.
void TypeText(const std::wstring& text);

}  // namespace testsupport
