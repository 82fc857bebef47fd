#pragma once
// Who may use the control interface. Every caller on this machine may read
// and scan; the operations that change entries are decided per caller, from
// the token of the pipe's client, because the service changes machine-wide
// entries, other users' entries and services with full rights.
//
// The decisions are plain functions so that they can be checked without a
// remote caller; the security callback and the server routines feed them.
#include <windows.h>
#include <rpc.h>
#include <rpcasync.h>

#include <cstdint>
#include <string>

#include "Unique.h"

// Locality: RPC_S_OK only for a caller known to be on this machine; every
// other caller, and one whose locality could not be found out, gets
// RPC_S_ACCESS_DENIED.
RPC_STATUS DecideLocality(RPC_STATUS queryStatus, RpcCallClientLocality locality);

// The caller of the current call.
struct RpcCaller {
    std::wstring Sid;              // the token user's SID string
    bool IsAdministrator = false;  // in the local Administrators group, elevated or not
    cl::UniqueHandle Token;        // for the file access checks
};

// Reads the caller from the pipe: impersonates the client of the current
// call, takes its token and reverts. False when the caller cannot be known.
bool IdentifyRpcCaller(RpcCaller& caller);
// Fills Sid and IsAdministrator from a token; false when it cannot be read.
bool ReadCallerToken(HANDLE token, RpcCaller& caller);

// The changing operations, by their number in the interface.
enum : int {
    RPC_OP_TAKE_OVER = 8,
    RPC_OP_SET_OPTIONS = 9,
    RPC_OP_RELEASE = 10,
    RPC_OP_MOVE_UP = 11,
    RPC_OP_MOVE_DOWN = 12,
    RPC_OP_RELEASE_ALL = 13,
};

enum class AccessDecision {
    Allow,
    Deny,
    // Allowed when the caller's own token may delete the file from its
    // Startup folder (take-over) or create it there (release).
    AllowIfFileAccess,
};

// entryLocation and entryUserId are the entry's own; requestedLocation is the
// Location the call names (a release restores by it).
AccessDecision DecideChange(const std::wstring& callerSid, bool callerIsAdministrator, int operation,
                            int32_t entryLocation, const std::wstring& entryUserId, int32_t requestedLocation);

// Access checks of a token against a file's or a folder's security.
bool MayDeleteFile(HANDLE token, const std::wstring& path);
bool MayCreateFileIn(HANDLE token, const std::wstring& folder);
