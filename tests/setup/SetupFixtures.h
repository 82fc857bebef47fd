#pragma once
// Fixtures of the installer plug-in's tests: the plug-in loaded by path, the
// helper programs started as child processes, and a stand-in service
// registered under the product's service name.
#include <windows.h>

#include <cstdint>
#include <string>

#include "Unique.h"

namespace setuptest {

// lumviksetup.dll from beside the test, its exports looked up by plain name.
class Plugin {
public:
    Plugin();
    explicit operator bool() const { return static_cast<bool>(module_); }
    // Calls an export; -1000 when the library has no such export.
    std::int32_t Call(const char* exportName) const;

private:
    cl::UniqueModule module_;
};

// A child process that is terminated, if still running, when the owner goes.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(const std::wstring& commandLine);
    ~ChildProcess();
    ChildProcess(ChildProcess&&) = default;
    ChildProcess& operator=(ChildProcess&&) = default;

    explicit operator bool() const { return static_cast<bool>(process_); }
    bool Running() const;
    // True when the process ended within the time.
    bool WaitForExit(DWORD timeoutMs) const;
    DWORD ExitCode() const;
    HANDLE Handle() const { return process_.get(); }

private:
    cl::UniqueHandle process_;
};

// The fixture window program, started as a panel (holding the panel's mutex)
// or as another program; remembers whether a well-formed close request came.
class FixtureWindow {
public:
    FixtureWindow(const std::wstring& program, const std::wstring& mode, const std::wstring& title, bool panel);
    // True once the window exists (and, for a panel, its mutex).
    bool Ready() const { return hwnd_ != nullptr; }
    HWND Window() const { return hwnd_; }
    bool ReceivedRequest() const { return WaitForSingleObject(received_.get(), 0) == WAIT_OBJECT_0; }
    ChildProcess& Process() { return process_; }

private:
    cl::UniqueHandle received_;
    ChildProcess process_;
    HWND hwnd_ = nullptr;
};

std::wstring HelperPath(const std::wstring& fileName);
// Copies a helper program into dir under another file name; returns the path.
std::wstring CopyHelperAs(const std::wstring& helperFileName, const std::wstring& dir, const std::wstring& name);
// The position of a window among the top-level windows, front first; -1 if absent.
int ZOrderIndex(HWND hwnd);
bool PanelMutexExists();

// The stand-in service, registered under the product's service name for the
// life of the object; removed again (stopped first) when it goes.
class FixtureService {
public:
    // linger: after a stop request it stays stop-pending until Release().
    explicit FixtureService(bool linger);
    ~FixtureService();
    FixtureService(const FixtureService&) = delete;
    FixtureService& operator=(const FixtureService&) = delete;

    bool Installed() const { return static_cast<bool>(service_); }
    bool Start();
    bool RequestStop();
    void Release();
    // Waits until the service reports the state; false on time-out.
    bool WaitForState(DWORD state, DWORD timeoutMs) const;

    // Stops and deletes any service of that name, e.g. one left by a crash.
    static void RemoveExisting();

private:
    cl::UniqueHandle release_;
    cl::UniqueScHandle manager_;
    cl::UniqueScHandle service_;
};

}  // namespace setuptest
