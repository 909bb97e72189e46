/*
 * Tests the networking layer's pure parts and its simulated paths. Startup and Cleanup keep a
 * process-wide use count that gates host lookup, so each test pairs them. The ICMP helpers build
 * echo replies, IP headers and error messages by hand and feed them to ClassifyReply, which must
 * accept only a reply matching our identifier, sequence and destination, or an error quoting our
 * request. The last tests check that a TCP connect outside loopback is answered by simulation and
 * that stopping a worker ends a simulated echo wait.
 */
#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/sim/simnet.h"

namespace {

namespace net = qz::net;

TEST(NetAddressTest, ParsesDottedNumbersLikeTheClassicParser) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> address;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001u},
        {"192.168.1.10", 0xC0A8010Au},
        {"127.1", 0x7F000001u},  // last part fills the rest
        {"1.2.3", 0x01020003u},
        {"2130706433", 0x7F000001u},
        {"0x7f.0.0.1", 0x7F000001u},  // hexadecimal part
        {"010.0.0.1", 0x08000001u},   // octal part
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"1.0xffffff", 0x01FFFFFFu},
        {"", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.16777216", std::nullopt},
        {"4294967296", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1", std::nullopt},
        {"08", std::nullopt},
        {"0x", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"127.0.0.1x", std::nullopt},
        {"-1", std::nullopt},
        {"a.b.c.d", std::nullopt},
    };
    // Parts follow the classic rules: 0x starts hex, a leading 0 starts octal, and the last part
    // fills the remaining bytes. So 1.0xffffff is 0x01000000 + 0xFFFFFF, while 1.16777216 needs 25
    // bits and fails.
    for (const Case& c : cases) {
        EXPECT_EQ(net::ParseDottedAddress(c.text), c.address) << '"' << c.text << '"';
    }
}

TEST(NetAddressTest, OnlyLocalhostIsKnownAndOnlyOnceStarted) {
    // Cleanup returns -1 once the count is zero, so this loop drains any count left over.
    while (net::Cleanup() == 0) {
    }
    EXPECT_FALSE(net::LookupHostName("localhost"));
    ASSERT_EQ(net::Startup(), 0);
    EXPECT_EQ(net::LookupHostName("localhost"), 0x7F000001u);
    EXPECT_EQ(net::LookupHostName("LocalHost"), 0x7F000001u);
    for (const char* name : {"localhost.", "localhos", "example.com", "gateway", ""}) {
        EXPECT_FALSE(net::LookupHostName(name)) << name;
    }
    EXPECT_EQ(net::Cleanup(), 0);
    EXPECT_EQ(net::Cleanup(), -1);
}

TEST(NetAddressTest, StartupCountsItsUsersAndCanBeMadeToFail) {
    EXPECT_EQ(net::Startup(), 0);
    EXPECT_EQ(net::Startup(), 0);
    EXPECT_EQ(net::Cleanup(), 0);
    EXPECT_TRUE(net::Started());
    EXPECT_EQ(net::Cleanup(), 0);
    EXPECT_FALSE(net::Started());
    // The failure switch must be turned off again before anything else calls Startup.
    net::SetStartupFailsForTest(true);
    EXPECT_EQ(net::Startup(), -1);
    EXPECT_FALSE(net::Started());
    net::SetStartupFailsForTest(false);
}

// ---- ICMP packets -------------------------------------------------------------------

constexpr std::uint32_t kDest = 0x7F000001u;
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kSeq = 7;

// The checksum field is zeroed first because it is part of the summed data; once the result is
// stored, summing the whole packet gives 0.
void SetChecksum(std::vector<std::uint8_t>& icmp) {
    icmp[2] = icmp[3] = 0;
    const std::uint16_t sum = net::InternetChecksum(icmp);
    icmp[2] = static_cast<std::uint8_t>(sum >> 8);
    icmp[3] = static_cast<std::uint8_t>(sum);
}

