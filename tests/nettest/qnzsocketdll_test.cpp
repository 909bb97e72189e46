/*
 * Drives the socket library through its C entry points against loopback, a simulated network and
 * scripted local TCP peers, checking the return code each call is expected to give. The fixture
 * resets the simulated network and the recorded events, then opens the library. Tear-down
 * disconnects, closes and resets the network again, so each fixture test starts from one open and
 * no connection. Ping tests read the recorded echo events to see which address, path and data size
 * each echo took. TCP tests run a ScriptedServer whose thread plays the peer. The time-out test
 * forks a child into its own network namespace and reads its report back through a pipe.
 */
#include "nettest/QnzSocketDLL.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/net/net.h"

namespace {

namespace net = qz::net;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001u;

// Tries an unprivileged ICMP datagram socket first, then a raw one. If either can be created,
// pinging counts as possible, and the probe socket is closed at once.
bool IcmpSocketsAllowed() {
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Expands to an if statement without braces, so it must stand as a statement of its own.
#define REQUIRE_ICMP()                                                                     \
    if (!IcmpSocketsAllowed())                                                             \
    GTEST_SKIP() << "this system allows neither ICMP datagram sockets (ping_group_range) " \
                    "nor raw sockets, so loopback cannot be pinged"

class QnzSocketDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty function removes any simulated responder an earlier test installed.
        net::SetSimulatedNetwork({});
        net::ClearEvents();
        // Each fixture test starts with exactly one open, which Qnz_Close in tear-down balances.
        ASSERT_EQ(Qnz_Open(), 0);
    }
    void TearDown() override {
        // Runs whether or not the test connected. The -1 for "nothing to disconnect" is expected
        // and ignored.
        Qnz_TelnetDisconnect();
        Qnz_Close();
        net::SetSimulatedNetwork({});
    }

    // Keeps only echo requests from the event log, which also records other operations such as
    // connects.
    static std::vector<net::Event> EchoEvents() {
        std::vector<net::Event> echoes;
        for (const net::Event& e : net::Events()) {
            if (e.operation == net::Operation::Echo)
                echoes.push_back(e);
        }
        return echoes;
    }
};

// ---- library --------------------------------------------------------------------------

TEST(QnzSocketDllOpenTest, VersionAndStartUpResults) {
    EXPECT_EQ(Qnz_GetDLLVersion(), 256);
    EXPECT_EQ(Qnz_Close(), -1);  // never started
    // Opens are counted: two opens need two closes, and the third close finds nothing to end.
    EXPECT_EQ(Qnz_Open(), 0);
    EXPECT_EQ(Qnz_Open(), 0);
    EXPECT_EQ(Qnz_Close(), 0);
    EXPECT_EQ(Qnz_Close(), 0);
    EXPECT_EQ(Qnz_Close(), -1);

    // A forced start-up failure must return -1 and must not count as an open.
    net::SetStartupFailsForTest(true);
    EXPECT_EQ(Qnz_Open(), -1);
    net::SetStartupFailsForTest(false);
    EXPECT_EQ(Qnz_Close(), -1);  // the failed start-up left nothing to end
}

TEST(QnzSocketDllOpenTest, TcpNeedsTheSocketLibraryDottedPingDoesNot) {
    // Without Open, a TCP connect returns -2 and pinging a name returns -1, but a dotted address
    // is still pinged.
    EXPECT_EQ(Qnz_TelnetConnect("127.0.0.1", 9, 100, 100, 100), -2);
    EXPECT_EQ(Qnz_TelnetDisconnect(), -1);
    EXPECT_EQ(Qnz_Ping("localhost", 1000, 64), -1);  // names need the socket library
    REQUIRE_ICMP();
    EXPECT_GE(Qnz_Ping("127.0.0.1", 2000, 64), 1);
}

// ---- ping over loopback ----------------------------------------------------------------

TEST_F(QnzSocketDllTest, PingLoopbackAnswersWithAtLeastOneMillisecond) {
    REQUIRE_ICMP();
    const int rtt = Qnz_Ping("127.0.0.1", 2000, 64);
    EXPECT_GE(rtt, 1);  // well under a millisecond, raised to 1
    EXPECT_LT(rtt, 2000);
    const auto echoes = EchoEvents();
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0].destination, kLoopback);
    // Data bytes are the packet size less 46. For example, 64 gives 18.
    EXPECT_EQ(echoes[0].dataBytes, 18u);
    // A real echo leaves through a datagram or raw socket, never through the simulation.
    EXPECT_NE(echoes[0].path, net::Path::Simulated);
}

