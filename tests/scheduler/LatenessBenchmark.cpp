// Times how late the scheduler makes the first start after a logon (not a
// test: run by hand in a throw-away prefix, tools/bench.sh). A running Worker
// goes idle; at a random moment of its idle turn a logon arrives whose list
// holds one machine-wide entry; the lateness is the time from the earliest
// moment the entry's delay allows to the moment the Worker asks for its
// process. Twenty tries for each delay.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

#include "AutoRunData.h"
#include "CaseMap.h"
#include "SchedulerSupport.h"
#include "Worker.h"

namespace {

std::atomic<long long> g_startedAt{0};

long long Counter()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

double Milliseconds(long long ticks)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return ticks * 1000.0 / f.QuadPart;
}

// Notes the moment of the start and creates nothing.
BOOL WINAPI NotingStarter(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                          LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION)
{
    long long none = 0;
    g_startedAt.compare_exchange_strong(none, Counter());
    return FALSE;
}

// Stores the one entry; false when a service loading the store would not
// put it in the user's start list (then no figure could mean anything).
bool StoreOneEntry(int32_t preDelayMS, const std::wstring& domain, const std::wstring& user)
{
    AutoRunData data(true);
    AutoRunData::_AUTORUN_ENTRY_T e;
    e.Location = LOCATION_MACHINE_RUN64;
    cl::CopyText(e.Key, L"LumvikLateness");
    cl::CopyText(e.Command, L"C:\\windows\\system32\\notepad.exe");
    // The Run key a scan finds it in: a stored entry without its origin is
    // damaged and never started.
    cl::CopyText(e.OriginalLocation, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    e.PreDelayMS = preDelayMS;
    data.AddManagedEntry(e, false);
    data.RenumberManaged(true);
    AutoRunData loaded(true);
    loaded.LoadManagedList();
    return loaded.GetStartListForUser(domain, user, false, true).size() == 1;
}

bool WaitForIdle(const Worker& worker)
{
    for (int i = 0; i < 500; ++i) {
        if (worker.GetState() == SS_IDLE) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

int wmain()
{
    // The logged-on user of session 1 is the account this program runs as.
    wchar_t user[256] = {}, domain[256] = {};
    DWORD userChars = 256, domainChars = 256;
    GetUserNameW(user, &userChars);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidBytes = sizeof sid;
    SID_NAME_USE use;
    LookupAccountNameW(nullptr, user, sid, &sidBytes, domain, &domainChars, &use);
    SchedulerSeams seams;
    seams.ProcessStarter = &NotingStarter;
    std::mt19937 random(17);

    std::printf("pre-delay ms; tries; lateness ms min / median / max; tries under 150 ms\n");
    for (const int32_t preDelay : {0, 250}) {
        if (!StoreOneEntry(preDelay, domain, user)) {
            std::printf("the stored entry is not in the user's start list\n");
            return 1;
        }
        Worker worker(true, nullptr, seams);
        // After the Worker has loaded the real session functions.
        schedtest::FakeSessions sessions({{1, domain, user}});
        worker.Start();
        if (!WaitForIdle(worker)) {
            std::printf("the Worker never went idle\n");
            return 1;
        }
        std::vector<double> lateness;
        for (int t = 0; t < 20; ++t) {
            // Somewhere in the idle turn of 500 ms, which began at an unknown moment.
            Sleep(std::uniform_int_distribution<int>(0, 600)(random));
            g_startedAt = 0;
            const long long logon = Counter();
            SendMessageW(worker.MessageWindowHandle(), WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 1);
            for (int i = 0; i < 300 && g_startedAt == 0; ++i) Sleep(5);
            if (g_startedAt == 0) {
                std::printf("no start within 1.5 s\n");
                return 1;
            }
            lateness.push_back(Milliseconds(g_startedAt - logon) - preDelay);
            WaitForIdle(worker);
        }
        std::sort(lateness.begin(), lateness.end());
        const auto under = std::count_if(lateness.begin(), lateness.end(), [](double v) { return v < 150; });
        std::printf("%5d; %zu; %7.1f / %7.1f / %7.1f; %lld of %zu\n", preDelay, lateness.size(), lateness.front(),
                    lateness[lateness.size() / 2], lateness.back(), static_cast<long long>(under), lateness.size());
    }
    return 0;
}
