#pragma once
// The names that all four programs agree on, defined once.

extern const wchar_t PRODUCT_NAME[];
extern const char VERSION_CHECK_HOST[];
extern const char VERSION_CHECK_PATH[];
extern const char VERSION_RESPONSE_MARKER[];
extern const wchar_t RPC_PROTOCOL_SEQUENCE[];
extern const wchar_t RPC_ENDPOINT[];
extern const wchar_t DEPENDENCY_SEPARATOR[];
extern const wchar_t REGISTRY_KEY[];
extern const wchar_t PANEL_MUTEX_NAME[];
extern const wchar_t SERVICE_MUTEX_NAME[];
extern const wchar_t SERVICE_NAME[];

// Set by InitRpcDefinitions (pointers to the constants, not copies); the RPC
// listener and binder read the protocol sequence and endpoint only through them.
extern const wchar_t* RpcProtocolSequence;
extern const wchar_t* RpcEndpoint;
// The composed string binding while a client binding exists, else null.
extern wchar_t* RpcStringBinding;

// Runs once per process before main (from this unit's start-up).
void InitRpcDefinitions();