TEST_F(QnzSocketDllTest, HostTextTable) {
    REQUIRE_ICMP();
    qz::VirtualClock clock;  // the simulated network's silence costs no real time
    enum Outcome { Answered, Silent, Unresolvable };
    struct Case {
        const char* text;
        Outcome outcome;
        std::uint32_t destination;
    };
    // Answered forms reach real loopback. Silent forms parse to an outside address that the empty
    // simulation leaves unanswered. Unresolvable forms send no echo at all. Short forms fill the
    // low bits: "1.2.3" puts 3 in the last 16 bits, giving 0x01020003, and "127.1" gives
    // 0x7F000001. The single number 2130706433 is that same value.
    const Case cases[] = {
        {"127.0.0.1", Answered, kLoopback},
        {"127.000.000.001", Answered, kLoopback},
        {"0127.0.0.01", Answered, kLoopback},  // leading zeros, not octal
        {"127.1", Answered, kLoopback},        // short form
        {"2130706433", Answered, kLoopback},
        {"0x7f.0.0.1", Answered, kLoopback},
        {"127.5.6.7", Answered, 0x7F050607u},
        {"localhost", Answered, kLoopback},
        {"LOCALHOST", Answered, kLoopback},
        {"192.168.001.010", Silent, 0xC0A8010Au},
        {"010.001.000.005", Silent, 0x0A010005u},
        {"1.2.3", Silent, 0x01020003u},
        {"255.255.255.255", Silent, 0xFFFFFFFFu},
        {"0.0.0.0", Unresolvable, 0},
        {"000.0.00.0", Unresolvable, 0},
        {"", Unresolvable, 0},
        {"127.0.0.256", Unresolvable, 0},
        {"127.0.0.1x", Unresolvable, 0},
        {"1.2.3.4.5", Unresolvable, 0},
        {"12345678901234567890", Unresolvable, 0},
        {"www.example.com", Unresolvable, 0},  // never asked of any resolver
        {"-1", Unresolvable, 0},
    };
    for (const Case& c : cases) {
        // Names the host in any failure inside this iteration.
        SCOPED_TRACE(std::string("host \"") + c.text + "\"");
        net::ClearEvents();
        const int result = Qnz_Ping(c.text, 2000, 64);
        const auto echoes = EchoEvents();
        switch (c.outcome) {
            case Answered:
                EXPECT_GE(result, 1);
                break;
            case Silent:
                EXPECT_EQ(result, 0);
                break;
            case Unresolvable:
                EXPECT_EQ(result, -1);
                EXPECT_TRUE(echoes.empty());
                // Skips the echo checks below, which expect exactly one echo.
                continue;
        }
        ASSERT_EQ(echoes.size(), 1u);
        EXPECT_EQ(echoes[0].destination, c.destination);
        // Only Silent cases go through the simulation. Answered cases leave through a real socket.
        EXPECT_EQ(echoes[0].path == net::Path::Simulated, c.outcome == Silent);
    }
    // Nine characters of a valid address followed by 60 dots, 69 characters in all, must be
    // refused with -1.
    const std::string tooLong = "127.0.0.1" + std::string(60, '.');
    EXPECT_EQ(Qnz_Ping(tooLong.c_str(), 2000, 64), -1);
}

TEST_F(QnzSocketDllTest, EchoDataFollowsPacketSizeClampedToWhatFits) {
    REQUIRE_ICMP();
    // The data size is the packet size less 46, held between 0 and net::kMaxEchoData. 1500 gives
    // 1454, and 46 or less gives 0. INT_MIN and INT_MAX probe both ends of int.
    const struct {
        int packetSize;
        std::size_t dataBytes;
    } cases[] = {
        {64, 18},
        {46, 0},
        {45, 0},
        {0, 0},
        {INT_MIN, 0},
        {1500, 1454},
        {INT_MAX, net::kMaxEchoData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packetSize);
        net::ClearEvents();
        EXPECT_GE(Qnz_Ping("127.0.0.1", 2000, c.packetSize), 1);
        const auto echoes = EchoEvents();
        ASSERT_EQ(echoes.size(), 1u);
        EXPECT_EQ(echoes[0].dataBytes, c.dataBytes);
    }
}

