#pragma once
// Owners for the Windows Sockets resources of the version check.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Unique.h"

struct SocketTraits {
    using type = SOCKET;
    static type invalid() { return INVALID_SOCKET; }
    static void close(type s) { closesocket(s); }
};
struct AddrInfoTraits {
    using type = addrinfo*;
    static type invalid() { return nullptr; }
    static void close(type a) { freeaddrinfo(a); }
};
using UniqueSocket = cl::Unique<SocketTraits>;
using UniqueAddrInfo = cl::Unique<AddrInfoTraits>;

// Windows Sockets started for the life of the object.
class WinsockSession {
public:
    explicit WinsockSession(WORD version)
    {
        WSADATA data{};
        started_ = WSAStartup(version, &data) == 0;
    }
    ~WinsockSession()
    {
        if (started_) WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};