std::vector<std::uint8_t> WithIpHeader(std::uint32_t source, std::uint32_t destination,
                                       const std::vector<std::uint8_t>& icmp,
                                       std::uint8_t protocol = 1) {
    std::vector<std::uint8_t> p(20);
    // 0x45 is IPv4 with a 20-byte header. Bytes 2-3 hold the total length big-endian, byte 8 the
    // TTL, byte 9 the protocol (1 for ICMP), then come the source and destination addresses.
    p[0] = 0x45;
    const std::size_t total = 20 + icmp.size();
    p[2] = static_cast<std::uint8_t>(total >> 8);
    p[3] = static_cast<std::uint8_t>(total);
    p[8] = 64;
    p[9] = protocol;
    for (int i = 0; i < 4; ++i) {
        p[12 + i] = static_cast<std::uint8_t>(source >> (24 - 8 * i));
        p[16 + i] = static_cast<std::uint8_t>(destination >> (24 - 8 * i));
    }
    p.insert(p.end(), icmp.begin(), icmp.end());
    return p;
}

std::vector<std::uint8_t> Reply(std::uint16_t id, std::uint16_t seq) {
    const std::uint8_t data[18] = {};
    auto icmp = net::BuildEchoRequest(id, seq, data);
    // Type 0 turns the request into an echo reply, which invalidates the old checksum.
    icmp[0] = 0;
    SetChecksum(icmp);
    return icmp;
}

std::vector<std::uint8_t> ErrorAbout(std::uint8_t type, std::uint16_t id) {
    const std::uint8_t data[18] = {};
    const auto request = WithIpHeader(0x7F000001u, kDest, net::BuildEchoRequest(id, kSeq, data));
    // An ICMP error has an 8-byte header (type, code, checksum, unused word) followed by the
    // offending IP header and the first 8 bytes of its payload: 20 + 8 = 28 bytes, which carry our
    // identifier.
    std::vector<std::uint8_t> icmp{type, 1, 0, 0, 0, 0, 0, 0};
    icmp.insert(icmp.end(), request.begin(), request.begin() + 28);
    SetChecksum(icmp);
    return icmp;
}

TEST(NetIcmpTest, EchoRequestCarriesIdsDataAndAValidChecksum) {
    const std::uint8_t data[3] = {1, 2, 3};
    const auto p = net::BuildEchoRequest(0xABCD, 0x0102, data);
    ASSERT_EQ(p.size(), 11u);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[4], 0xAB);
    EXPECT_EQ(p[5], 0xCD);
    EXPECT_EQ(p[6], 0x01);
    EXPECT_EQ(p[7], 0x02);
    EXPECT_EQ(p[10], 3);
    EXPECT_EQ(net::InternetChecksum(p), 0);  // a valid checksum sums to zero
    // Known value: the sum of 0x0001 and 0xF203 is 0xF204, complemented 0x0DFB.
    const std::uint8_t words[] = {0x00, 0x01, 0xF2, 0x03};
    EXPECT_EQ(net::InternetChecksum(words), 0x0DFB);
}