TEST_F(QnzSocketDllTest, FourThreadsPingAtOnce) {
    REQUIRE_ICMP();
    constexpr int kThreads = 4;
    constexpr int kPings = 10;
    // Each thread writes only its own slot, and the slots are read only after every join, so no
    // lock is needed.
    int answered[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &answered] {
            for (int i = 0; i < kPings; ++i) {
                // Threads alternate between two loopback addresses, and each thread uses its own
                // packet size.
                if (Qnz_Ping(t % 2 ? "127.0.0.1" : "127.0.0.2", 2000, 64 + t) >= 1)
                    ++answered[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(answered[t], kPings) << "thread " << t;
}

// What the private-network child saw. Plain data: it crosses a pipe.
struct PrivateNetworkReport {
    bool ran = false;
    // The text is held in fixed char arrays rather than strings, so the whole struct can cross the
    // pipe as raw bytes.
    char skipReason[160] = {};
    char failure[160] = {};
    int rawAnswer = 0;
    net::Path rawPath = net::Path::Simulated;
    int datagramAnswer = 0;
    net::Path datagramPath = net::Path::Simulated;
    // Starts at a value ping is not expected to return, so a field the child never filled stands
    // out.
    int silentRaw = -9;
    long silentRawMs = 0;
    int silentDatagram = -9;
    long silentDatagramMs = 0;
};

// Opens write-only without creating the file, as these paths exist under /proc. A write that takes
// fewer bytes than the text counts as failure.
bool WriteProcFile(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    close(fd);
    return ok;
}

// The time-out test: in a network namespace of its own, where only loopback
// exists and the kernel is told not to answer echoes.
PrivateNetworkReport RunInPrivateNetwork() {
    PrivateNetworkReport r;
    auto fail = [&r](const char* what) {
        std::snprintf(r.failure, sizeof r.failure, "%s: %s", what, std::strerror(errno));
        return r;
    };
    // The ids are read before unshare, because in a new user namespace without maps they no longer
    // read as the outer ids.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // A network namespace on its own needs privilege. If that is refused, a new user namespace
    // created alongside it grants it.
    if (unshare(CLONE_NEWNET) != 0) {
        const int rootErrno = errno;
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::snprintf(r.skipReason, sizeof r.skipReason,
                          "network namespaces are not allowed here (unshare: %s; as user: %s)",
                          std::strerror(rootErrno), std::strerror(errno));
            return r;
        }
        char map[64];
        // Maps id 0 inside the namespace to the caller's id, one id wide.
        std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
        // setgroups must be denied before an unprivileged process may write gid_map. The result of
        // this write is not checked.
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", map))
            return fail("uid_map");
        std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
        if (!WriteProcFile("/proc/self/gid_map", map))
            return fail("gid_map");
    }
    // A new namespace's loopback starts down, so it is brought up through the flags ioctl on a
    // throw-away datagram socket.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0)
        return fail("loopback flags");
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
        return fail("loopback up");
    close(s);

    // Records the result, and optionally the elapsed time and the path of the last event logged
    // during this ping.
    auto ping = [](int timeoutMs, int& result, net::Path* path, long* elapsedMs) {
        net::ClearEvents();
        const auto start = SteadyClock::now();
        result = Qnz_Ping("127.0.0.1", timeoutMs, 64);
        if (elapsedMs) {
            *elapsedMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
                    .count());
        }
        const auto events = net::Events();
        if (path && !events.empty())
            *path = events.back().path;
    };
    // A new namespace starts with ICMP datagram sockets allowed to no group,
    // so the raw socket goes first; then the datagram socket is let in.
    const char* ignoreEchoes = "/proc/sys/net/ipv4/icmp_echo_ignore_all";
    // Answered through a raw socket, since datagram ICMP is not yet allowed here.
    ping(2000, r.rawAnswer, &r.rawPath, nullptr);
    if (!WriteProcFile(ignoreEchoes, "1"))
        return fail("icmp_echo_ignore_all");
    // With echoes ignored, this ping must wait its full 150 ms and report 0.
    ping(150, r.silentRaw, nullptr, &r.silentRawMs);

    if (!WriteProcFile(ignoreEchoes, "0"))
        return fail("icmp_echo_ignore_all");
    // "0 0" lets group 0, which the mapped or privileged caller has, open ICMP datagram sockets.
    if (!WriteProcFile("/proc/sys/net/ipv4/ping_group_range", "0 0"))
        return fail("ping_group_range");
    ping(2000, r.datagramAnswer, &r.datagramPath, nullptr);
    if (!WriteProcFile(ignoreEchoes, "1"))
        return fail("icmp_echo_ignore_all");
    ping(150, r.silentDatagram, nullptr, &r.silentDatagramMs);
    r.ran = true;
    return r;
}

TEST_F(QnzSocketDllTest, NoReplyWithinTimeOutInAPrivateNetwork) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Only the child unshares, so the parent and the later tests keep the original network.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        const PrivateNetworkReport report = RunInPrivateNetwork();
        const ssize_t n = write(fds[1], &report, sizeof report);
        // _exit skips the test framework's and static destructors in the child. The exit status
        // shows whether the whole report was written.
        _exit(n == sizeof report ? 0 : 1);
    }
    close(fds[1]);
    PrivateNetworkReport r;
    // The report is far smaller than a pipe's atomic write size, so one write and one read carry
    // it whole.
    const ssize_t n = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    // The child is reaped before the size check, so a failed assertion leaves no zombie behind.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof r));
    // A refused namespace skips the test instead of failing it, and is checked before ran.
    if (r.skipReason[0] != '\0')
        GTEST_SKIP() << r.skipReason;
    ASSERT_TRUE(r.ran) << r.failure;

    EXPECT_GE(r.rawAnswer, 1);
    EXPECT_EQ(r.rawPath, net::Path::IcmpRaw);
    EXPECT_GE(r.datagramAnswer, 1);
    EXPECT_EQ(r.datagramPath, net::Path::IcmpDatagram);
    EXPECT_EQ(r.silentDatagram, 0);
    EXPECT_GE(r.silentDatagramMs, 150);
    EXPECT_EQ(r.silentRaw, 0);  // its own looped-back request is no answer
    EXPECT_GE(r.silentRawMs, 150);
}

