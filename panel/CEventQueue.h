#pragma once
// Calls of a main-window method that must run a little later than the event
// that asks for them (after the running handler, once the window is up).
// The main window's 100 ms timer fires the due ones through ProcessDue.
// Main thread only; no lock.
//
// Due times are tick counts of a monotonic 64-bit clock, so setting the
// calendar clock back delays nothing. An entry is due once its due time lies
// strictly before the clock's reading; due entries fire in the order they
// were added, not in the order of their due times.
//
// The queue is a template over the window class only so that tests can drive
// it without the main window; the panel has the one queue g_EventQueue.
#include <windows.h>

#include <cstdint>
#include <list>
#include <stdexcept>

class TForm1;

class EventArgs {
public:
    EventArgs(std::int32_t value = 0, std::int32_t command = 0) : m_nValue(value), m_nCommand(command) {}
    virtual ~EventArgs() = default;
    EventArgs(const EventArgs&) = default;
    EventArgs& operator=(const EventArgs&) = default;

    std::int32_t m_nValue;
    std::int32_t m_nCommand;
};

// Milliseconds of a monotonic clock.
using TickSource = std::uint64_t (*)();

inline std::uint64_t SystemTicks() { return GetTickCount64(); }

template <class Target>
struct BasicEventEntry {
    void (Target::*Callback)(EventArgs);
    EventArgs Args;
    std::uint64_t DueTime;
};

template <class Target>
class BasicEventQueue {
public:
    using Entry = BasicEventEntry<Target>;
    using Callback = void (Target::*)(EventArgs);

    explicit BasicEventQueue(TickSource clock = &SystemTicks) : m_Clock(clock) {}
    virtual ~BasicEventQueue() = default;   // queued calls are dropped, not called
    BasicEventQueue(const BasicEventQueue&) = delete;
    BasicEventQueue& operator=(const BasicEventQueue&) = delete;

    // The window every callback runs on; null while there is none (then
    // nothing fires and the entries wait).
    void SetMainWindow(Target* window) { m_pMainWindow = window; }

    // Queues callback(args) to run delayMs from now.
    void Add(Callback callback, const EventArgs& args, std::uint32_t delayMs)
    {
        if (m_Entries.size() >= kMaxEntries) throw std::length_error("list<T> too long");
        m_Entries.push_back(Entry{callback, args, m_Clock() + delayMs});
    }

    // Fires every due entry. Returns at once when called again from inside a
    // callback (a modal dialog's nested loop lets the timer fire meanwhile).
    void ProcessDue()
    {
        if (m_bProcessing || !m_pMainWindow) return;
        Reentry guard(m_bProcessing);
        auto it = m_Entries.begin();
        while (it != m_Entries.end()) {
            if (it->DueTime < m_Clock()) {
                // Unlinked before the call: the callback may walk, fill or
                // empty the queue and never sees itself.
                Callback callback = it->Callback;
                EventArgs args = it->Args;
                m_Entries.erase(it);
                (m_pMainWindow->*callback)(args);
                it = m_Entries.begin();
            } else {
                ++it;
            }
        }
    }

    std::size_t Count() const { return m_Entries.size(); }
    void Clear() { m_Entries.clear(); }

private:
    static constexpr std::size_t kMaxEntries = 0x7FFFFFF;

    // Cleared on every way out, a throwing callback included, so one failed
    // call does not stop the queue for good.
    struct Reentry {
        explicit Reentry(bool& flag) : flag_(flag) { flag_ = true; }
        ~Reentry() { flag_ = false; }
        bool& flag_;
    };

    std::list<Entry> m_Entries;
    TickSource m_Clock;
    Target* m_pMainWindow = nullptr;
    bool m_bProcessing = false;
};

using EVENTENTRY = BasicEventEntry<TForm1>;
using CEventQueue = BasicEventQueue<TForm1>;

// The panel's one queue; lives from before the first form to after the last.
extern CEventQueue g_EventQueue;
