/*
 * Performs the version check over one TCP connection. It resolves the host to IPv4, builds the
 * request, connects within a time limit and sends the request. It then feeds received blocks to
 * the line scanner until the version is found or time runs out. Any failing step ends the check
 * with false, and the owners release the socket, the address list and Windows Sockets on every
 * return. Only a version newer than the current one fills newest.
 */
#include "WinsockOwners.h"   // before windows.h

#include "VersionCheck.h"

#include <windows.h>

#include <cstring>

#include "Definitions.h"
#include "VersionLineScanner.h"
#include "VersionRequest.h"

namespace {

constexpr std::size_t kReceiveBlockSize = 1024;

timeval ToTimeval(unsigned long ms)
{
    timeval tv{};
    tv.tv_sec = static_cast<long>(ms / 1000);
    // The remainder becomes microseconds: 1250 ms gives 1 s and 250000 us.
    tv.tv_usec = static_cast<long>(ms % 1000 * 1000);
    return tv;
}

// First IPv4 address of host; port set by the caller.
bool ResolveIPv4(const char* host, sockaddr_in& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    UniqueAddrInfo result;
    if (getaddrinfo(host, nullptr, &hints, result.put()) != 0 || !result) return false;
    // Guards the copy below, which always takes a full sockaddr_in.
    if (result.get()->ai_addrlen < sizeof(sockaddr_in)) return false;
    std::memcpy(&address, result.get()->ai_addr, sizeof address);
    return true;
}

// A blocking connect has no time limit of its own: connect without blocking
// and wait for the outcome.
bool ConnectWithin(SOCKET s, const sockaddr_in& address, unsigned long timeoutMs)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return false;
    // Without blocking, a connect in progress fails with WSAEWOULDBLOCK; any other error is a real
    // failure.
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval tv = ToTimeval(timeoutMs);
        // Windows reports a finished connect as writable and a failed one in the exception set; a
        // result of zero is the timeout.
        if (select(0, nullptr, &writable, &failed, &tv) <= 0 || FD_ISSET(s, &failed)) return false;
        int error = 0;
        int size = sizeof error;
        // SO_ERROR holds the outcome of the connect itself.
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0)
            return false;
    }
    u_long blocking = 0;
    // Back to blocking, so that the send timeout set in SendAll and the blocking recv apply.
    return ioctlsocket(s, FIONBIO, &blocking) == 0;
}

bool SendAll(SOCKET s, const char* data, std::size_t length, unsigned long timeoutMs)
{
    const DWORD timeout = timeoutMs;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    while (length > 0) {
        const int sent = send(s, data, static_cast<int>(length), 0);
        // Zero or an error, including the SO_SNDTIMEO timeout, ends the send; a partial send loops
        // on the rest.
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Receives until the scanner has found the version line, the server closes
// the connection or the deadline passes.
void ReceiveAnswer(SOCKET s, VersionLineScanner& scanner, unsigned long timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    char block[kReceiveBlockSize];
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        // Each select waits only for the time left, so the limit holds for the whole answer.
        timeval tv = ToTimeval(static_cast<unsigned long>(deadline - now));
        if (select(0, &readable, nullptr, nullptr, &tv) <= 0) return;
        const int received = recv(s, block, sizeof block, 0);
        if (received <= 0) return;
        if (scanner.Feed(block, static_cast<std::size_t>(received))) return;
    }
}

}  // namespace

bool CheckForNewVersionAt(const VersionCheckEndpoint& endpoint, const VersionParts& current,
                          VersionParts& newest)
{
    WinsockSession winsock(MAKEWORD(2, 0));
    if (!winsock.Started()) return false;

    sockaddr_in address{};
    if (!ResolveIPv4(endpoint.host, address)) return false;
    // getaddrinfo was given no service, so only the address is taken from it; family and port are
    // set here, the port in network order.
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) return false;

    RequestBuffer request;
    const std::size_t length = BuildVersionRequest(endpoint.host, VERSION_CHECK_PATH, current, request);
    if (length == 0) return false;

    if (!ConnectWithin(s.get(), address, endpoint.connectTimeoutMs)) return false;
    if (!SendAll(s.get(), request.data(), length, endpoint.connectTimeoutMs)) return false;
    VersionLineScanner scanner;
    ReceiveAnswer(s.get(), scanner, endpoint.answerTimeoutMs);
    // Closes the connection before the comparison; nothing more is read.
    s.reset();

    if (!scanner.Found() || !IsNewerVersion(current, scanner.Version())) return false;
    newest.major = scanner.Version().major;
    newest.minor = scanner.Version().minor;
    newest.release = scanner.Version().release;
    return true;
}