// ---- ping through the simulated network ----------------------------------------------------

TEST_F(QnzSocketDllTest, SimulatedNetworkAnswersOnlyWhileItReachesTheInternet) {
    qz::VirtualClock clock;
    bool online = true;
    std::vector<std::uint32_t> asked;
    // Records every address it is asked about. It returns a round trip in ms, or nullopt for no
    // answer.
    net::SetSimulatedNetwork([&](std::uint32_t address) -> std::optional<int> {
        asked.push_back(address);
        if (!online)
            return std::nullopt;
        return address == 0x01020304u ? 0 : 23;
    });

    qz::Millis start = qz::NowMs();
    EXPECT_EQ(Qnz_Ping("8.8.8.8", 5000, 64), 23);
    EXPECT_EQ(qz::NowMs() - start, 23);           // the round trip passes on the clock
    EXPECT_EQ(Qnz_Ping("1.2.3.4", 5000, 64), 1);  // raised to 1
    // A 23 ms answer against a 20 ms time-out counts as silence.
    EXPECT_EQ(Qnz_Ping("8.8.8.8", 20, 64), 0);    // answer later than the time-out

    online = false;
    start = qz::NowMs();
    EXPECT_EQ(Qnz_Ping("8.8.8.8", 5000, 64), 0);
    EXPECT_EQ(qz::NowMs() - start, 5000);  // silence lasts the whole time-out

    net::SetSimulatedNetwork({});
    // With no responder, the ping gives 0 and asks nothing, so asked holds four addresses after
    // five pings.
    EXPECT_EQ(Qnz_Ping("8.8.8.8", 5000, 64), 0);

    EXPECT_EQ(asked,
              (std::vector<std::uint32_t>{0x08080808u, 0x01020304u, 0x08080808u, 0x08080808u}));
    // No packet left: every echo stayed in the simulation.
    const auto echoes = EchoEvents();
    // All five pings are counted, including the one made after the responder was removed.
    ASSERT_EQ(echoes.size(), 5u);
    for (const net::Event& e : echoes) {
        EXPECT_EQ(e.path, net::Path::Simulated);
        EXPECT_EQ(e.dataBytes, 18u);
    }
}

