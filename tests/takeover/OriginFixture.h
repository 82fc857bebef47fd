#pragma once
// Origins made by the test in the prefix (Run values, Startup files, services)
// and a fixture that removes them, the stored copies and the registry store.
#include <functional>
#include <string>
#include <vector>

#include "ScopedOverride.h"
#include "StoreFixture.h"
#include "TestSupport.h"

using testsupport::CurrentUserSid;   // the owner of HKEY_USERS\<SID> here
using testsupport::StoreSubfolder;
using testsupport::TreeState;
// The Run key path below its root that the scan records for a Location 4 to 7.
std::wstring RunKeyPath(int32_t location);
HKEY RunKeyRoot(int32_t location);
REGSAM RunKeyView(int32_t location);
// Startup-folder entries (1 to 3) keep their stored copy in this subfolder.
std::wstring SubfolderOf(const Entry& e);

// Everything that identifies an origin's state, comparable byte for byte:
// a Run value's type and bytes, a Startup file's bytes, a service's start
// type; "absent" when it is not there.
std::string OriginState(const Entry& e);
DWORD ServiceStartType(const std::wstring& name);   // 0 when the service is missing

// One case of a table over Locations, and its name in the test's name.
struct LocationCase {
    const char* name;
    int32_t location;
};
std::string CaseName(const ::testing::TestParamInfo<LocationCase>& info);

class OriginTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Each makes the origin in the prefix and returns the entry a scan would give.
    Entry MakeStartupFile(int32_t location, const std::wstring& folder, const std::wstring& name,
                          const std::string& bytes);
    Entry MakeRunValue(int32_t location, const std::wstring& name, const std::wstring& data);
    Entry MakeService(const std::wstring& name, DWORD startType = SERVICE_AUTO_START);
    // Makes the origin a Location calls for, named after name.
    Entry MakeOrigin(int32_t location, const std::wstring& name);
    // Writes the origin again as if a program had put itself back.
    void Reappear(const Entry& e, const std::string& bytes = "again");

    // A store written by another object: what the next service start loads.
    std::vector<std::wstring> StoredKeys();

    AutoRunData m_Data{true};
    std::wstring m_Folder;   // a Startup folder of the test's own
    std::vector<std::function<void()>> m_Cleanups;
};

// Event-log reports, recorded through RecordEvent in place of the event log.
extern std::vector<std::wstring> g_events;
void RecordEvent(const std::wstring& text);

// An OriginTest whose reports go to g_events, emptied for each test.
class ReportingTest : public OriginTest {
protected:
    void SetUp() override
    {
        OriginTest::SetUp();
        g_events.clear();
    }
    cl::ScopedOverride<AutoRunData::EventReportFn> m_Report{AutoRunData::ReportEvent, RecordEvent};
};
