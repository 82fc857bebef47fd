#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <cwchar>
#include <thread>

#include "Unique.h"
#include "WMIDiskPerfPoller.h"

TEST(DiskPoller, MeanOfTheLastFourSamples)
{
    WMIDiskPerfPoller poller(true);
    const struct {
        int32_t sample;
        int32_t load;
    } steps[] = {{10, 2}, {20, 7}, {30, 15}, {40, 25}, {50, 35}, {0, 30}};
    for (const auto& s : steps) {
        poller.AddSample(s.sample);
        EXPECT_EQ(s.load, poller.DiskLoad.load()) << s.sample;
    }
}

// Wine's WMI has the class but no disk instances: the real query gives no
// value and the running poller leaves the load as it was.
TEST(DiskPoller, NoDiskInstancesLeaveTheLoadUnchanged)
{
    EXPECT_EQ(-1, QueryMaxPercentDiskTime());

    WMIDiskPerfPoller poller(true);
    poller.AddSample(40);
    poller.Start();
    Sleep(450);
    EXPECT_EQ(10, poller.DiskLoad.load());
    poller.Terminate();
    EXPECT_TRUE(poller.WaitFor(5000));
}

namespace {
std::atomic<int> g_queries{0};
int32_t SixtyPercent()
{
    ++g_queries;
    return 60;
}
}  // namespace

TEST(DiskPoller, QueriesOnlyWhileEnabled)
{
    {
        WMIDiskPerfPoller poller(true, &SixtyPercent);
        poller.Enabled = false;
        poller.Start();
        Sleep(350);
        EXPECT_EQ(0, g_queries.load());
        EXPECT_EQ(0, poller.DiskLoad.load());
        poller.Enabled = true;
        for (int i = 0; i < 100 && poller.DiskLoad.load() == 0; ++i) Sleep(20);
        EXPECT_EQ(15, poller.DiskLoad.load());   // one sample of 60 over four slots
    }
}

// Switched off, the poller waits without turning; a stop must still end it.
TEST(DiskPoller, SwitchedOffPollerEndsWhenStopped)
{
    WMIDiskPerfPoller poller(true);
    poller.Enabled = false;
    poller.Start();
    Sleep(150);
    poller.Terminate();
    EXPECT_TRUE(poller.WaitFor(5000));
}

namespace {
// Each pass of the poller takes the next answer; the load it saw on entry is
// kept, so the test can tell what a failed pass left behind.
enum : int32_t { kThrow = -2 };
const int32_t kAnswers[] = {-1, kThrow, -1, 60, 20};
std::atomic<size_t> g_pass{0};
int32_t g_loadSeen[5] = {};
WMIDiskPerfPoller* g_poller = nullptr;

int32_t ScriptedQuery()
{
    const size_t pass = g_pass;
    if (pass >= 5) return -1;
    g_loadSeen[pass] = g_poller->DiskLoad;
    ++g_pass;
    if (kAnswers[pass] == kThrow) throw 1;
    return kAnswers[pass];
}
}  // namespace

// WMI that cannot be reached at first (not yet running at boot, say) and
// answers later: failed passes leave ring and load alone, the next pass asks
// again, and the later answers count as if nothing had failed.
TEST(DiskPoller, FailedConnectionIsTriedAgainNextPass)
{
    {
        WMIDiskPerfPoller poller(true, &ScriptedQuery);
        g_poller = &poller;
        poller.AddSample(40);
        poller.Start();
        for (int i = 0; i < 200 && g_pass < 5; ++i) Sleep(20);
        ASSERT_EQ(5u, g_pass.load());
        poller.Terminate();
        ASSERT_TRUE(poller.WaitFor(5000));
        const int32_t seen[] = {10, 10, 10, 10, 25};   // 60 after 40: 100/4; then 20: 120/4
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i], g_loadSeen[i]) << "pass " << i;
        EXPECT_EQ(30, poller.DiskLoad.load());
    }
}

namespace {
const wchar_t kLocatorServer[] =
    L"Software\\Classes\\CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";

// Points the WMI locator's class registration at another library for the
// life of the object, and puts the registered one back.
class LocatorRegistration {
public:
    LocatorRegistration()
    {
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLocatorServer, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key_.put());
        DWORD bytes = sizeof(saved_);
        DWORD type = 0;
        ok_ = RegQueryValueExW(key_.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(saved_), &bytes) ==
              ERROR_SUCCESS;
        savedType_ = type;
        savedBytes_ = bytes;
    }
    ~LocatorRegistration() { Restore(); }
    bool Redirect(const wchar_t* library)
    {
        return ok_ && RegSetValueExW(key_.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(library),
                                     static_cast<DWORD>((wcslen(library) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    void Restore()
    {
        if (ok_) RegSetValueExW(key_.get(), nullptr, 0, savedType_, reinterpret_cast<const BYTE*>(saved_), savedBytes_);
    }

private:
    cl::UniqueKey key_;
    wchar_t saved_[MAX_PATH] = {};
    DWORD savedType_ = REG_SZ;
    DWORD savedBytes_ = 0;
    bool ok_ = false;
};

// Whether the calling thread holds a multithreaded COM initialisation (an
// apartment-threaded one cannot be added to it).
bool InMultithreadedApartment()
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == RPC_E_CHANGED_MODE;
}
}  // namespace

// The real query, with the WMI locator unreachable for the first call (its
// class registered to a library that does not exist). COM stays initialised
// after the failure, and the next query does not initialise it again: one
// release leaves the thread without COM.
TEST(DiskPoller, FailedConnectionKeepsTheOneComInitialisation)
{
    LocatorRegistration registration;
    ASSERT_TRUE(registration.Redirect(L"C:\\windows\\system32\\wbem\\lumvik-no-such-wmi.dll"));
    std::thread poller([&] {
        EXPECT_EQ(-1, QueryMaxPercentDiskTime());
        EXPECT_TRUE(InMultithreadedApartment());
        registration.Restore();
        EXPECT_EQ(-1, QueryMaxPercentDiskTime());   // reached WMI: no disk instances here
        CoUninitialize();
        EXPECT_FALSE(InMultithreadedApartment());
    });
    poller.join();
}