// ---- TCP client --------------------------------------------------------------------------

bool WriteAll(int fd, const std::string& data) {
    // Loops over partial sends. MSG_NOSIGNAL turns a send to a closed peer into an error instead
    // of SIGPIPE.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns fewer bytes if the peer closes or fails first. Scripts use this to wait until the client
// goes.
std::string ReadExactly(int fd, std::size_t size) {
    std::string data(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = recv(fd, data.data() + done, size - done, 0);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
}

// Listens on a free loopback port and runs a script on the first connection
// it accepts.
class ScriptedServer {
public:
    // The address has port 0, so bind takes a free port, which getsockname reads back. If setup
    // fails, a non-fatal failure is recorded and Port() stays 0.
    explicit ScriptedServer(std::function<void(int client)> script = {}, int backlog = 4) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        socklen_t length = sizeof address;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listen_, backlog) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
            return;
        }
        port_ = ntohs(address.sin_port);
        if (script) {
            // Without a script, no thread runs and connections only sit in the queue. With one,
            // only the first connection is accepted.
            thread_ = std::thread([this, script = std::move(script)] {
                const int client = accept(listen_, nullptr, nullptr);
                if (client < 0)
                    return;
                // Published so the destructor can end a recv the script is blocked in. It is reset
                // to -1 before close, so the destructor never shuts down a reused descriptor
                // number.
                client_.store(client);
                script(client);
                client_.store(-1);
                close(client);
            });
        }
    }
    ~ScriptedServer() {
        // Ends a pending accept and a script still waiting for the client.
        shutdown(listen_, SHUT_RDWR);
        if (const int client = client_.load(); client >= 0)
            shutdown(client, SHUT_RDWR);
        // Joins after both shutdowns. Joining first could wait forever on accept or recv.
        Join();
        // Closed only after the thread is gone, since the thread may still be in accept on it.
        close(listen_);
    }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    int Port() const { return port_; }

private:
    int listen_ = -1;
    int port_ = 0;
    std::atomic<int> client_{-1};
    std::thread thread_;
};

// Filled with 'X' and no terminator, so output the library fails to terminate shows as a mismatch.
std::unique_ptr<char[]> OutBuffer() {
    auto out = std::make_unique<char[]>(QNZ_OUT_BUFFER_SIZE);
    std::memset(out.get(), 'X', QNZ_OUT_BUFFER_SIZE);
    return out;
}

// Only the last time-out is varied by the tests.
int ConnectTo(const ScriptedServer& server, int receiveMs = 2000) {
    return Qnz_TelnetConnect("127.0.0.1", server.Port(), 1000, 1000, receiveMs);
}

TEST_F(QnzSocketDllTest, CommandReplyIsCopiedAndTerminated) {
    std::string received;
    ScriptedServer server([&](int client) {
        received = ReadExactly(client, 8);
        WriteAll(client, "ready");
        ReadExactly(client, 1);  // until the client goes
    });
    ASSERT_EQ(ConnectTo(server), 0);
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetSendCommand("status\r\n", out.get()), 0);
    EXPECT_STREQ(out.get(), "ready");
    EXPECT_EQ(Qnz_TelnetDisconnect(), 0);
    // Joins before reading received, which the script thread writes.
    server.Join();
    EXPECT_EQ(received, "status\r\n");  // bytes pass unchanged
}

TEST_F(QnzSocketDllTest, SecondReceiveThatGetsNothingKeepsTheFirstReply) {
    ScriptedServer server([](int client) {
        ReadExactly(client, 4);
        WriteAll(client, "first reply");
    });  // closes after the one reply
    ASSERT_EQ(ConnectTo(server), 0);
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetSendCommandReceive("show", out.get()), 0);
    EXPECT_STREQ(out.get(), "first reply");
    // Once closed, a receive gets nothing and says so with an empty text.
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), 0);
    EXPECT_STREQ(out.get(), "");
}

