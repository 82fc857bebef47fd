// The option editor's mapping between its controls and an entry's numbers,
// in both directions, as tables.
#include <gtest/gtest.h>

#include "EntryOptions.h"

using namespace panel;

namespace {

// Builds an entry's stored numbers, with a nonzero pre-delay so the tests show it is not sent
// back. The default arguments match a fresh entry: no max delay and both limits 0.
AutoRunOptions Stored(int32_t launchOptions, int32_t maxTime = -1, int32_t lowCpu = 0, int32_t lowIo = 0,
                      int32_t postDelay = 0)
{
    AutoRunOptions n;
    n.PreDelayMS = 5000;   // never shown, always sent as 0
    n.PostDelayMS = postDelay;
    n.MaxTimeAfterLogonMS = maxTime;
    n.LowCPU = lowCpu;
    n.LowIO = lowIo;
    n.LaunchOptions = launchOptions;
    return n;
}

// ---- stored bits -> controls -> bits sent ----------------------------------

struct BitsCase {
    const char* name;
    int32_t stored;
    // The items the editor is expected to select in its priority, window-state and weekday lists
    // for the stored bits.
    int priority;
    int windowState;
    int weekdays;
    std::array<bool, 7> days;   // Monday .. Sunday
    bool running, keep, network;
    int32_t sent;               // what the next change sends
};

const std::array<bool, 7> kNoDays{};

// The day bits run from 0x4 for Sunday to 0x100 for Saturday, and
// 0x4+0x8+0x10+0x20+0x40+0x80+0x100 = 0x1FC, so most cases set 0x1FC to stay on Every Day. When
// two priority bits or two window bits are stored, one item is shown and only its bit is sent. Six
// days, or no day at all, show Selected. Bits above the known ones are not sent back.
const BitsCase kBitsCases[] = {
    {"Default", LAUNCH_DEFAULT, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays, false, true, false,
     LAUNCH_DEFAULT},
    {"Idle", 0x1FC | 0x800, PRIORITY_IDLE, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays, false, false, false,
     0x1FC | 0x800},
    {"BelowNormal", 0x1FC | 0x1000, PRIORITY_BELOW_NORMAL, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays, false, false,
     false, 0x1FC | 0x1000},
    {"AboveNormal", 0x1FC | 0x2000, PRIORITY_ABOVE_NORMAL, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays, false, false,
     false, 0x1FC | 0x2000},
    {"High", 0x1FC | 0x4000, PRIORITY_HIGH, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays, false, false, false,
     0x1FC | 0x4000},
    {"Realtime", 0x1FC | 0x8000, PRIORITY_REALTIME, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays, false, false, false,
     0x1FC | 0x8000},
    {"BelowNormalAndHighSendsBelowNormal", 0x1FC | 0x1000 | 0x4000, PRIORITY_BELOW_NORMAL, WINDOW_NORMAL,
     WEEKDAYS_EVERY_DAY, kNoDays, false, false, false, 0x1FC | 0x1000},
    {"IdleWinsOverRealtime", 0x1FC | 0x800 | 0x8000, PRIORITY_IDLE, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays,
     false, false, false, 0x1FC | 0x800},
    {"Minimized", 0x1FC | 0x200, PRIORITY_NORMAL, WINDOW_MINIMIZED, WEEKDAYS_EVERY_DAY, kNoDays, false, false,
     false, 0x1FC | 0x200},
    {"Maximized", 0x1FC | 0x400, PRIORITY_NORMAL, WINDOW_MAXIMIZED, WEEKDAYS_EVERY_DAY, kNoDays, false, false,
     false, 0x1FC | 0x400},
    {"MinimizedWinsOverMaximized", 0x1FC | 0x600, PRIORITY_NORMAL, WINDOW_MINIMIZED, WEEKDAYS_EVERY_DAY, kNoDays,
     false, false, false, 0x1FC | 0x200},
    {"Sunday", 0x4, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {false, false, false, false, false, false, true}, false, false, false, 0x4},
    {"Monday", 0x8, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {true, false, false, false, false, false, false}, false, false, false, 0x8},
    {"Tuesday", 0x10, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {false, true, false, false, false, false, false}, false, false, false, 0x10},
    {"Wednesday", 0x20, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {false, false, true, false, false, false, false}, false, false, false, 0x20},
    {"Thursday", 0x40, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {false, false, false, true, false, false, false}, false, false, false, 0x40},
    {"Friday", 0x80, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {false, false, false, false, true, false, false}, false, false, false, 0x80},
    {"Saturday", 0x100, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {false, false, false, false, false, true, false}, false, false, false, 0x100},
    {"SixDaysAreSelectedDays", 0x1FC & ~0x4, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED,
     {true, true, true, true, true, true, false}, false, false, false, 0x1FC & ~0x4},
    {"NoDay", 0, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_SELECTED, kNoDays, false, false, false, 0},
    {"ThreeFlags", 0x1FC | 0x1 | 0x2 | 0x20000, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays, true,
     true, true, 0x1FC | 0x1 | 0x2 | 0x20000},
    {"InactiveKept", LAUNCH_DEFAULT | LAUNCH_INACTIVE, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays,
     false, true, false, LAUNCH_DEFAULT | LAUNCH_INACTIVE},
    {"InactiveKeptWithSelectedDays", 0x8 | 0x4000 | LAUNCH_INACTIVE, PRIORITY_HIGH, WINDOW_NORMAL,
     WEEKDAYS_SELECTED, {true, false, false, false, false, false, false}, false, false, false,
     0x8 | 0x4000 | LAUNCH_INACTIVE},
    {"UnusedHighBitsDropped", LAUNCH_DEFAULT | 0x40000, PRIORITY_NORMAL, WINDOW_NORMAL, WEEKDAYS_EVERY_DAY, kNoDays,
     false, true, false, LAUNCH_DEFAULT},
};

class LaunchBits : public testing::TestWithParam<BitsCase> {};

TEST_P(LaunchBits, ShownAndSentBack)
{
    const BitsCase& c = GetParam();
    const EditorState s = ShowEntry(Stored(c.stored));
    EXPECT_EQ(s.priorityItem, c.priority);
    EXPECT_EQ(s.windowStateItem, c.windowState);
    EXPECT_EQ(s.weekdaysItem, c.weekdays);
    EXPECT_EQ(s.days, c.days);
    EXPECT_EQ(s.checkRunning, c.running);
    EXPECT_EQ(s.keepControlled, c.keep);
    EXPECT_EQ(s.onlyIfNetwork, c.network);
    // BuildLaunchOptions works from the controls alone and so lacks LAUNCH_INACTIVE. NumbersToSend
    // carries that bit over from the stored options.
    EXPECT_EQ(BuildLaunchOptions(s), c.sent & ~LAUNCH_INACTIVE);
    EXPECT_EQ(NumbersToSend(s, Stored(c.stored)).LaunchOptions, c.sent);
}

// Each case's name becomes its test name, so the names must stay unique and use only letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Editor, LaunchBits, testing::ValuesIn(kBitsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- each control on its own -> bits sent ------------------------------------

TEST(EditorControls, EveryItemSendsItsBits)
{
    // Per priority item, in list order, the bit it adds to the seven day bits. The item at index 2
    // adds none and is the normal priority, matching the Default case.
    const int32_t priority[] = {0x800, 0x1000, 0, 0x2000, 0x4000, 0x8000};
    // Window-state item 0 adds no bit, item 1 adds the minimized bit and item 2 the maximized one.
    const int32_t window[] = {0, 0x200, 0x400};
    for (int item = 0; item < 6; ++item) {
        EditorState s;
        s.priorityItem = item;
        EXPECT_EQ(BuildLaunchOptions(s), 0x1FC | priority[item]) << kPriorityItems[item];
        // Feeding the built bits back through ShowEntry must select the same item again.
        s = ShowEntry(Stored(BuildLaunchOptions(s)));
        EXPECT_EQ(s.priorityItem, item) << kPriorityItems[item];
    }
    for (int item = 0; item < 3; ++item) {
        EditorState s;
        s.windowStateItem = item;
        EXPECT_EQ(BuildLaunchOptions(s), 0x1FC | window[item]) << kWindowStateItems[item];
    }
    // "Every Day" sends all seven bits whatever the day boxes hold.
    EditorState s;
    s.days = {true, false, false, false, false, false, false};
    EXPECT_EQ(BuildLaunchOptions(s), 0x1FC);
    s.weekdaysItem = WEEKDAYS_SELECTED;
    // With Selected, Monday alone sends 0x8, adding Sunday gives 0xC, and all seven boxes give
    // 0x1FC, the same as Every Day.
    EXPECT_EQ(BuildLaunchOptions(s), 0x8);
    s.days[DAY_SUNDAY] = true;
    EXPECT_EQ(BuildLaunchOptions(s), 0xC);
    s.days.fill(true);
    EXPECT_EQ(BuildLaunchOptions(s), 0x1FC);
}

// ---- numbers ----------------------------------------------------------------

struct NumbersCase {
    const char* name;
    AutoRunOptions stored;
    std::wstring postText;
    bool maxChecked;
    std::wstring maxText;
    int cpuItem, ioItem;
    AutoRunOptions sentUnchanged;   // what an unrelated change sends back
};

// The numbers expected to be sent: the pre-delay is always 0, and the launch bits are
// LAUNCH_DEFAULT because every numbers case stores LAUNCH_DEFAULT.
AutoRunOptions Numbers(int32_t post, int32_t max, int32_t cpu, int32_t io)
{
    AutoRunOptions n;
    n.PreDelayMS = 0;
    n.PostDelayMS = post;
    n.MaxTimeAfterLogonMS = max;
    n.LowCPU = cpu;
    n.LowIO = io;
    n.LaunchOptions = LAUNCH_DEFAULT;
    return n;
}

// Times are shown in whole seconds, rounded down, and limits as the item limit/10. In RoundedDown,
// 2500 ms shows "2" and sends 2000, 1999 shows "1" and sends 1000, and 35 and 99 select items 3
// and 9, which send 30 and 90. Limits of 100 or more, and small negatives such as -5, show item 0
// and send 0.
const NumbersCase kNumbersCases[] = {
    {"Fresh", Stored(LAUNCH_DEFAULT, -1, 0, 0, 0), L"0", false, L"-", 0, 0, Numbers(0, -1, 0, 0)},
    {"WholeSeconds", Stored(LAUNCH_DEFAULT, 120000, 10, 90, 2000), L"2", true, L"120", 1, 9,
     Numbers(2000, 120000, 10, 90)},
    {"RoundedDown", Stored(LAUNCH_DEFAULT, 1999, 35, 99, 2500), L"2", true, L"1", 3, 9,
     Numbers(2000, 1000, 30, 90)},
    {"MaxDelayZeroIsOnAndStaysZero", Stored(LAUNCH_DEFAULT, 0, 0, 0, 0), L"0", true, L"0", 0, 0,
     Numbers(0, 0, 0, 0)},
    {"MaxDelayBelowASecondStaysOn", Stored(LAUNCH_DEFAULT, 500, 0, 0, 0), L"0", true, L"0", 0, 0,
     Numbers(0, 0, 0, 0)},
    // A negative time other than -1 shows as text that is no number, so the
    // stored value goes back unchanged.
    {"NegativeMaxDelayKept", Stored(LAUNCH_DEFAULT, -5000, 0, 0, 0), L"0", true, L"-5", 0, 0,
     Numbers(0, -5000, 0, 0)},
    {"LimitsOf100AndMoreShowDisabled", Stored(LAUNCH_DEFAULT, -1, 100, 250, 0), L"0", false, L"-", 0, 0,
     Numbers(0, -1, 0, 0)},
    {"SmallNegativeLimitShowsDisabled", Stored(LAUNCH_DEFAULT, -1, -5, 0, 0), L"0", false, L"-", 0, 0,
     Numbers(0, -1, 0, 0)},
    // A quotient below 0 selects no item; the stored limit goes back.
    {"NegativeLimitNoItemKept", Stored(LAUNCH_DEFAULT, -1, -15, -20, 0), L"0", false, L"-", -1, -1,
     Numbers(0, -1, -15, -20)},
};

class OptionNumbers : public testing::TestWithParam<NumbersCase> {};

TEST_P(OptionNumbers, ShownAndSentBack)
{
    const NumbersCase& c = GetParam();
    const EditorState s = ShowEntry(c.stored);
    EXPECT_EQ(s.postDelayText, c.postText);
    EXPECT_EQ(s.maxDelayChecked, c.maxChecked);
    EXPECT_EQ(s.maxDelayText, c.maxText);
    EXPECT_EQ(s.cpuItem, c.cpuItem);
    EXPECT_EQ(s.ioItem, c.ioItem);
    // Sending what ShowEntry produced, without any edit, must give back these numbers.
    EXPECT_EQ(NumbersToSend(s, c.stored), c.sentUnchanged);
}

INSTANTIATE_TEST_SUITE_P(Editor, OptionNumbers, testing::ValuesIn(kNumbersCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorLoads, ItemsForStoredLimits)
{
    // The item is limit/10 with truncation toward zero, so 99 gives 9, -9 gives 0 and -10 gives
    // -1, which selects no item. A limit of 100 or more keeps the current item: 100 with current 0
    // gives 0, and with current 4 gives 4.
    struct { int32_t limit; int current; int item; } cases[] = {
        {0, 0, 0}, {10, 0, 1}, {90, 0, 9}, {99, 0, 9}, {35, 0, 3}, {100, 0, 0}, {100, 4, 4},
        {-9, 7, 0}, {-10, 7, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadItemFor(c.limit, c.current), c.item) << c.limit;
    // Each item's limit is ten times its index.
    for (int item = 0; item < kLoadItemCount; ++item) EXPECT_EQ(LoadLimitOf(item), item * 10);
}

// ---- what the user types -------------------------------------------------------

TEST(EditorEdits, NumberOrNothing)
{
    // Only plain digits are accepted, and leading zeros are fine. Empty text, signs, blanks and
    // letters give nothing. 2147483 s is 2147483000 ms, which fits in int32_t, while 2147484 s
    // would be 2147484000 ms, past its maximum of 2147483647, so it is refused like the
    // twenty-digit text.
    struct { std::wstring text; std::optional<int32_t> seconds; } cases[] = {
        {L"0", 0}, {L"7", 7}, {L"999", 999}, {L"007", 7}, {L"2147483", 2147483},
        {L"", std::nullopt}, {L"-", std::nullopt}, {L"-1", std::nullopt}, {L"12a", std::nullopt},
        {L"1 2", std::nullopt}, {L" 5", std::nullopt}, {L"+5", std::nullopt}, {L"2147484", std::nullopt},
        {L"99999999999999999999", std::nullopt}, {L"\x0663", std::nullopt},
    };
    // PrintToString puts the wide text into the failure message.
    for (const auto& c : cases) EXPECT_EQ(ParseSeconds(c.text), c.seconds) << testing::PrintToString(c.text);
}

TEST(EditorEdits, WhatIsSentForTypedText)
{
    const AutoRunOptions stored = Stored(LAUNCH_DEFAULT, 30000, 0, 0, 4000);
    // Starts from what the editor shows for this entry, then overwrites the edits' text as if the
    // user had typed it.
    EditorState s = ShowEntry(stored);
    s.postDelayText = L"999";
    s.maxDelayText = L"45";
    // Typed text is not held to the up-down's limit of 600, so 999 s is sent as 999000 ms.
    EXPECT_EQ(NumbersToSend(s, stored).PostDelayMS, 999000);
    EXPECT_EQ(NumbersToSend(s, stored).MaxTimeAfterLogonMS, 45000);
    // An empty or partly numeric delay edit sends the 2 seconds of old.
    s.postDelayText = L"";
    EXPECT_EQ(NumbersToSend(s, stored).PostDelayMS, 2000);
    s.postDelayText = L"12x";
    EXPECT_EQ(NumbersToSend(s, stored).PostDelayMS, 2000);
    // "Max. Delay" checked without a number keeps what the entry has.
    s.maxDelayText = L"";
    // The 30000 ms stored in the entry goes back unchanged.
    EXPECT_EQ(NumbersToSend(s, stored).MaxTimeAfterLogonMS, 30000);
    s.maxDelayText = L"4x";
    EXPECT_EQ(NumbersToSend(s, stored).MaxTimeAfterLogonMS, 30000);
    // Unchecked is -1, whatever the edit shows.
    s.maxDelayChecked = false;
    s.maxDelayText = L"45";
    // Unchecked always sends -1, even when the edit holds a valid number.
    EXPECT_EQ(NumbersToSend(s, stored).MaxTimeAfterLogonMS, -1);
    EXPECT_EQ(NumbersToSend(s, stored).PreDelayMS, 0);
}

TEST(EditorEdits, UpDownStepsWithin0To600)
{
    // Text that is not a number counts as 0. The value is stepped by one and then clamped to
    // 0..600, so "999" down gives 998, which clamps to 600, and "" up gives 1.
    struct { std::wstring text; bool up; int32_t result; } cases[] = {
        {L"5", true, 6}, {L"5", false, 4}, {L"600", true, 600}, {L"599", true, 600}, {L"0", false, 0},
        {L"999", true, 600}, {L"999", false, 600}, {L"", true, 1}, {L"", false, 0}, {L"x", true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepPostDelay(c.text, c.up), c.result) << testing::PrintToString(c.text) << c.up;
}

TEST(EditorDefaults, InactiveEditorShowsTheDefaults)
{
    // 2000 ms shows as "2", and the limits 30 and 35 both select item 3 by division by ten.
    const EditorState s = ShowDefaults(2000, 30, 35);
    EXPECT_EQ(s.postDelayText, L"2");
    EXPECT_FALSE(s.maxDelayChecked);
    EXPECT_EQ(s.maxDelayText, L"99");
    EXPECT_EQ(s.priorityItem, PRIORITY_NORMAL);
    EXPECT_EQ(s.windowStateItem, WINDOW_NORMAL);
    EXPECT_EQ(s.weekdaysItem, WEEKDAYS_EVERY_DAY);
    EXPECT_EQ(s.cpuItem, 3);
    EXPECT_EQ(s.ioItem, 3);
    // All three boxes stay clear here, unlike a stored LAUNCH_DEFAULT, which shows keepControlled
    // checked.
    EXPECT_FALSE(s.checkRunning || s.keepControlled || s.onlyIfNetwork);
}

}  // namespace
