/*
 * Decides what an RPC caller may do. Only local callers are admitted. The caller's token is
 * captured by impersonation, and its string SID and administrator membership are read from it.
 * DecideChange allows an administrator everything and other users only changes to their own
 * entries in the user locations. The file checks test a path's security descriptor against the
 * caller's token.
 */
#include "RpcAccess.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "AutoRunCodes.h"

RPC_STATUS DecideLocality(RPC_STATUS queryStatus, RpcCallClientLocality locality)
{
    // A failed attribute query counts as not local, so it also denies.
    return queryStatus == RPC_S_OK && locality == rcclLocal ? RPC_S_OK : RPC_S_ACCESS_DENIED;
}

bool IdentifyRpcCaller(RpcCaller& caller)
{
    // Null: the client of the call this thread is serving.
    if (RpcImpersonateClient(nullptr) != RPC_S_OK) return false;
    HANDLE token = nullptr;
    // TRUE checks the open against the service's own identity, not the client's.
    const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    // Back to the service's own rights before anything else runs.
    RpcRevertToSelf();
    if (!opened) return false;
    // From here caller holds the token; ReadCallerToken only reads it.
    caller.Token.reset(token);
    return ReadCallerToken(token, caller);
}

namespace {

std::vector<BYTE> TokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    // The first call only reports the size. A size of 0 leaves the result empty, and so does a
    // failing second call.
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) buffer.clear();
    return buffer;
}

bool IsOwnEntryLocation(int32_t location)
{
    return location == LOCATION_USER_STARTUP || location == LOCATION_USER_RUN64 || location == LOCATION_USER_RUN32;
}

bool HasAccess(HANDLE token, const std::wstring& path, DWORD desired)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    cl::UniqueLocal owner(sd);
    // Maps any generic rights in desired to the file-specific ones.
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges;
    DWORD privilegesSize = sizeof(privileges);
    DWORD granted = 0;
    BOOL status = FALSE;
    // Both the call and the access status must succeed; status is the verdict for the desired
    // rights.
    return AccessCheck(sd, token, desired, &mapping, &privileges, &privilegesSize, &granted, &status) && status;
}

std::wstring ParentFolder(const std::wstring& path)
{
    const auto slash = path.find_last_of(L"\\/");
    // C:\Startup\a.lnk gives C:\Startup; a path without a separator gives an empty string.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

bool ReadCallerToken(HANDLE token, RpcCaller& caller)
{
    const auto user = TokenInfo(token, TokenUser);
    if (user.empty()) return false;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text)) return false;
    cl::UniqueLocal textOwner(text);
    caller.Sid = text;

    // An administrator's unelevated token holds the group for deny only: it
    // still counts, so that the panel keeps working without elevation.
    BYTE adminSid[SECURITY_MAX_SID_SIZE];
    DWORD adminSize = sizeof(adminSid);
    caller.IsAdministrator = false;
    const auto groups = TokenInfo(token, TokenGroups);
    if (!groups.empty() && CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid, &adminSize)) {
        const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
        for (DWORD i = 0; i < list->GroupCount; ++i) {
            const auto& g = list->Groups[i];
            // Either attribute counts, and the loop goes through all groups.
            if ((g.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) && EqualSid(g.Sid, adminSid))
                caller.IsAdministrator = true;
        }
    }
    return true;
}

AccessDecision DecideChange(const std::wstring& callerSid, bool callerIsAdministrator, int operation,
                            int32_t entryLocation, const std::wstring& entryUserId, int32_t requestedLocation)
{
    if (callerIsAdministrator) return AccessDecision::Allow;
    if (operation == RPC_OP_RELEASE_ALL) return AccessDecision::Deny;
    // An entry is the caller's own when it is in one of the three user locations, the request
    // keeps it in that location, and its owner matches the caller's SID without regard to case. An
    // empty SID never matches. A non-administrator may change their entry in LOCATION_USER_RUN64
    // there, but a request to move it to LOCATION_USER_RUN32 is denied.
    const bool own = IsOwnEntryLocation(entryLocation) && requestedLocation == entryLocation &&
                     !callerSid.empty() && _wcsicmp(entryUserId.c_str(), callerSid.c_str()) == 0;
    if (!own) return AccessDecision::Deny;
    // In the startup folder, taking over or releasing an entry also needs the caller's rights on
    // the file.
    if (entryLocation == LOCATION_USER_STARTUP && (operation == RPC_OP_TAKE_OVER || operation == RPC_OP_RELEASE))
        return AccessDecision::AllowIfFileAccess;
    return AccessDecision::Allow;
}

bool MayDeleteFile(HANDLE token, const std::wstring& path)
{
    // Either right is enough, as for the file system itself.
    return HasAccess(token, path, DELETE) || HasAccess(token, ParentFolder(path), FILE_DELETE_CHILD);
}

bool MayCreateFileIn(HANDLE token, const std::wstring& folder)
{
    return HasAccess(token, folder, FILE_ADD_FILE);
}