TEST_F(QnzSocketDllTest, ReceiveTimesOut) {
    // Connected with a 50 ms receive time-out. The receive and both commands that wait for a reply
    // each give -5.
    ScriptedServer server([](int client) { ReadExactly(client, 100); });  // never answers
    ASSERT_EQ(ConnectTo(server, 50), 0);
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), -5);
    EXPECT_EQ(Qnz_TelnetSendCommand("hello", out.get()), -5);
    EXPECT_EQ(Qnz_TelnetSendCommandReceive("hello", out.get()), -5);
}

TEST_F(QnzSocketDllTest, FailedConnectsReturnTheirOwnCode) {
    int port;
    {
        // With no script there is no thread. The port is free again once the server is destroyed.
        ScriptedServer closed;
        port = closed.Port();
    }  // nobody listens there any more
    EXPECT_EQ(Qnz_TelnetConnect("127.0.0.1", port, 1000, 1000, 1000), QNZ_ERR_CONNECT);
    // Nothing stays open, and the dead connection reads as a failure.
    EXPECT_EQ(Qnz_TelnetSendChar("x", 0), -4);
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), -5);
    EXPECT_EQ(Qnz_TelnetDisconnect(), -1);

    net::ClearEvents();
    EXPECT_EQ(Qnz_TelnetConnect("10.0.0.1", 23, 1000, 1000, 1000), QNZ_ERR_CONNECT);
    const auto events = net::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].path, net::Path::Simulated);
    EXPECT_EQ(events[0].destination, 0x0A000001u);

    // 70000 lies outside the 16-bit port range and must be reported as a connect failure.
    EXPECT_EQ(Qnz_TelnetConnect("127.0.0.1", 70000, 1000, 1000, 1000), QNZ_ERR_CONNECT);
    EXPECT_EQ(Qnz_TelnetDisconnect(), -1);
}

TEST_F(QnzSocketDllTest, ConnectNotEstablishedWithinTheTimeOutFails) {
    // A listener whose queue is full drops further connection requests.
    ScriptedServer server({}, 0);
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(kLoopback);
    // This connection fills the listener's queue, so the library's own attempt is left unanswered.
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto start = SteadyClock::now();
    EXPECT_EQ(Qnz_TelnetConnect("127.0.0.1", server.Port(), 100, 100, 100), QNZ_ERR_CONNECT);
    // The failure must come after the full 100 ms connect time-out, not at once.
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(100));
    close(filler);
}

TEST_F(QnzSocketDllTest, AcceptThenResetFailsWithoutSignals) {
    // The reset comes only once the client has seen its connection made: a
    // reset racing the connect would make the connect itself fail.
    std::promise<void> connected;
    std::future<void> seen = connected.get_future();
    ScriptedServer server([&seen](int client) {
        seen.wait();
        const linger abort{1, 0};  // close with a reset
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    });
    const int rc = ConnectTo(server);
    // Released before the assertion, so the script does not wait forever even when the connect
    // failed.
    connected.set_value();
    ASSERT_EQ(rc, 0);
    server.Join();
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), -5);
    // Sending on the dead connection fails each time and never raises SIGPIPE.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Qnz_TelnetSendChar("x", 0), -4);
    EXPECT_EQ(Qnz_TelnetSendCommand("status", out.get()), -4);
    EXPECT_EQ(Qnz_TelnetSendCommandReceive("status", out.get()), -4);
}

// A 1500-byte out buffer that ends where an unmapped page begins: a write
// past it is a crash, with or without a sanitizer.
class GuardedBuffer {
public:
    // Maps two pages and makes the second inaccessible. data() is the last QNZ_OUT_BUFFER_SIZE
    // bytes of the first page, which assumes the buffer is no larger than a page.
    GuardedBuffer() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        base_ =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        mprotect(static_cast<char*>(base_) + page_, page_, PROT_NONE);
        std::memset(data(), 'X', QNZ_OUT_BUFFER_SIZE);
    }
    ~GuardedBuffer() { munmap(base_, 2 * page_); }
    char* data() { return static_cast<char*>(base_) + page_ - QNZ_OUT_BUFFER_SIZE; }

private:
    std::size_t page_ = 0;
    void* base_ = nullptr;
};

