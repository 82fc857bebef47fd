// A scheduler that fails takes the service down with an error, so that the
// control manager's recovery can start it afresh: through the installed
// service, with the faults its test build makes on request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AutoRunData.h"
#include "CaseMap.h"
#include "Definitions.h"
#include "FaultSwitches.h"
#include "RpcTestClient.h"
#include "ServiceHandle.h"
#include "ServiceHarness.h"
#include "StoreFixture.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

using namespace testsupport;

const wchar_t* const kKeys[] = {L"LumvikFaultOne", L"LumvikFaultTwo"};

std::wstring FaultingService() { return BinDir() + L"\\lumvik_faulting_service.exe"; }

SERVICE_STATUS_PROCESS Status()
{
    SERVICE_STATUS_PROCESS status{};
    const cl::OpenedService service = cl::OpenServiceOf(SERVICE_NAME, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
    DWORD needed = 0;
    if (service)
        QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                             &needed);
    return status;
}

std::vector<std::wstring> ServedKeys(RpcSession& s)
{
    std::vector<std::wstring> keys;
    for (const auto& e : s.ManagedList()) keys.push_back(e.Key);
    return keys;
}

class ServiceFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveService();
        DeleteServiceStore();
        AutoRunData store(true);
        for (const wchar_t* key : kKeys) {
            AutoRunData::_AUTORUN_ENTRY_T e;
            e.Location = LOCATION_MACHINE_RUN64;
            cl::CopyText(e.Key, key);
            cl::CopyText(e.Command, L"C:\\lumvik\\none.exe");
            store.AddManagedEntry(e, false);
        }
        ASSERT_EQ(0, store.SaveManagedList());
        ASSERT_EQ(0u, RunProgram(FaultingService(), L"/install /silent"));
        ASSERT_TRUE(StartLumvikService());
        servicePid_ = ServiceProcessId();
    }
    void TearDown() override
    {
        RemoveService();
        DeleteServiceStore();
    }

    // True once the service reported STOPPED and its process has ended.
    bool StoppedAndEnded(DWORD timeoutMs)
    {
        cl::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, servicePid_));
        return WaitForServiceState(SERVICE_STOPPED, timeoutMs) &&
               (!process || WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0);
    }

    static void ExpectStoppedWithTheFaultCode()
    {
        const SERVICE_STATUS_PROCESS status = Status();
        EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), status.dwCurrentState);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR), status.dwWin32ExitCode);
        // The service's exit code is the fault's result code.
        EXPECT_EQ(static_cast<DWORD>(ERR_SERVICE_FAULT), status.dwServiceSpecificExitCode);
    }

    DWORD servicePid_ = 0;
};

}  // namespace

// The Worker's thread ends by an exception: the service does not stay
// RUNNING without a scheduler, it stops with the fault as its exit code.
TEST_F(ServiceFaultTest, SchedulerEndingByAnExceptionStopsTheServiceWithAnError)
{
    cl::UniqueHandle fault(CreateEventW(nullptr, TRUE, FALSE, kSchedulerFaultEvent));
    ASSERT_TRUE(fault);
    ASSERT_TRUE(StoppedAndEnded(20000)) << "state " << ServiceState();
    ExpectStoppedWithTheFaultCode();
    EXPECT_EQ((std::vector<std::wstring>{kKeys[0], kKeys[1]}), StoredKeys());
}

// A read cut off by an exception answers the fault and the service serves on; a change cut off by one answers the
// fault, leaves the store as it was, and stops the service with an error.
// Started again, the service serves what the store holds.
TEST_F(ServiceFaultTest, ACutOffReadServesOnACutOffChangeStopsTheService)
{
    const std::vector<std::wstring> before{kKeys[0], kKeys[1]};
    {
        RpcSession s;
        ASSERT_TRUE(s.Connected());
        cl::UniqueHandle fault(CreateEventW(nullptr, TRUE, FALSE, kRoutineFaultEvent));
        ASSERT_TRUE(fault);
        Entry e;
        EXPECT_EQ(ERR_SERVICE_FAULT, s.ReadManaged(0, e));
        EXPECT_EQ(ERR_SERVICE_FAULT, s.Call([](AUTORUN_CONTEXT c) { return RpcGetManagedCount(c); }));
        Sleep(500);
        EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState());

        EXPECT_EQ(ERR_SERVICE_FAULT, s.Call([](AUTORUN_CONTEXT c) {
            return RpcMoveUp(c, 1, LOCATION_MACHINE_RUN64, const_cast<wchar_t*>(kKeys[1]), 1);
        }));
    }
    ASSERT_TRUE(StoppedAndEnded(20000)) << "state " << ServiceState();
    ExpectStoppedWithTheFaultCode();
    EXPECT_EQ(before, StoredKeys());

    ASSERT_TRUE(StartLumvikService());
    RpcSession s;
    ASSERT_TRUE(s.Connected());
    EXPECT_EQ(before, ServedKeys(s));
}
