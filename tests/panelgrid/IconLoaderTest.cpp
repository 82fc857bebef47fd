// The icon loader: one load per program however often it is asked for, no
// second try for a path without icon, and requests and the image list never
// wait for a shell call in progress.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <string>
#include <thread>

#include "IconLoader.h"
#include "Lock.h"

namespace {

std::atomic<int> g_loads{0};
std::atomic<bool> g_comReady{false};
HANDLE g_release = nullptr;   // a held "shell call" waits for it
HANDLE g_inCall = nullptr;

bool CountingSource(const std::wstring& path, HICON& icon)
{
    ++g_loads;
    // S_FALSE: the loader thread had COM initialised already.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_comReady = hr == S_FALSE;
    if (SUCCEEDED(hr)) CoUninitialize();
    if (g_release) {
        SetEvent(g_inCall);
        WaitForSingleObject(g_release, 10000);
    }
    if (path.find(L"NOICON") != std::wstring::npos) return false;
    return GetFileIcon(path, icon);
}

class IconLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_loads = 0;
        g_comReady = false;
        IconLoader::Source = &CountingSource;
        images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
    }
    void TearDown() override
    {
        IconLoader::Source = &GetFileIcon;
        ImageList_Destroy(images);
    }
    // Asks until the loader answers with an index (at most 5 s).
    static int32_t WaitForIcon(IconLoader& loader, const std::wstring& target)
    {
        for (int i = 0; i < 500; ++i) {
            const int32_t index = loader.RequestIcon(target);
            if (index >= 0) return index;
            Sleep(10);
        }
        return -1;
    }

    cl::CriticalSection imageLock;
    HIMAGELIST images = nullptr;
};

TEST_F(IconLoaderTest, EachProgramIsLoadedOnceHoweverOftenAndHoweverItIsNamed)
{
    IconLoader loader(false, imageLock, images);
    const std::wstring a = L"\"C:\\Tools\\alpha.exe\" /silent";
    const std::wstring aOther = L"C:\\TOOLS\\ALPHA.EXE";
    const std::wstring b = L"c:\\tools\\beta.txt";
    EXPECT_EQ(loader.RequestIcon(a), -1);
    for (int i = 0; i < 50; ++i) {
        loader.RequestIcon(a);
        loader.RequestIcon(aOther);
        loader.RequestIcon(b);
    }
    const int32_t indexA = WaitForIcon(loader, a);
    const int32_t indexB = WaitForIcon(loader, b);
    for (int i = 0; i < 20; ++i) loader.RequestIcon(b);
    Sleep(100);
    EXPECT_EQ(g_loads, 2);
    EXPECT_GE(indexA, 0);
    EXPECT_GE(indexB, 0);
    EXPECT_NE(indexA, indexB);
    EXPECT_EQ(loader.RequestIcon(aOther), indexA);
    EXPECT_EQ(ImageList_GetImageCount(images), 2);
    EXPECT_TRUE(g_comReady);
    EXPECT_TRUE(loader.m_bChanged.exchange(false));
}

TEST_F(IconLoaderTest, PathWithoutIconIsRecordedAndNotAskedForAgain)
{
    IconLoader loader(false, imageLock, images);
    const std::wstring target = L"C:\\NOICON\\thing.exe";
    loader.RequestIcon(target);
    for (int i = 0; i < 500 && g_loads == 0; ++i) Sleep(10);
    Sleep(100);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(loader.RequestIcon(target), -1);
    Sleep(100);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(ImageList_GetImageCount(images), 0);
}

TEST_F(IconLoaderTest, RequestsAndTheImageListAreFreeDuringAShellCall)
{
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_inCall = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        IconLoader loader(false, imageLock, images);
        loader.RequestIcon(L"C:\\slow\\one.exe");
        ASSERT_EQ(WaitForSingleObject(g_inCall, 5000), WAIT_OBJECT_0);
        // What a paint does while the loader is inside the shell: ask for
        // icons and draw from the image list. Done on another thread so that
        // a lock held by the loader shows as a time-out, not a hang.
        std::atomic<bool> done{false};
        std::thread painter([&] {
            for (int i = 0; i < 100; ++i) loader.RequestIcon(L"C:\\slow\\two.exe");
            Lock lock(imageLock);
            done = true;
        });
        for (int i = 0; i < 200 && !done; ++i) Sleep(10);
        EXPECT_TRUE(done);
        SetEvent(g_release);
        painter.join();
        g_release = nullptr;
    }   // the destructor stops and waits for the loader
    EXPECT_EQ(g_loads, 1);   // a loader stopped mid-burst ends after the call in progress
}

}  // namespace