TEST_F(QnzSocketDllTest, ReceiveOf1500BytesFitsA1500ByteBufferBeforeAGuardPage) {
    const std::string reply(1500, 'r');
    ScriptedServer server([&](int client) {
        ReadExactly(client, 1);
        WriteAll(client, reply);
        ReadExactly(client, 1);
    });
    ASSERT_EQ(ConnectTo(server), 0);
    GuardedBuffer out;
    EXPECT_EQ(Qnz_TelnetSendCommand("?", out.data()), 0);
    // 1499 bytes plus the terminator fill the 1500-byte buffer exactly. The last 'r' is left for
    // the next receive.
    EXPECT_EQ(std::string(out.data()), reply.substr(0, 1499));
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.data()), 0);
    EXPECT_EQ(std::string(out.data()), "r");
}

TEST_F(QnzSocketDllTest, ReceiveTakesAtMost1499BytesAndTerminatesThem) {
    std::string reply(2000, '\0');
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char>('a' + i % 26);
    ScriptedServer server([&](int client) {
        ReadExactly(client, 1);
        WriteAll(client, reply);
        ReadExactly(client, 1);
    });
    ASSERT_EQ(ConnectTo(server), 0);
    auto out = OutBuffer();  // exactly QNZ_OUT_BUFFER_SIZE: the sanitizer sees any overrun
    EXPECT_EQ(Qnz_TelnetSendCommand("?", out.get()), 0);
    EXPECT_EQ(std::string(out.get()), reply.substr(0, 1499));
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), 0);
    // The second receive takes what remains: bytes 1499 to 1999, 501 in all.
    EXPECT_EQ(std::string(out.get()), reply.substr(1499, 1499));
}

TEST_F(QnzSocketDllTest, LongCommandIsSentWhole) {
    std::string command(4000, '\0');
    for (std::size_t i = 0; i < command.size(); ++i)
        command[i] = static_cast<char>('A' + i % 26);
    std::string received;
    ScriptedServer server([&](int client) {
        received = ReadExactly(client, command.size());
        WriteAll(client, "ok");
        ReadExactly(client, 1);
    });
    ASSERT_EQ(ConnectTo(server), 0);
    // An exact-size heap copy lets a sanitizer catch any read past the terminator.
    auto heapCommand = std::make_unique<char[]>(command.size() + 1);
    std::memcpy(heapCommand.get(), command.c_str(), command.size() + 1);
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetSendCommand(heapCommand.get(), out.get()), 0);
    EXPECT_STREQ(out.get(), "ok");
    EXPECT_EQ(Qnz_TelnetDisconnect(), 0);
    server.Join();
    EXPECT_EQ(received, command);
}

TEST_F(QnzSocketDllTest, SingleCharactersTravelBothWays) {
    std::string received;
    ScriptedServer server([&](int client) {
        received = ReadExactly(client, 2);
        WriteAll(client, "#");
        ReadExactly(client, 1);
    });
    ASSERT_EQ(ConnectTo(server), 0);
    EXPECT_EQ(Qnz_TelnetSendChar("yes", 0), 0);  // only the first character
    EXPECT_EQ(Qnz_TelnetSendChar("\r", 0), 0);
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), 0);
    EXPECT_STREQ(out.get(), "#");
    EXPECT_EQ(Qnz_TelnetDisconnect(), 0);
    server.Join();
    EXPECT_EQ(received, "y\r");
}

