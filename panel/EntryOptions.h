#pragma once
// The option editor's mapping between its controls and an entry's six
// options (AutoRunOptions, the store's own value), in both directions, as
// plain values and pure functions: the form copies an EditorState into its
// controls and reads one back, and everything that decides a number or a bit
// lives here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "AutoRunCodes.h"
#include "AutoRunOptions.h"

namespace panel {

// Items of the editor's drop-down lists.
enum PriorityItem { PRIORITY_IDLE, PRIORITY_BELOW_NORMAL, PRIORITY_NORMAL, PRIORITY_ABOVE_NORMAL, PRIORITY_HIGH,
                    PRIORITY_REALTIME };
enum WindowStateItem { WINDOW_NORMAL, WINDOW_MINIMIZED, WINDOW_MAXIMIZED };
enum WeekdaysItem { WEEKDAYS_EVERY_DAY, WEEKDAYS_SELECTED };
enum DayBox { DAY_MONDAY, DAY_TUESDAY, DAY_WEDNESDAY, DAY_THURSDAY, DAY_FRIDAY, DAY_SATURDAY, DAY_SUNDAY };

extern const wchar_t* const kPriorityItems[6];
extern const wchar_t* const kWindowStateItems[3];
extern const wchar_t* const kWeekdaysItems[2];
extern const wchar_t* const kDayCaptions[7];     // in DayBox order
extern const wchar_t* const kLoadItems[10];       // "Disabled", "10%" .. "90%"
constexpr int kLoadItemCount = 10;
constexpr int kPostDelayStepMax = 600;            // the up-down's range is 0..600 seconds
constexpr int kProposedMaxDelaySeconds = 120;     // shown when "Max. Delay" is checked

// What the editor's controls hold.
struct EditorState {
    std::wstring postDelayText = L"0";
    bool maxDelayChecked = false;
    std::wstring maxDelayText = L"-";
    int priorityItem = PRIORITY_NORMAL;
    int windowStateItem = WINDOW_NORMAL;
    int weekdaysItem = WEEKDAYS_EVERY_DAY;
    std::array<bool, 7> days{};                   // in DayBox order
    int cpuItem = 0;                              // -1: no item selected
    int ioItem = 0;
    bool checkRunning = false;
    bool keepControlled = false;
    bool onlyIfNetwork = false;
    bool operator==(const EditorState&) const = default;
};

// Whole seconds in an edit: wholly decimal digits whose milliseconds fit the
// field; anything else (empty, a sign, a blank, a letter, too large) is no
// number. Never a partly read number.
std::optional<int32_t> ParseSeconds(const std::wstring& text);
// Milliseconds shown in whole seconds (rounded towards zero).
std::wstring SecondsText(int32_t ms);

// The load list's item for a stored limit: its tens when below the item
// count, else `current` (the item the list had); a quotient below 0 gives -1.
int LoadItemFor(int32_t limit, int current);
// The limit a load item stands for.
int32_t LoadLimitOf(int item);

int PriorityItemFromBits(int32_t launchOptions);
int32_t PriorityBitsOf(int item);
int WindowStateItemFromBits(int32_t launchOptions);
int32_t WindowStateBitsOf(int item);
int32_t DayBitOf(int day);

// The controls showing a managed entry's options.
EditorState ShowEntry(const AutoRunOptions& entry);
// The controls showing the default options while no entry is selected.
EditorState ShowDefaults(int32_t postDelayMS, int32_t lowCPU, int32_t lowIO);

// The LaunchOptions bits the controls express (LAUNCH_INACTIVE excluded).
int32_t BuildLaunchOptions(const EditorState& state);
// The options to send for the controls. `stored` is the entry as the
// panel holds it: its LAUNCH_INACTIVE is kept, and a field whose control holds
// no value (an unparsable "Max. Delay", a load list without a selection)
// keeps the stored number.
AutoRunOptions NumbersToSend(const EditorState& state, const AutoRunOptions& stored);

// The up-down's step: the edit's seconds (0 when no number) plus or minus
// one, within 0..600.
int32_t StepPostDelay(const std::wstring& text, bool up);

}  // namespace panel
