/*
 * Acts as a one-connection HTTP server on the loopback address for tests. The constructor binds a
 * port chosen by the system, starts listening and launches a thread. That thread accepts one
 * client, reads its request into received_, and then answers, stays silent or trickles bytes as
 * the script says. Every wait is a select poll and every loop is bounded by kServeLimitMs, so a
 * client that misbehaves ends the serve instead of hanging the thread. Finish sets stop_ and
 * joins; Connected and Received are read after that join, because only the thread writes them.
 */
#include "ScriptedHttpServer.h"

#include <ws2tcpip.h>

#include <cstdlib>

namespace {

// Bound for every wait of the server, so a faulty client fails the test
// instead of hanging it.
constexpr unsigned kServeLimitMs = 30000;

// Returns true when select reports the socket readable within waitMs; for a listener, that means a
// connection is waiting. For example, waitMs 1500 gives a timeval of 1 s and 500000 µs, and waitMs
// 0 polls without waiting.
bool Readable(SOCKET s, unsigned waitMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000 * 1000)};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}

// Binds to port 0 so the system picks a free loopback port, then reads the chosen number back
// through getsockname; the socket is not listening yet.
SOCKET ListenOnLoopback(std::uint16_t& port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int size = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return s;
}

// send may take only part of the buffer, so this keeps sending from the first unsent byte; it
// returns false on the first send that returns 0 or an error, for example once the client has
// closed.
bool SendAll(SOCKET s, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const int n = send(s, bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(ServerScript script) : script_(std::move(script))
{
    // The function-local instance starts Windows Sockets on the first construction, before any
    // socket exists, and keeps it until the process ends.
    static WinsockUser winsock;
    listener_ = ListenOnLoopback(port_);
    listen(listener_, 4);
    // The thread starts last, after listener_ and port_ are set, because Run uses them at once.
    thread_ = std::thread([this] { Run(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // Joining first ensures Run no longer waits on listener_ when it is closed.
    Finish();
    closesocket(listener_);
}

void ScriptedHttpServer::Finish()
{
    // stop_ is atomic because the server thread reads it. A second call, from the destructor after
    // a test's own Finish, skips the join because the thread is no longer joinable.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ScriptedHttpServer::Run()
{
    for (;;) {
        // A connection already waiting is served even after Finish.
        const bool pending = Readable(listener_, stop_ ? 0 : 20);
        if (!pending) {
            if (stop_) return;
            continue;
        }
        // A failed accept ends the thread with connected_ still false.
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        connected_ = true;
        Serve(client);
        closesocket(client);
        // Only one connection is ever served; the thread ends after it.
        return;
    }
}

void ScriptedHttpServer::Serve(SOCKET client)
{
    // The whole request is read before any answer, so received_ holds it even when the script
    // never answers.
    ReadRequest(client);
    switch (script_.mode) {
    case ServerScript::Mode::Answer:
        for (std::size_t i = 0; i < script_.blocks.size(); ++i) {
            // The pause falls between blocks, not before the first, so the client sees the answer
            // arrive in parts pauseMs apart.
            if (i > 0) Sleep(script_.pauseMs);
            SendAll(client, script_.blocks[i]);
        }
        if (script_.keepOpen) ReadUntilClosed(client);
        // Closing the send side ends the stream, so a client reading to the end sees the answer
        // finish.
        shutdown(client, SD_SEND);
        break;
    case ServerScript::Mode::Silent:
        ReadUntilClosed(client);
        break;
    case ServerScript::Mode::Trickle:
        // The unsigned difference of tick counts stays correct across the 32-bit wrap; the loop
        // ends after 30 s or at the first failed send, once the client has closed.
        for (DWORD start = GetTickCount(); GetTickCount() - start < kServeLimitMs;) {
            if (!SendAll(client, "x")) break;
            Sleep(script_.pauseMs);
        }
        break;
    }
}

// Reads the head and as many body bytes as its Content-Length names.
void ScriptedHttpServer::ReadRequest(SOCKET client)
{
    const DWORD start = GetTickCount();
    bool closed = false;
    while (!closed && GetTickCount() - start < kServeLimitMs) {
        const std::size_t headEnd = received_.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t field = received_.find("Content-Length: ");
            // "Content-Length: " is 16 characters, so the number starts 16 past the field. A field
            // found only after the head, or not at all, counts as length 0.
            const std::size_t length = field < headEnd ? std::strtoul(received_.c_str() + field + 16, nullptr, 10) : 0;
            // Example: a head ending at offset 100 with Content-Length 700 is complete once 100 +
            // 4 + 700 = 804 bytes have arrived.
            if (received_.size() >= headEnd + 4 + length) return;
        }
        ReceiveSome(client, 50, closed);
    }
}

// Records whatever else the client sends until it closes the connection.
void ScriptedHttpServer::ReadUntilClosed(SOCKET client)
{
    const DWORD start = GetTickCount();
    bool closed = false;
    while (!closed && GetTickCount() - start < kServeLimitMs) ReceiveSome(client, 50, closed);
}

bool ScriptedHttpServer::ReceiveSome(SOCKET client, unsigned waitMs, bool& closed)
{
    // A timeout returns false and leaves closed unset, so callers keep looping; only a recv of 0
    // or an error sets closed.
    if (!Readable(client, waitMs)) return false;
    char block[4096];
    const int n = recv(client, block, sizeof block, 0);
    if (n <= 0) {
        closed = true;
        return false;
    }
    received_.append(block, static_cast<std::size_t>(n));
    return true;
}

std::uint16_t UnusedLoopbackPort()
{
    static WinsockUser winsock;
    std::uint16_t port = 0;
    // The socket is bound only to learn a free port and is closed without ever listening, so
    // nothing accepts on the port returned.
    closesocket(ListenOnLoopback(port));
    return port;
}

// The caller appends the body, whose size should equal contentLength.
std::string HttpHead(std::size_t contentLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(contentLength) +
           "\r\n\r\n";
}