TEST(NetIcmpTest, OnlyOurEchoReplyCountsAsAnswer) {
    auto badSum = Reply(kId, kSeq);
    // Byte 9 lies in the data, so the packet is unchanged except that it no longer matches its
    // checksum.
    badSum[9] ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packet;
        bool withIp;
        std::uint32_t from;
        net::ReplyKind kind;
    };
    const std::uint8_t data[18] = {};
    const Case cases[] = {
        {"our reply", WithIpHeader(kDest, kDest, Reply(kId, kSeq)), true, kDest,
         net::ReplyKind::EchoReply},
        {"our reply, ICMP socket", Reply(kId, kSeq), false, kDest, net::ReplyKind::EchoReply},
        {"our own request looped back",
         WithIpHeader(kDest, kDest, net::BuildEchoRequest(kId, kSeq, data)), true, kDest,
         net::ReplyKind::Other},
        {"other identifier", WithIpHeader(kDest, kDest, Reply(kId + 1, kSeq)), true, kDest,
         net::ReplyKind::Other},
        {"other sequence", WithIpHeader(kDest, kDest, Reply(kId, kSeq + 1)), true, kDest,
         net::ReplyKind::Other},
        {"other source", WithIpHeader(0x7F000002u, kDest, Reply(kId, kSeq)), true, 0x7F000002u,
         net::ReplyKind::Other},
        {"bad checksum", WithIpHeader(kDest, kDest, badSum), true, kDest, net::ReplyKind::Other},
        {"not ICMP", WithIpHeader(kDest, kDest, Reply(kId, kSeq), 17), true, kDest,
         net::ReplyKind::Other},
        {"truncated", {0x45, 0, 0, 24}, true, kDest, net::ReplyKind::Other},
        {"unreachable about our request", WithIpHeader(0x7F000002u, kDest, ErrorAbout(3, kId)),
         true, 0x7F000002u, net::ReplyKind::Unreachable},
        {"time exceeded about our request", WithIpHeader(0x0A000001u, kDest, ErrorAbout(11, kId)),
         true, 0x0A000001u, net::ReplyKind::Unreachable},
        {"unreachable about another request",
         WithIpHeader(0x7F000002u, kDest, ErrorAbout(3, kId + 1)), true, 0x7F000002u,
         net::ReplyKind::Other},
    };
    // withIp says whether the packet still starts with its IP header or is bare ICMP, as from an
    // ICMP socket. A reply from any other source is ignored, yet an unreachable or time-exceeded
    // error from another host counts if it quotes our identifier. Protocol 17 is not ICMP, and the
    // truncated packet claims 24 bytes but has only 4.
    for (const Case& c : cases) {
        EXPECT_EQ(net::ClassifyReply(c.packet, c.withIp, c.from, kDest, kId, kSeq), c.kind)
            << c.what;
    }
}

TEST(NetTcpTest, ConnectOutsideLoopbackIsRefusedWithoutTouchingTheNetwork) {
    ASSERT_EQ(net::Startup(), 0);
    const int fd = net::TcpSocket();
    ASSERT_GE(fd, 0);
    net::ClearEvents();
    // The refusal comes from the simulated path, recorded as a single Connect event that carries
    // the destination.
    EXPECT_EQ(net::Connect(fd, 0x08080808u, 80, 1000), ECONNREFUSED);
    const auto events = net::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, net::Operation::Connect);
    EXPECT_EQ(events[0].path, net::Path::Simulated);
    EXPECT_EQ(events[0].destination, 0x08080808u);
    // Nothing was even attempted: the socket has no peer and no local port.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_EQ(local.sin_port, 0);
    EXPECT_EQ(net::CloseSocket(fd), 0);
    net::Cleanup();
}

}  // namespace

// A worker thread stopped while its simulated echo is out gets its answer at
// once, on the virtual clock and on the real one alike.
TEST(NetIcmpTest, StoppingAWorkerEndsItsSimulatedEchoWait) {
    for (const bool virtualTime : {true, false}) {
        SCOPED_TRACE(virtualTime ? "virtual clock" : "real clock");
        std::unique_ptr<qz::VirtualClock> clock;
        if (virtualTime)
            clock = std::make_unique<qz::VirtualClock>();
        // An empty simulated network never answers, so only the stop can end the 60000 ms wait.
        net::SetSimulatedNetwork({});  // nothing answers
        std::atomic<bool> sent{false};
        net::EchoResult result;
        qz::WorkerThread worker;
        worker.Start("Echo", [&](qz::WorkerThread&) {
            sent = true;
            result = net::SendEcho(0xC0000201u, {}, 60000);
        });
        // Waits until the worker is about to send before asking it to stop.
        while (!sent.load())
            qz::WaitPumping(1);
        const qz::Millis asked = qz::NowMs();
        worker.RequestStop();
        worker.Join();
        EXPECT_EQ(result.status, net::EchoStatus::Failed);
        if (virtualTime) {
            // On the virtual clock, staying below the 60000 ms timeout shows that the wait ended
            // early rather than the clock being run forward through it.
            EXPECT_LT(qz::NowMs() - asked, 60000);
        }
    }
    // Sets the simulated network to qz::sim::PingRoute for whatever runs next.
    net::SetSimulatedNetwork(qz::sim::PingRoute);
}