int OpenDescriptorCount() {
    int count = 0;
    // Also counts ".", ".." and the descriptor opendir holds. That constant offset cancels when
    // two counts are compared.
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

TEST_F(QnzSocketDllTest, ConnectClosesThePreviousSocket) {
    ScriptedServer server({}, 8);  // the queue accepts the connections; nobody picks them up
    const int before = OpenDescriptorCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ConnectTo(server), 0);
    // Three connects leave one extra descriptor, so each connect closed the socket before it.
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    // Connecting by name also replaces the earlier socket.
    EXPECT_EQ(Qnz_TelnetConnect("localhost", server.Port(), 1000, 1000, 1000), 0);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    EXPECT_EQ(Qnz_TelnetDisconnect(), 0);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(QnzSocketDllTest, SecondDisconnectLeavesAReusedDescriptorAlone) {
    EXPECT_EQ(Qnz_TelnetDisconnect(), -1);  // nothing opened yet
    ScriptedServer server({}, 8);
    ASSERT_EQ(ConnectTo(server), 0);
    EXPECT_EQ(Qnz_TelnetDisconnect(), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // likely takes the number the socket had
    // Must return -1 and leave the pipe, which may hold the old number, open.
    EXPECT_EQ(Qnz_TelnetDisconnect(), -1);
    EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
    EXPECT_NE(fcntl(fds[1], F_GETFD), -1);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(QnzSocketDllTest, UnresolvableHostsAreReported) {
    for (const char* host :
         {"", "no.such.host", "localhos", "1.2.3.4.5", "300.1.1.1", " 127.0.0.1"}) {
        EXPECT_EQ(Qnz_TelnetConnect(host, 23, 100, 100, 100), -1) << '"' << host << '"';
    }
    EXPECT_EQ(Qnz_TelnetConnect(nullptr, 23, 100, 100, 100), -1);
    EXPECT_EQ(Qnz_TelnetDisconnect(), -1);  // nothing was opened for them
}

// A connect that fails for any reason ends the earlier link: nothing sent
// afterwards reaches the earlier peer, and sends and receives report failure.
TEST_F(QnzSocketDllTest, FailedResolveDropsThePreviousConnection) {
    struct Case {
        const char* host;
        int port;
        int code;
    } cases[] = {
        {"1.2.3.4.5", 23, QNZ_ERR_RESOLVE},
        {"no.such.host", 23, QNZ_ERR_RESOLVE},
        {nullptr, 23, QNZ_ERR_RESOLVE},
        {"127.0.0.1", 70000, QNZ_ERR_CONNECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host ? c.host : "(null)");
        std::string received;
        // Collects everything until the connection ends, so received shows what reached this peer.
        ScriptedServer peer([&received](int client) {
            char buffer[256];
            ssize_t n;
            while ((n = recv(client, buffer, sizeof buffer, 0)) > 0)
                received.append(buffer, static_cast<std::size_t>(n));
        });
        ASSERT_EQ(ConnectTo(peer), 0);
        EXPECT_EQ(Qnz_TelnetSendChar("a", 0), 0);
        // Whether resolving or connecting fails, the earlier link must be gone afterwards.
        EXPECT_EQ(Qnz_TelnetConnect(c.host, c.port, 100, 100, 100), c.code);
        auto out = OutBuffer();
        EXPECT_EQ(Qnz_TelnetSendChar("b", 0), -4);
        EXPECT_EQ(Qnz_TelnetSendCommand("after", out.get()), -4);
        EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), -5);
        EXPECT_EQ(Qnz_TelnetDisconnect(), -1);
        // The join can return only after the library has closed the earlier socket and ended the
        // recv loop.
        peer.Join();  // the peer saw its connection end
        EXPECT_EQ(received, "a");
    }
}

TEST_F(QnzSocketDllTest, NullPointersGiveErrorCodes) {
    auto out = OutBuffer();
    // A null host gives -1. A null send text gives -4. A null receive buffer gives -5, even when
    // the text is valid.
    EXPECT_EQ(Qnz_Ping(nullptr, 100, 64), -1);
    EXPECT_EQ(Qnz_TelnetSendChar(nullptr, 0), -4);
    EXPECT_EQ(Qnz_TelnetReceiveChar(nullptr), -5);
    EXPECT_EQ(Qnz_TelnetSendCommand(nullptr, out.get()), -4);
    EXPECT_EQ(Qnz_TelnetSendCommand("x", nullptr), -5);
    EXPECT_EQ(Qnz_TelnetSendCommandReceive(nullptr, out.get()), -4);
    EXPECT_EQ(Qnz_TelnetSendCommandReceive("x", nullptr), -5);
}

TEST_F(QnzSocketDllTest, SendAndReceiveWithoutAConnectionFail) {
    auto out = OutBuffer();
    EXPECT_EQ(Qnz_TelnetSendChar("x", 0), -4);
    EXPECT_EQ(Qnz_TelnetReceiveChar(out.get()), -5);
    EXPECT_EQ(Qnz_TelnetSendCommand("x", out.get()), -4);
}

}  // namespace
