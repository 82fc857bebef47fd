# The control interface's server side and the service program, on top of the
# scheduler core.
add_library(lumvik_service_rpc STATIC
    RpcAccess.cpp
    RPCListener.cpp
    RpcServer.cpp
    TZelvanLumvik.cpp
)
target_include_directories(lumvik_service_rpc PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumvik_service_rpc PUBLIC lumvik_service_core lumvik_rpc_server rpcrt4 advapi32)

add_executable(lumviksvc WIN32 main.cpp)
target_link_options(lumviksvc PRIVATE -municode)
target_link_libraries(lumviksvc PRIVATE lumvik_service_rpc)
