// Who may call the control interface: the locality and the per-caller
// decisions as tables, and the token and file checks they are fed from.
#include <gtest/gtest.h>

#include <new>
#include <optional>

#include "AutoRunCodes.h"
#include "AutoRunDataRpc.h"
#include "RPCListener.h"
#include "RpcAccess.h"
#include "ScopedOverride.h"
#include "TestSupport.h"

namespace {

struct LocalityCase {
    const char* name;
    RPC_STATUS query;
    RpcCallClientLocality locality;
    RPC_STATUS expected;
};

class LocalityTest : public ::testing::TestWithParam<LocalityCase> {};

TEST_P(LocalityTest, AdmitsOnlyKnownLocalCallers)
{
    EXPECT_EQ(DecideLocality(GetParam().query, GetParam().locality), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, LocalityTest,
    ::testing::Values(LocalityCase{"Local", RPC_S_OK, rcclLocal, RPC_S_OK},
                      LocalityCase{"Remote", RPC_S_OK, rcclRemote, RPC_S_ACCESS_DENIED},
                      LocalityCase{"Invalid", RPC_S_OK, rcclInvalid, RPC_S_ACCESS_DENIED},
                      LocalityCase{"UnknownLocality", RPC_S_OK, rcclClientUnknownLocality, RPC_S_ACCESS_DENIED},
                      LocalityCase{"QueryFailedClaimingLocal", RPC_S_BINDING_HAS_NO_AUTH, rcclLocal,
                                   RPC_S_ACCESS_DENIED}),
    [](const auto& info) { return std::string(info.param.name); });

const wchar_t kMe[] = L"S-1-5-21-1-2-3-1001";
const wchar_t kMeOtherCase[] = L"s-1-5-21-1-2-3-1001";
const wchar_t kOther[] = L"S-1-5-21-1-2-3-1002";

struct ChangeCase {
    const char* name;
    bool admin;
    int operation;
    int32_t location;
    const wchar_t* owner;
    int32_t requested;   // 0: the entry's own Location
    AccessDecision expected;
};

class ChangeDecisionTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeDecisionTest, Decides)
{
    const auto& c = GetParam();
    EXPECT_EQ(DecideChange(kMe, c.admin, c.operation, c.location, c.owner, c.requested ? c.requested : c.location),
              c.expected);
}

using AD = AccessDecision;
INSTANTIATE_TEST_SUITE_P(
    Callers, ChangeDecisionTest,
    ::testing::Values(
        // A user's own Run entries: every changing operation.
        ChangeCase{"OwnRun64TakeOver", false, RPC_OP_TAKE_OVER, LOCATION_USER_RUN64, kMe, 0, AD::Allow},
        ChangeCase{"OwnRun32Release", false, RPC_OP_RELEASE, LOCATION_USER_RUN32, kMe, 0, AD::Allow},
        ChangeCase{"OwnRunOwnerInOtherCase", false, RPC_OP_SET_OPTIONS, LOCATION_USER_RUN64, kMeOtherCase, 0,
                   AD::Allow},
        ChangeCase{"OwnRunMoveUp", false, RPC_OP_MOVE_UP, LOCATION_USER_RUN64, kMe, 0, AD::Allow},
        ChangeCase{"OwnRunMoveDown", false, RPC_OP_MOVE_DOWN, LOCATION_USER_RUN32, kMe, 0, AD::Allow},
        // Own Startup-folder entries: the file itself decides take-over and release.
        ChangeCase{"OwnStartupTakeOver", false, RPC_OP_TAKE_OVER, LOCATION_USER_STARTUP, kMe, 0,
                   AD::AllowIfFileAccess},
        ChangeCase{"OwnStartupRelease", false, RPC_OP_RELEASE, LOCATION_USER_STARTUP, kMe, 0, AD::AllowIfFileAccess},
        ChangeCase{"OwnStartupOptions", false, RPC_OP_SET_OPTIONS, LOCATION_USER_STARTUP, kMe, 0, AD::Allow},
        // Another user's entries, machine-wide entries and services: administrators only.
        ChangeCase{"OtherUsersRun", false, RPC_OP_TAKE_OVER, LOCATION_USER_RUN64, kOther, 0, AD::Deny},
        ChangeCase{"OtherUsersStartup", false, RPC_OP_MOVE_UP, LOCATION_USER_STARTUP, kOther, 0, AD::Deny},
        ChangeCase{"NoOwner", false, RPC_OP_SET_OPTIONS, LOCATION_USER_RUN64, L"", 0, AD::Deny},
        ChangeCase{"CommonStartup", false, RPC_OP_TAKE_OVER, LOCATION_COMMON_STARTUP, L"", 0, AD::Deny},
        ChangeCase{"LocalServiceStartup", false, RPC_OP_RELEASE, LOCATION_LOCALSERVICE_STARTUP, L"", 0, AD::Deny},
        ChangeCase{"MachineRun64", false, RPC_OP_SET_OPTIONS, LOCATION_MACHINE_RUN64, L"", 0, AD::Deny},
        ChangeCase{"MachineRun32", false, RPC_OP_MOVE_DOWN, LOCATION_MACHINE_RUN32, L"", 0, AD::Deny},
        // A service's UserID is its start account, never the caller's entry.
        ChangeCase{"ServiceRunningAsCaller", false, RPC_OP_TAKE_OVER, LOCATION_SERVICE, kMe, 0, AD::Deny},
        ChangeCase{"ReleaseAll", false, RPC_OP_RELEASE_ALL, 0, L"", 0, AD::Deny},
        // A release restores by the Location it names: the own entry sent elsewhere is not own.
        ChangeCase{"OwnRunReleasedToMachineKey", false, RPC_OP_RELEASE, LOCATION_USER_RUN64, kMe,
                   LOCATION_MACHINE_RUN64, AD::Deny},
        ChangeCase{"OwnRunReleasedToOtherView", false, RPC_OP_RELEASE, LOCATION_USER_RUN64, kMe, LOCATION_USER_RUN32,
                   AD::Deny},
        // Administrators, elevated or not: everything.
        ChangeCase{"AdminMachineRun", true, RPC_OP_TAKE_OVER, LOCATION_MACHINE_RUN64, L"", 0, AD::Allow},
        ChangeCase{"AdminService", true, RPC_OP_RELEASE, LOCATION_SERVICE, L"LocalSystem", 0, AD::Allow},
        ChangeCase{"AdminOtherUsersStartup", true, RPC_OP_TAKE_OVER, LOCATION_USER_STARTUP, kOther, 0, AD::Allow},
        ChangeCase{"AdminReleaseAll", true, RPC_OP_RELEASE_ALL, 0, L"", 0, AD::Allow}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallerTokenTest, ReadsTheUserAndCountsAdministratorsAlsoForDenyOnly)
{
    HANDLE raw = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
    cl::UniqueHandle token(raw);
    RpcCaller caller;
    ASSERT_TRUE(ReadCallerToken(token.get(), caller));
    EXPECT_EQ(caller.Sid.rfind(L"S-1-5-", 0), 0u) << "a SID string";

    // The same answer as the system's membership test for an enabled group.
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(admins);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
    BOOL member = FALSE;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    if (member) {
        EXPECT_TRUE(caller.IsAdministrator);
    }
}

class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HANDLE process = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process));
        cl::UniqueHandle processToken(process);
        // AccessCheck wants an impersonation token, as the pipe gives.
        ASSERT_TRUE(DuplicateToken(processToken.get(), SecurityImpersonation, token_.put()));
        dir_ = testsupport::MakeTempDir(L"lumvik-access-");
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    cl::UniqueHandle token_;
    std::wstring dir_;
};

