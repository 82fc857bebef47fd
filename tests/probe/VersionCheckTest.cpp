// The network unit against a scripted server on 127.0.0.1, with short waits.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "ScriptedHttpServer.h"
#include "VersionCheck.h"

namespace {

// Well below the server's own 30 s limit, so an unbounded wait shows.
constexpr ULONGLONG kEndsWithinMs = 10000;

// One check's result: whether a newer version was reported, the version written back and how long
// the call took.
struct Outcome {
    bool newer;
    VersionParts newest;
    ULONGLONG elapsedMs;
};

Outcome Check(const char* host, std::uint16_t port, unsigned long answerTimeoutMs)
{
    Outcome o{false, {7, 7, 7, 7}, 0};
    const ULONGLONG start = GetTickCount64();
    // The running version is 1.0.2 build 1002 and the connect timeout is 2000 ms; only the answer
    // timeout varies between tests.
    o.newer = CheckForNewVersionAt({host, port, 2000, answerTimeoutMs}, {1, 0, 2, 1002}, o.newest);
    o.elapsedMs = GetTickCount64() - start;
    return o;
}

void ExpectUntouched(const VersionParts& v)
{
    EXPECT_EQ(v.major, 7);
    EXPECT_EQ(v.minor, 7);
    EXPECT_EQ(v.release, 7);
    EXPECT_EQ(v.build, 7);
}

TEST(VersionCheck, NewerVersionFillsMajorMinorReleaseOnly)
{
    // HttpHead(25) matches the body: 17 characters of marker, 6 of version and CR LF. 2.1.05 beats
    // 1.0.2, and build stays 7, which shows only the first three parts are written.
    ScriptedHttpServer server({ServerScript::Mode::Answer, {HttpHead(25) + "Current Version: 2.1.05\r\n"}});
    const Outcome o = Check("127.0.0.1", server.Port(), 2000);
    EXPECT_TRUE(o.newer);
    EXPECT_EQ(o.newest.major, 2);
    EXPECT_EQ(o.newest.minor, 1);
    EXPECT_EQ(o.newest.release, 5);
    EXPECT_EQ(o.newest.build, 7);
}

TEST(VersionCheck, NoNewerVersionLeavesTheResultUntouched)
{
    // 1.0.02 equals the running version, 1.0.3 has a one-digit release and the last answer has no
    // version line, so none counts as newer.
    for (const char* answer : {"Current Version: 1.0.02\r\n", "Current Version: 1.0.3\r\n", "no version\r\n"}) {
        ScriptedHttpServer server({ServerScript::Mode::Answer, {HttpHead(25) + answer}});
        const Outcome o = Check("127.0.0.1", server.Port(), 2000);
        EXPECT_FALSE(o.newer) << answer;
        ExpectUntouched(o.newest);
    }
}

// The answer time bounds the whole answer: a server that never answers, or
// one that keeps sending without ever ending a line, cannot hold the check.
TEST(VersionCheck, SilentOrEndlessServerEndsAtTheAnswerDeadline)
{
    for (ServerScript::Mode mode : {ServerScript::Mode::Silent, ServerScript::Mode::Trickle}) {
        // 50 ms is the trickle pause, and Silent ignores it. With a 500 ms answer timeout, the
        // call must end well inside kEndsWithinMs.
        ScriptedHttpServer server({mode, {}, 50});
        const Outcome o = Check("127.0.0.1", server.Port(), 500);
        EXPECT_FALSE(o.newer);
        EXPECT_LT(o.elapsedMs, kEndsWithinMs);
        ExpectUntouched(o.newest);
        // Joining the server first makes Connected readable; true shows the client got past
        // connect, so the time limit came from the answer phase.
        server.Finish();
        EXPECT_TRUE(server.Connected());
    }
}

TEST(VersionCheck, UnreachableServerFailsQuietly)
{
    // Names under .invalid never resolve, so the second case fails at name lookup rather than at
    // connect.
    struct Case {
        const char* what;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"nothing listens", "127.0.0.1", UnusedLoopbackPort()},
        {"host name that does not resolve", "no-such-host.invalid", 80},
    };
    for (const Case& c : cases) {
        const Outcome o = Check(c.host, c.port, 500);
        EXPECT_FALSE(o.newer) << c.what;
        EXPECT_LT(o.elapsedMs, kEndsWithinMs) << c.what;
        ExpectUntouched(o.newest);
    }
}

// A listener whose queue of pending connections is full: the system drops
// further connection requests, so a connect neither succeeds nor fails.
class FullListener {
public:
    // With a backlog of 0 the system picks a small queue. Each filler connects without blocking,
    // and one that is not writable within 300 ms is still pending. At most 16 are tried; if every
    // connect completes, full_ stays false.
    FullListener()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int size = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        listen(listener_, 0);
        // Connect until one stays pending: the queue is full from then on.
        for (int i = 0; i < 16; ++i) {
            SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            u_long nonBlocking = 1;
            ioctlsocket(s, FIONBIO, &nonBlocking);
            connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(s);
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(s, &writable);
            timeval tv{0, 300000};
            if (select(0, nullptr, &writable, nullptr, &tv) == 0) {
                full_ = true;
                break;
            }
        }
    }
    ~FullListener()
    {
        // The fillers are closed before the listener.
        for (SOCKET s : fillers_) closesocket(s);
        closesocket(listener_);
    }
    std::uint16_t Port() const { return port_; }
    bool Full() const { return full_; }

private:
    WinsockUser winsock_;
    SOCKET listener_;
    bool full_ = false;
    std::uint16_t port_ = 0;
    std::vector<SOCKET> fillers_;
};

TEST(VersionCheck, ServerThatNeverTakesTheConnectionEndsAtTheConnectDeadline)
{
    FullListener server;
    // Without a full queue the check might connect, so the test stops here instead of measuring
    // the wrong deadline.
    ASSERT_TRUE(server.Full());
    const ULONGLONG start = GetTickCount64();
    VersionParts newest{7, 7, 7, 7};
    // Both timeouts are 500 ms; because the connect never completes, only the connect deadline can
    // end the call.
    EXPECT_FALSE(CheckForNewVersionAt({"127.0.0.1", server.Port(), 500, 500}, {1, 0, 2, 1002}, newest));
    EXPECT_LT(GetTickCount64() - start, kEndsWithinMs);
    ExpectUntouched(newest);
}

}  // namespace
