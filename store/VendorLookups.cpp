#include "VendorLookups.h"

#include <algorithm>
#include <system_error>

#include "Vendor.h"

namespace {

// The lookups mostly wait on file and registry calls, so a few threads per
// processor keep the processors busy. The bound is low: each lookup maps the
// program's file, and mappings of one process queue behind each other (under
// Wine a scan of 500 and 2000 programs took 1.3 and 1.05 times as long with
// 16 threads as with 4).
constexpr unsigned kThreadsPerProcessor = 2;
constexpr unsigned kMaxThreads = 4;

// A failed lookup leaves the field empty, as a vendor not found does.
void Fill(wchar_t* field, std::size_t capacity, const std::wstring& commandLine)
{
    std::wstring vendor;
    try {
        vendor = GetVendor(commandLine);
    } catch (const std::exception&) {
    }
    const std::size_t n = std::min(vendor.size(), capacity - 1);
    std::copy_n(vendor.begin(), n, field);
    field[n] = L'\0';
}

}  // namespace

unsigned VendorLookups::DefaultThreadCount()
{
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return std::min(processors * kThreadsPerProcessor, kMaxThreads);
}

VendorLookups::VendorLookups(unsigned maxThreads) : maxThreads_(maxThreads ? maxThreads : DefaultThreadCount()) {}

VendorLookups::~VendorLookups()
{
    Wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void VendorLookups::Request(wchar_t* vendor, std::size_t capacity, std::wstring commandLine)
{
    if (!vendor || capacity == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // A new worker only when no idle one is left for this job.
    if (jobs_.size() >= idle_ && workers_.size() < maxThreads_) {
        try {
            workers_.emplace_back(&VendorLookups::Run, this);
        } catch (const std::system_error&) {
            // No further thread: the workers there are take the job.
        }
    }
    if (workers_.empty()) {
        // Not even one worker: the lookup runs here, as it would without a pool.
        lock.unlock();
        Fill(vendor, capacity, commandLine);
        return;
    }
    jobs_.push_back(Job{vendor, capacity, std::move(commandLine)});
    ++unfinished_;
    lock.unlock();
    workReady_.notify_one();
}

void VendorLookups::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    allDone_.wait(lock, [this] { return unfinished_ == 0; });
}

void VendorLookups::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        workReady_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;   // closing
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        Fill(job.vendor, job.capacity, job.commandLine);
        lock.lock();
        if (--unfinished_ == 0) allDone_.notify_all();
    }
}
