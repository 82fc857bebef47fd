/*
 * Converts between a stored AutoRunOptions entry and the state of the editor's controls. ShowEntry
 * and ShowDefaults fill the controls. NumbersToSend turns the control state back into numbers,
 * keeping the stored value where a text does not parse or no item is selected. Launch option bits
 * are split into a priority, a window state, days and flags, and BuildLaunchOptions joins them
 * again. The caption arrays list the items each control shows.
 */
#include "EntryOptions.h"

#include <climits>

namespace panel {

const wchar_t* const kPriorityItems[6] = {L"Idle", L"Below Normal", L"Normal", L"Above Normal", L"High",
                                          L"Realtime"};
const wchar_t* const kWindowStateItems[3] = {L"Normal", L"Minimized", L"Maximized"};
const wchar_t* const kWeekdaysItems[2] = {L"Every Day", L"Selected Days"};
const wchar_t* const kDayCaptions[7] = {L"Monday", L"Tuesday", L"Wednesday", L"Thursday",
                                        L"Friday", L"Saturday", L"Sunday"};
const wchar_t* const kLoadItems[10] = {L"Disabled", L"10%", L"20%", L"30%", L"40%",
                                       L"50%", L"60%", L"70%", L"80%", L"90%"};

namespace {

// Priority bits in the order that decides which one is shown, with their items.
struct PriorityBit {
    int32_t bit;
    int item;
};
// The first bit found wins, so IDLE together with HIGH shows Idle. Normal has no bit: no match
// means Normal, and Normal maps back to 0.
constexpr PriorityBit kPriorityOrder[] = {
    {LAUNCH_PRIORITY_IDLE, PRIORITY_IDLE},
    {LAUNCH_PRIORITY_BELOW_NORMAL, PRIORITY_BELOW_NORMAL},
    {LAUNCH_PRIORITY_ABOVE_NORMAL, PRIORITY_ABOVE_NORMAL},
    {LAUNCH_PRIORITY_HIGH, PRIORITY_HIGH},
    {LAUNCH_PRIORITY_REALTIME, PRIORITY_REALTIME},
};

}  // namespace

std::optional<int32_t> ParseSeconds(const std::wstring& text)
{
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + (c - L'0');
        // The check runs after each digit, so the value stays far from int64 overflow. It also
        // keeps seconds times 1000 within int32: "2147483" is accepted and "2147484" is refused.
        // Signs and blanks are refused as well.
        if (value * 1000 > INT32_MAX) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// Division truncates towards zero: 1500 gives "1" and -1 gives "0".
std::wstring SecondsText(int32_t ms) { return std::to_wstring(ms / 1000); }

int LoadItemFor(int32_t limit, int current)
{
    const int32_t item = limit / 10;   // towards zero: -5 gives 0, -15 gives -1
    if (item < 0) return -1;
    // A limit of 35 gives item 3; an item at or past kLoadItemCount keeps current.
    return item < kLoadItemCount ? item : current;
}

int32_t LoadLimitOf(int item) { return item * 10; }

int PriorityItemFromBits(int32_t launchOptions)
{
    for (const auto& p : kPriorityOrder)
        if (launchOptions & p.bit) return p.item;
    return PRIORITY_NORMAL;
}

int32_t PriorityBitsOf(int item)
{
    for (const auto& p : kPriorityOrder)
        if (p.item == item) return p.bit;
    return 0;
}

int WindowStateItemFromBits(int32_t launchOptions)
{
    // Minimized is tested first, so an entry with both bits shows Minimized.
    if (launchOptions & LAUNCH_MINIMIZED) return WINDOW_MINIMIZED;
    if (launchOptions & LAUNCH_MAXIMIZED) return WINDOW_MAXIMIZED;
    return WINDOW_NORMAL;
}

int32_t WindowStateBitsOf(int item)
{
    if (item == WINDOW_MINIMIZED) return LAUNCH_MINIMIZED;
    if (item == WINDOW_MAXIMIZED) return LAUNCH_MAXIMIZED;
    return 0;
}

// Every day other than DAY_SUNDAY maps to LAUNCH_MONDAY shifted left by the day's index.
int32_t DayBitOf(int day) { return day == DAY_SUNDAY ? LAUNCH_SUNDAY : LAUNCH_MONDAY << day; }

EditorState ShowEntry(const AutoRunOptions& entry)
{
    EditorState s;
    s.postDelayText = SecondsText(entry.PostDelayMS);
    // Only -1 is "off": 0 and every other value is a time after which the
    // entry starts at once, and must not be turned into -1 by a later change.
    s.maxDelayChecked = entry.MaxTimeAfterLogonMS != -1;
    s.maxDelayText = s.maxDelayChecked ? SecondsText(entry.MaxTimeAfterLogonMS) : L"-";
    s.priorityItem = PriorityItemFromBits(entry.LaunchOptions);
    s.windowStateItem = WindowStateItemFromBits(entry.LaunchOptions);
    // Every bit of LAUNCH_EVERY_DAY must be set; otherwise the day boxes are filled one by one
    // from their own bits.
    if ((entry.LaunchOptions & LAUNCH_EVERY_DAY) == LAUNCH_EVERY_DAY) {
        s.weekdaysItem = WEEKDAYS_EVERY_DAY;
    } else {
        s.weekdaysItem = WEEKDAYS_SELECTED;
        for (int d = 0; d < 7; ++d) s.days[d] = (entry.LaunchOptions & DayBitOf(d)) != 0;
    }
    s.checkRunning = (entry.LaunchOptions & LAUNCH_CHECK_RUNNING_INSTANCES) != 0;
    s.keepControlled = (entry.LaunchOptions & LAUNCH_KEEP_CONTROLLED) != 0;
    s.onlyIfNetwork = (entry.LaunchOptions & LAUNCH_ONLY_IF_NETWORK) != 0;
    s.cpuItem = LoadItemFor(entry.LowCPU, 0);
    s.ioItem = LoadItemFor(entry.LowIO, 0);
    return s;
}

EditorState ShowDefaults(int32_t postDelayMS, int32_t lowCPU, int32_t lowIO)
{
    EditorState s;
    s.postDelayText = SecondsText(postDelayMS);
    s.maxDelayChecked = false;
    // The max delay starts switched off, with "99" filled in as the value offered once it is
    // checked.
    s.maxDelayText = L"99";
    s.cpuItem = LoadItemFor(lowCPU, 0);
    s.ioItem = LoadItemFor(lowIO, 0);
    return s;
}

int32_t BuildLaunchOptions(const EditorState& state)
{
    int32_t bits = PriorityBitsOf(state.priorityItem) | WindowStateBitsOf(state.windowStateItem);
    if (state.weekdaysItem == WEEKDAYS_EVERY_DAY) {
        bits |= LAUNCH_EVERY_DAY;
    } else {
        for (int d = 0; d < 7; ++d)
            if (state.days[d]) bits |= DayBitOf(d);
    }
    if (state.checkRunning) bits |= LAUNCH_CHECK_RUNNING_INSTANCES;
    if (state.keepControlled) bits |= LAUNCH_KEEP_CONTROLLED;
    if (state.onlyIfNetwork) bits |= LAUNCH_ONLY_IF_NETWORK;
    return bits;
}

AutoRunOptions NumbersToSend(const EditorState& state, const AutoRunOptions& stored)
{
    AutoRunOptions n;
    n.PreDelayMS = 0;
    // Text that does not parse becomes 2 seconds, sent as 2000 ms.
    n.PostDelayMS = ParseSeconds(state.postDelayText).value_or(2) * 1000;
    if (!state.maxDelayChecked) {
        n.MaxTimeAfterLogonMS = -1;
    } else {
        const auto seconds = ParseSeconds(state.maxDelayText);
        // Unparsable text, such as the "-" shown while the box was off, keeps the stored value.
        n.MaxTimeAfterLogonMS = seconds ? *seconds * 1000 : stored.MaxTimeAfterLogonMS;
    }
    // An item below 0 means nothing is selected, so the stored limit is sent back unchanged.
    n.LowCPU = state.cpuItem < 0 ? stored.LowCPU : LoadLimitOf(state.cpuItem);
    n.LowIO = state.ioItem < 0 ? stored.LowIO : LoadLimitOf(state.ioItem);
    // LAUNCH_INACTIVE has no control of its own, so it is copied from the stored entry rather than
    // being cleared.
    n.LaunchOptions = BuildLaunchOptions(state) | (stored.LaunchOptions & LAUNCH_INACTIVE);
    return n;
}

int32_t StepPostDelay(const std::wstring& text, bool up)
{
    // Unparsable text counts as 0. The result is clamped to the range 0 to kPostDelayStepMax, so
    // stepping "0" down gives 0.
    int32_t seconds = ParseSeconds(text).value_or(0);
    seconds += up ? 1 : -1;
    if (seconds < 0) return 0;
    if (seconds > kPostDelayStepMax) return kPostDelayStepMax;
    return seconds;
}

}  // namespace panel