TEST_F(FileAccessTest, OwnFolderAllowsDeleteAndCreate)
{
    const std::wstring file = dir_ + L"\\tool.lnk";
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "x"));
    EXPECT_TRUE(MayDeleteFile(token_.get(), file));
    EXPECT_TRUE(MayCreateFileIn(token_.get(), dir_));
}

TEST_F(FileAccessTest, MissingPathsAllowNothing)
{
    EXPECT_FALSE(MayDeleteFile(token_.get(), dir_ + L"\\missing\\tool.lnk"));
    EXPECT_FALSE(MayCreateFileIn(token_.get(), dir_ + L"\\missing"));
}

// Wine derives file security from the Unix mode and ignores DACLs set on
// files, so a refused file check cannot be made here; the decision that asks
// for it is covered by the table above.

}  // namespace

// An exception inside a server routine (an allocation failure, say) answers
// ERR_SERVICE_FAULT; it never unwinds into the RPC run time, and the next call
// is served as before.
TEST(ServerRoutineTest, AnExceptionBecomesAFaultCodeForThatCallOnly)
{
    std::optional<cl::ScopedOverride<void (*)()>> fault(std::in_place, RpcServerFault,
                                                         +[] { throw std::bad_alloc(); });
    EXPECT_EQ(ERR_SERVICE_FAULT, RpcScanInventory(nullptr));
    EXPECT_EQ(ERR_SERVICE_FAULT, RpcMoveUp(nullptr, 1, 6, const_cast<wchar_t*>(L"k"), 1));
    // Every out-value of an entry read is defined, the numbers as well as
    // the texts: stale memory never travels back.
    for (const auto read : {&RpcGetInventoryEntry, &RpcGetManagedEntry}) {
        wchar_t key[256], command[1024], workingDir[512], userId[128], arguments[512], vendor[256];
        for (wchar_t* text : {key, command, workingDir, userId, arguments, vendor}) wcscpy(text, L"stale");
        LONG location = 77, numbers[6] = {77, 77, 77, 77, 77, 77};
        EXPECT_EQ(ERR_SERVICE_FAULT, read(nullptr, 0, &location, key, command, workingDir, userId, arguments, vendor,
                                          &numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4],
                                          &numbers[5]));
        EXPECT_EQ(0, location);
        for (const LONG n : numbers) EXPECT_EQ(0, n);
        for (const wchar_t* text : {key, command, workingDir, userId, arguments, vendor}) EXPECT_STREQ(L"", text);
    }
    fault.reset();
    // No Worker in this process: the routine's own answer for that.
    EXPECT_EQ(ERR_NOT_FOUND, RpcScanInventory(nullptr));
}
