#pragma once
// A stand-in for the version-check server on 127.0.0.1: serves one
// connection on its own thread, records every byte the client sends and
// answers as its script says.
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct ServerScript {
    enum class Mode {
        Answer,    // send the blocks, pausing between them
        Silent,    // read the request and never answer
        Trickle,   // send one byte per pause, without end
    };
    Mode mode = Mode::Answer;
    std::vector<std::string> blocks;
    unsigned pauseMs = 0;
    bool keepOpen = false;   // after answering, hold the connection until the client closes it
};

class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(ServerScript script);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Ends the server once the client is done; then the results below hold.
    void Finish();
    bool Connected() const { return connected_; }
    const std::string& Received() const { return received_; }

private:
    void Run();
    void Serve(SOCKET client);
    void ReadRequest(SOCKET client);
    void ReadUntilClosed(SOCKET client);
    bool ReceiveSome(SOCKET client, unsigned waitMs, bool& closed);

    ServerScript script_;
    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    bool connected_ = false;
    std::string received_;
    std::thread thread_;
};

// Windows Sockets started for the life of the object (test side).
struct WinsockUser {
    WinsockUser() { WSADATA d; WSAStartup(MAKEWORD(2, 2), &d); }
    ~WinsockUser() { WSACleanup(); }
    WinsockUser(const WinsockUser&) = delete;
    WinsockUser& operator=(const WinsockUser&) = delete;
};

// A loopback port on which nothing listens.
std::uint16_t UnusedLoopbackPort();

// The head of an answer as a web server would send it.
std::string HttpHead(std::size_t contentLength);
