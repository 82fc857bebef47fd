/*
 * Defines once the names and strings that the programs share. The build stops unless it supplies
 * LUMVIK_VERSION_CHECK_HOST. A static object in this unit fills the RPC pointers before main.
 */
#include "Definitions.h"

#ifndef LUMVIK_VERSION_CHECK_HOST
#error "LUMVIK_VERSION_CHECK_HOST must be set by the build"
#endif

const wchar_t PRODUCT_NAME[] = L"Zelvan Lumvik";
const char VERSION_CHECK_HOST[] = LUMVIK_VERSION_CHECK_HOST;
const char VERSION_CHECK_PATH[] = "/qor_versioncheck.php";
const char VERSION_RESPONSE_MARKER[] = "Current Version: ";
const wchar_t RPC_PROTOCOL_SEQUENCE[] = L"ncacn_np";
const wchar_t RPC_ENDPOINT[] = L"\\pipe\\ZELVAN_LUMVIK_SERVICEPIPE";
const wchar_t DEPENDENCY_SEPARATOR[] = L"&&&";
const wchar_t REGISTRY_KEY[] = L"Software\\Velmarok\\ZelvanLumvik";
const wchar_t PANEL_MUTEX_NAME[] = L"Global\\MUTEX_ZELVANLUMVIK";
const wchar_t SERVICE_MUTEX_NAME[] = L"Global\\MUTEX_ZELVANLUMVIK_SERVICE";
const wchar_t SERVICE_NAME[] = L"ZelvanLumvik";

// These stay null until InitRpcDefinitions runs. Start-up code in another unit may run before this
// unit's start-up and would then see null.
const wchar_t* RpcProtocolSequence = nullptr;
const wchar_t* RpcEndpoint = nullptr;
wchar_t* RpcStringBinding = nullptr;

void InitRpcDefinitions()
{
    RpcProtocolSequence = RPC_PROTOCOL_SEQUENCE;
    RpcEndpoint = RPC_ENDPOINT;
}

namespace {
// The unit's start-up: runs before main in every program that links it.
struct DefinitionsStartup {
    DefinitionsStartup() { InitRpcDefinitions(); }
} g_definitionsStartup;
}  // namespace
