// What the network test library asks of the system's socket library and its
// ICMP echo service.
//
// Only loopback (127.0.0.0/8) is real: real TCP sockets and real ICMP echo.
// Every other destination is answered by the simulated network and never
// touched: an echo is answered only when the installed simulated network says
// so, a TCP connect is refused, and no name other than "localhost" is looked
// up (a DNS query would leave the machine). Addresses are IPv4 in host byte
// order throughout this interface.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qz::net {

// ---- socket library start-up -------------------------------------------------

// Starts the socket library for one more user: 0, or -1 when it cannot start.
int Startup();
// Ends one user's start-up: 0, or -1 when the library was not started.
int Cleanup();
bool Started();
// Test switch: makes every following Startup fail.
void SetStartupFailsForTest(bool fails);

// ---- addresses ------------------------------------------------------------------

constexpr bool IsLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

// The classic dotted-number text: one to four parts separated by ".", each
// decimal, octal (leading 0) or hexadecimal (leading 0x); the last part fills
// the remaining bytes ("127.1" is 127.0.0.1). nullopt when malformed or empty.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

// Looks a host name up. Only "localhost" (any case) is known; needs Startup.
std::optional<std::uint32_t> LookupHostName(std::string_view name);

// ---- ICMP echo ------------------------------------------------------------------

// The most data bytes one echo request can carry (IPv4 and ICMP headers aside).
constexpr std::size_t kMaxEchoData = 65535 - 20 - 8;

enum class EchoStatus {
    Success,      // an echo reply came
    TimedOut,     // nothing within the time-out
    Unreachable,  // a destination-unreachable (or similar error) came back
    Failed,       // the request could not be sent, or the calling worker
                  // thread was stopped while its simulated echo was out
};

struct EchoResult {
    EchoStatus status = EchoStatus::Failed;
    int roundTripMs = 0;  // whole milliseconds, only with Success
};

// Sends one echo request carrying `data` and waits at most `timeoutMs` for its
// reply. Loopback is pinged for real; anything else asks the simulated network,
// whose wait ends early when the calling worker thread is asked to stop.
EchoResult SendEcho(std::uint32_t destination, std::span<const std::uint8_t> data, int timeoutMs);

// The simulated network: the round trip in ms for a destination whose echo is
// answered, nullopt when it is not. By default the simulated adapter and air
// answer; an empty function means nothing answers.
using SimulatedNetwork = std::function<std::optional<int>(std::uint32_t destination)>;
void SetSimulatedNetwork(SimulatedNetwork network);

// ---- ICMP packets (exposed for tests) -------------------------------------------

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// An echo request: type 8, code 0, identifier and sequence big-endian, checksum.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t id, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data);

enum class ReplyKind { Other, EchoReply, Unreachable };

// Classifies one received packet against the request (destination, id,
// sequence). `withIpHeader` is true for what a raw socket delivers.
// `from` is the sender reported by the socket.
ReplyKind ClassifyReply(std::span<const std::uint8_t> packet, bool withIpHeader, std::uint32_t from,
                        std::uint32_t destination, std::uint16_t id, std::uint16_t sequence);

// ---- TCP --------------------------------------------------------------------------

// A TCP socket: its descriptor, or -1 (errno set). Needs Startup.
int TcpSocket();
// Send and receive time-outs in ms; 0 or less waits for ever. 0, or -1.
int SetSendTimeout(int fd, int ms);
int SetReceiveTimeout(int fd, int ms);
// Connects and waits at most `timeoutMs` for the connection; the socket is
// blocking again afterwards. 0, or the errno value of the failure (ETIMEDOUT
// when the time ran out). A destination outside loopback is refused.
int Connect(int fd, std::uint32_t destination, std::uint16_t port, int timeoutMs);
// Sends every byte (completing partial sends) without ever raising SIGPIPE:
// 0, or -1 (errno set).
int SendAll(int fd, const void* data, std::size_t size);
// One receive of at most `size` bytes: the count (0 when the peer closed), or -1.
ssize_t Receive(int fd, void* buffer, std::size_t size);
int CloseSocket(int fd);

// ---- record of what was asked ------------------------------------------------------

enum class Operation { Echo, Connect };
enum class Path {
    IcmpDatagram,  // real unprivileged ICMP socket
    IcmpRaw,       // real raw ICMP socket
    Tcp,           // real TCP connect
    Simulated,     // answered by the simulated network, nothing sent
};

struct Event {
    Operation operation;
    Path path;
    std::uint32_t destination;
    std::size_t dataBytes;  // echo data bytes; 0 for a connect
};

// The latest events (at most a few hundred are kept).
std::vector<Event> Events();
void ClearEvents();

}  // namespace qz::net
