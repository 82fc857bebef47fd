#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "SetupFixtures.h"
#include "TestSupport.h"

using namespace setuptest;

namespace {

const wchar_t kWindowHelper[] = L"lumvik_setup_fixture_window.exe";
const wchar_t kIdleHelper[] = L"lumvik_setup_fixture_idle.exe";

// Each case owns a folder with copies of the helpers under the names the
// plug-in looks for; its processes end before the folder goes.
class PanelExit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plugin_);
        ASSERT_FALSE(PanelMutexExists()) << "a panel of another test is still running";
        dir_ = testsupport::MakeTempDir(L"lumvik-setup-");
        panelProgram_ = CopyHelperAs(kWindowHelper, dir_ + L"\\panel", L"lumvikui.exe");
        ASSERT_FALSE(panelProgram_.empty());
    }

    void TearDown() override
    {
        windows_.clear();
        processes_.clear();
        testsupport::RemoveTree(dir_);
    }

    FixtureWindow& Panel(const wchar_t* mode, const wchar_t* title = L"Fixture Zelvan Lumvik")
    {
        return Add(panelProgram_, mode, title, true);
    }

    FixtureWindow& OtherProgram(const wchar_t* mode, const wchar_t* title)
    {
        return Add(HelperPath(kWindowHelper), mode, title, false);
    }

    std::int32_t RunExit(DWORD* elapsedMs)
    {
        DWORD start = GetTickCount();
        std::int32_t result = plugin_.Call("ZelvanLumvikExit");
        *elapsedMs = GetTickCount() - start;
        return result;
    }

    Plugin plugin_;
    std::wstring dir_;
    std::wstring panelProgram_;
    std::vector<std::unique_ptr<FixtureWindow>> windows_;
    std::vector<ChildProcess> processes_;

private:
    FixtureWindow& Add(const std::wstring& program, const wchar_t* mode, const wchar_t* title, bool panel)
    {
        windows_.push_back(std::make_unique<FixtureWindow>(program, mode, title, panel));
        EXPECT_TRUE(windows_.back()->Ready()) << "no window titled " << testing::PrintToString(std::wstring(title));
        return *windows_.back();
    }
};

TEST_F(PanelExit, NothingRunningEndsAfterTheSettleTimesAndTerminatesOnlyTheVersionCheckTool)
{
    struct Helper {
        const wchar_t* folder;
        const wchar_t* name;
        bool terminated;
    };
    const Helper helpers[] = {
        {L"a", L"lumvikprobe.exe", true},
        {L"b", L"LUMVIKPROBE.EXE", true},
        {L"c", L"LumVikProbe.Exe", true},
        {L"d", L"lumvikprobe2.exe", false},
        {L"e", L"mylumvikprobe.exe", false},
    };
    for (const Helper& h : helpers) {
        std::wstring path = CopyHelperAs(kIdleHelper, dir_ + L"\\" + h.folder, h.name);
        processes_.emplace_back(L"\"" + path + L"\"");
        ASSERT_TRUE(processes_.back().Running());
    }

    DWORD elapsed = 0;
    EXPECT_EQ(0, RunExit(&elapsed));
    // One probe, 100 ms, then twice 1 s: the restart check needs the full pause.
    EXPECT_GE(elapsed, 2000u);

    for (size_t i = 0; i < std::size(helpers); ++i) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(helpers[i].name)));
        EXPECT_EQ(helpers[i].terminated, processes_[i].WaitForExit(helpers[i].terminated ? 5000 : 0));
    }
}

// Front to back: another program that never answers, the panel that destroys
// its window while handling the request, another program that answers. The
// request must still reach the window behind the panel.
TEST_F(PanelExit, PanelThatClosesOnRequestYieldsZeroAndEveryProductWindowIsAsked)
{
    FixtureWindow& behind = OtherProgram(L"ignore", L"Zelvan Lumvik Readme - Viewer");
    FixtureWindow& capitals = OtherProgram(L"ignore", L"ZELVAN LUMVIK");
    FixtureWindow& panel = Panel(L"close");
    FixtureWindow& hung = OtherProgram(L"hang", L"Notes on Zelvan Lumvik");
    ASSERT_TRUE(behind.Ready() && capitals.Ready() && panel.Ready() && hung.Ready());
    SetWindowPos(behind.Window(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(hung.Window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_LT(ZOrderIndex(hung.Window()), ZOrderIndex(panel.Window()));
    ASSERT_LT(ZOrderIndex(panel.Window()), ZOrderIndex(behind.Window()));

    DWORD elapsed = 0;
    EXPECT_EQ(0, RunExit(&elapsed));

    EXPECT_TRUE(panel.ReceivedRequest());
    EXPECT_TRUE(panel.Process().WaitForExit(0));
    EXPECT_TRUE(behind.ReceivedRequest());
    EXPECT_TRUE(hung.ReceivedRequest());
    EXPECT_FALSE(capitals.ReceivedRequest());
    for (FixtureWindow* other : {&behind, &capitals, &hung}) EXPECT_TRUE(other->Process().Running());
    EXPECT_FALSE(PanelMutexExists());
}

TEST_F(PanelExit, PanelStartedAgainDuringThePauseYieldsFour)
{
    FixtureWindow& first = Panel(L"close");
    ASSERT_TRUE(first.Ready());
    // Comes up about 1 s after the first one ended: after the wait saw the
    // mutex vanish, before the final probe 2 s later.
    std::unique_ptr<FixtureWindow> second;
    std::thread restarter([&] {
        if (!first.Process().WaitForExit(10000)) return;
        Sleep(1000);
        second = std::make_unique<FixtureWindow>(panelProgram_, L"ignore", L"Fixture Zelvan Lumvik", true);
    });

    DWORD elapsed = 0;
    std::int32_t result = RunExit(&elapsed);
    restarter.join();

    EXPECT_EQ(4, result);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->Ready());
    EXPECT_TRUE(second->Process().Running());   // only reported, never terminated
}

// Slow by nature: the plug-in waits 20 s for the panel before it terminates it.
TEST_F(PanelExit, PanelThatIgnoresRequestIsTerminatedAfterTheWaitYieldingTwo)
{
    FixtureWindow& other = OtherProgram(L"ignore", L"About Zelvan Lumvik");
    FixtureWindow& panel = Panel(L"ignore");
    ASSERT_TRUE(other.Ready() && panel.Ready());

    DWORD elapsed = 0;
    EXPECT_EQ(2, RunExit(&elapsed));
    EXPECT_GE(elapsed, 22000u);

    EXPECT_TRUE(panel.ReceivedRequest());
    EXPECT_TRUE(panel.Process().WaitForExit(5000));
    EXPECT_FALSE(PanelMutexExists());
    EXPECT_TRUE(other.ReceivedRequest());
    EXPECT_TRUE(other.Process().Running());
}

}  // namespace
