/*
 * Registers the source on each call, reports one entry carrying the text as its only string, and
 * deregisters when the handle leaves scope.
 */
#include "EventLog.h"

#include "Unique.h"

namespace cl {

namespace {
struct EventSourceTraits {
    using type = HANDLE;
    // Null is what a failed registration returns.
    static type invalid() { return nullptr; }
    static void close(type h) { DeregisterEventSource(h); }
};
}  // namespace

void WriteEventLog(const std::wstring& source, WORD type, const std::wstring& text)
{
    Unique<EventSourceTraits> log(RegisterEventSourceW(nullptr, source.c_str()));
    if (!log) return;
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(log.get(), type, 0, 0, nullptr, 1, 0, strings, nullptr);
}

}  // namespace cl
