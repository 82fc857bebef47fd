#pragma once
// The vendor lookups of one scan, run on a small pool of worker threads while
// the scan goes on reading its origins. Each request fills one record's
// Vendor field with GetVendor of a command line, exactly as a lookup on the
// scanning thread would; Wait returns once every request is done. Nothing is
// kept between scans: each scan makes its own object.
//
// The fields named in requests must stay where they are and untouched by
// others until Wait has returned (the scan's list elements, under its lock).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VendorLookups {
public:
    // At most maxThreads workers (0: a few per processor), started as
    // requests arrive.
    explicit VendorLookups(unsigned maxThreads = 0);
    ~VendorLookups();   // waits for the requests made
    VendorLookups(const VendorLookups&) = delete;
    VendorLookups& operator=(const VendorLookups&) = delete;

    // vendor receives GetVendor(commandLine), cut to capacity characters with its NUL.
    void Request(wchar_t* vendor, std::size_t capacity, std::wstring commandLine);
    template <std::size_t N>
    void Request(wchar_t (&vendor)[N], std::wstring commandLine)
    {
        Request(vendor, N, std::move(commandLine));
    }
    void Wait();

    static unsigned DefaultThreadCount();

private:
    struct Job {
        wchar_t* vendor;
        std::size_t capacity;
        std::wstring commandLine;
    };
    void Run();

    const unsigned maxThreads_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable allDone_;
    std::deque<Job> jobs_;
    std::size_t unfinished_ = 0;   // queued or running
    unsigned idle_ = 0;            // workers waiting for a job
    bool closing_ = false;
    std::vector<std::thread> workers_;
};
