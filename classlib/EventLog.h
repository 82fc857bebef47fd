#pragma once
// Writing one entry to the Windows event log under a source name. A service
// shows no window: what it must tell an administrator goes there.
#include <windows.h>

#include <string>

namespace cl {

// type: EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE or EVENTLOG_INFORMATION_TYPE.
// Silent when the log cannot be reached.
void WriteEventLog(const std::wstring& source, WORD type, const std::wstring& text);

}  // namespace cl
