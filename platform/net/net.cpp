#include "platform/net/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/sim/simnet.h"

namespace qz::net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Count of Startup calls not yet matched by Cleanup; Started is true while it is above 0.
std::atomic<int> g_startups{0};
// Set by SetStartupFailsForTest; while true, Startup returns -1 without counting.
std::atomic<bool> g_startupFails{false};

// Guards g_simulated, which SetSimulatedNetwork can replace while another thread's echo is reading
// it.
std::mutex g_simMutex;
// The simulated adapter and air answer by default; tests may install their own.
SimulatedNetwork g_simulated = qz::sim::PingRoute;

// When the list holds this many events, Record drops the oldest before adding, so Events returns
// at most the latest 512.
constexpr std::size_t kMaxEvents = 512;
std::mutex g_eventMutex;
std::deque<Event> g_events;

void Record(Operation op, Path path, std::uint32_t destination, std::size_t dataBytes) {
    std::lock_guard lock(g_eventMutex);
    if (g_events.size() == kMaxEvents)
        g_events.pop_front();
    g_events.push_back({op, path, destination, dataBytes});
}

// Identifier and sequence of each echo: different for every call, and seeded
// per process so that two processes pinging at once do not take each other's
// replies for their own.
std::pair<std::uint16_t, std::uint16_t> NextEchoIds() {
    // Computed once, on the first call, from the process id and the steady clock; the shared
    // atomic counter then moves both values on each call, also across threads.
    static const std::uint32_t seed =
        static_cast<std::uint32_t>(::getpid()) * 2654435761u ^
        static_cast<std::uint32_t>(SteadyClock::now().time_since_epoch().count());
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = counter.fetch_add(1);
    return {static_cast<std::uint16_t>((seed >> 16) + n),
            static_cast<std::uint16_t>(seed + n * 7919u)};
}

// Big-endian (network order) reads of wire bytes; the caller makes sure 2 or 4 bytes are there.
std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t Read32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The IPv4 header at the start of `packet`: its length, or 0 when it is not a
// well-formed header of an ICMP packet.
std::size_t IcmpIpHeaderLength(std::span<const std::uint8_t> packet) {
    if (packet.size() < 20 || (packet[0] >> 4) != 4)
        return 0;
    // The low nibble of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes. A length
    // past the packet's end means the packet was cut short.
    const std::size_t length = std::size_t{packet[0] & 0x0Fu} * 4;
    if (length < 20 || length > packet.size() || packet[9] != IPPROTO_ICMP)
        return 0;
    return length;
}

// Closes the socket on every return path of LoopbackEcho; copying is deleted so the descriptor is
// closed exactly once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Milliseconds left until `deadline`, rounded up so that a wait never ends
// early; 0 once it has passed.
int MsUntil(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero())
        return 0;
    // Rounding up means 1.2 ms left gives 2, so poll never returns before the deadline. The cap
    // keeps the value within poll's int argument.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, 0x7FFFFFFF));
}

// Simulated time passes on the program's clock: virtual under test, real
// (scaled) otherwise, without dispatching the caller's events. A worker
// thread's stop ends the wait, so that no one joining it at the program's end
// waits out an echo's time-out. False when it ended so.
bool SimulatedWait(int ms) {
    // Null when the caller is not a stoppable worker thread; then only the time ends the wait.
    const std::atomic<bool>* stop = CurrentThreadStopFlag();
    if (ms > 0) {
        if (VirtualClock::Active()) {
            WaitPumping(ms, stop);
        } else {
            // The real wait is ms times TimeScale(): with ms 100 and a scale of 0.5 it lasts 50
            // ms.
            const auto end = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                      std::chrono::duration<double, std::milli>(
                                                          static_cast<double>(ms) * TimeScale()));
            // Sleeping in slices of at most 10 ms lets a stop request end the wait within about
            // one slice.
            constexpr auto kSlice = std::chrono::milliseconds(10);
            for (auto now = SteadyClock::now(); now < end; now = SteadyClock::now()) {
                if (stop != nullptr && stop->load())
                    break;
                std::this_thread::sleep_for(std::min<SteadyClock::duration>(end - now, kSlice));
            }
        }
    }
    // Checked after the wait, so a stop that arrived during WaitPumping or the last slice also
    // gives false.
    return stop == nullptr || !stop->load();
}

EchoResult SimulatedEcho(std::uint32_t destination, int timeoutMs) {
    SimulatedNetwork network;
    {
        std::lock_guard lock(g_simMutex);
        // Copied under the lock and called outside it, so a slow network function does not hold up
        // SetSimulatedNetwork, and a replacement made mid-call does not affect this echo.
        network = g_simulated;
    }
    const std::optional<int> roundTrip = network ? network(destination) : std::nullopt;
    if (roundTrip) {
        // A negative round trip counts as 0 ms. One longer than the time-out counts as no answer:
        // with a round trip of 30 and timeoutMs 20, the echo waits 20 ms and reports TimedOut.
        const int ms = std::max(*roundTrip, 0);
        if (ms <= timeoutMs) {
            if (!SimulatedWait(ms))
                return {EchoStatus::Failed, 0};
            return {EchoStatus::Success, ms};
        }
    }
    // An unanswered echo still takes its full time-out, as a real one would.
    if (!SimulatedWait(timeoutMs))
        return {EchoStatus::Failed, 0};
    return {EchoStatus::TimedOut, 0};
}

EchoResult LoopbackEcho(std::uint32_t destination, std::span<const std::uint8_t> data,
                        int timeoutMs) {
    // The unprivileged ICMP socket where the system allows it; the raw one
    // otherwise (root or CAP_NET_RAW).
    bool raw = false;
    // Tried first because it needs no privilege. If the system refuses it, the raw socket is
    // tried; if both fail, the echo fails without sending anything.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        raw = true;
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    if (fd < 0)
        return {EchoStatus::Failed, 0};
    Descriptor socketFd(fd);

    auto [id, sequence] = NextEchoIds();
    const std::vector<std::uint8_t> request = BuildEchoRequest(id, sequence, data);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(destination);

    // The round trip is measured from just before the send, and the deadline includes the time the
    // send takes.
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    ssize_t sent;
    // Retried when a signal interrupts it. A failed or short send fails the echo before anything
    // is recorded.
    do {
        sent = ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size()))
        return {EchoStatus::Failed, 0};
    Record(Operation::Echo, raw ? Path::IcmpRaw : Path::IcmpDatagram, destination, data.size());

    // On a datagram ICMP socket the request goes out with the kernel's identifier and replies come
    // back with it, so that identifier is read after the send for matching. If getsockname fails,
    // the generated id is kept.
    if (!raw) {
        // The kernel puts the socket's own identifier into the request.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            id = ntohs(local.sin_port);
        }
    }

    // Large enough for any IPv4 datagram, so a reply is never cut short.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const int waitMs = MsUntil(deadline);
        pollfd p{fd, POLLIN, 0};
        // An interrupted poll is retried with whatever time is left.
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return {EchoStatus::Failed, 0};
        }
        if (ready == 0) {
            // Only a poll that returns after the deadline has actually passed ends the echo as
            // TimedOut.
            if (MsUntil(deadline) > 0)
                continue;
            return {EchoStatus::TimedOut, 0};
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // Non-blocking, so a readiness that yields nothing goes back to poll instead of blocking
        // past the deadline.
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return {EchoStatus::Failed, 0};
        }
        // Packets about other requests, such as other processes' replies seen by a raw socket, are
        // classified Other, and the loop keeps waiting.
        const ReplyKind kind =
            ClassifyReply(std::span(buffer.data(), static_cast<std::size_t>(n)), raw,
                          ntohl(from.sin_addr.s_addr), destination, id, sequence);
        if (kind == ReplyKind::EchoReply) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
            return {EchoStatus::Success, static_cast<int>(elapsed.count())};
        }
        if (kind == ReplyKind::Unreachable)
            return {EchoStatus::Unreachable, 0};
    }
}

// Whole seconds plus the remaining microseconds: 1500 ms gives 1 s and 500000 µs. 0 or less gives
// a zero timeval, which the socket options take as no time-out.
timeval MsToTimeval(int ms) {
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return tv;
}

// Parses one part of a dotted address into value. A leading 0x or 0X selects hexadecimal, a
// leading 0 followed by more characters selects octal, otherwise decimal. Returns 0, or -1 for an
// empty part, a bare 0x, a digit outside the base or a value above 32 bits. "0x7f" gives 127,
// "010" gives 8, "09" fails, and "0" alone is decimal 0.
int ParsePart(std::string_view text, std::uint64_t& value) {
    int base = 10;
    std::size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (text.size() >= 2 && text[0] == '0') {
        base = 8;
        i = 1;
    }
    if (i >= text.size() && base == 16)
        return -1;
    if (text.empty())
        return -1;
    value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        if (digit >= base)
            return -1;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the 64-bit accumulator never gets near overflow.
        if (value > 0xFFFFFFFFu)
            return -1;
    }
    return 0;
}

}  // namespace

// ---- start-up -------------------------------------------------------------------

int Startup() {
    if (g_startupFails.load())
        return -1;
    g_startups.fetch_add(1);
    return 0;
}

int Cleanup() {
    // Decrements only while the count is positive. compare_exchange_weak reloads n on failure, so
    // a concurrent change is retried with the fresh value. A count of 0 gives -1 without going
    // negative.
    int n = g_startups.load();
    while (n > 0) {
        if (g_startups.compare_exchange_weak(n, n - 1))
            return 0;
    }
    return -1;
}

bool Started() {
    return g_startups.load() > 0;
}

void SetStartupFailsForTest(bool fails) {
    g_startupFails.store(fails);
}

// ---- addresses --------------------------------------------------------------------

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) {
    std::uint64_t parts[4];
    std::size_t count = 0;
    for (;;) {
        const std::size_t dot = text.find('.');
        // A fifth part is rejected before it is parsed, since parts holds only four.
        if (count == 4)
            return std::nullopt;
        // substr with npos takes the rest of the text, so the last part needs no special case. An
        // empty part, as in "1..2" or after a trailing dot, fails here.
        if (ParsePart(text.substr(0, dot), parts[count]) != 0)
            return std::nullopt;
        ++count;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    // Every part but the last is one byte; the last fills what is left.
    std::uint32_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        address |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
    }
    // With one part the last may use all 32 bits; with four, only the low byte. For "127.1", 127
    // goes to the top byte, 1 may be up to 0xFFFFFF, and the result is 0x7F000001.
    const std::uint64_t lastMax = 0xFFFFFFFFu >> (8 * (count - 1));
    if (parts[count - 1] > lastMax)
        return std::nullopt;
    return address | static_cast<std::uint32_t>(parts[count - 1]);
}

std::optional<std::uint32_t> LookupHostName(std::string_view name) {
    if (!Started())
        return std::nullopt;
    constexpr std::string_view kLocalhost = "localhost";
    // The length is compared first so the loop can index kLocalhost by i. Letters are folded to
    // lower case one at a time, so "LocalHost" matches.
    if (name.size() != kLocalhost.size())
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kLocalhost[i])
            return std::nullopt;
    }
    return 0x7F000001u;
}

// ---- ICMP -------------------------------------------------------------------------

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
    // Ones' complement sum of big-endian 16-bit words; an odd last byte counts as the high byte of
    // a word. For bytes 01 02 03 the sum is 0x0102 + 0x0300 = 0x0402, and the result is 0xFBFD.
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += Read16(&bytes[i]);
    if (i < bytes.size())
        sum += std::uint32_t{bytes[i]} << 8;
    // Carries are folded back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t id, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data) {
    // Bytes 2 and 3 start at zero, so the checksum is computed over an empty checksum field. The
    // finished packet then sums to 0, which is the test ClassifyReply applies.
    std::vector<std::uint8_t> packet(8 + data.size());
    packet[0] = 8;  // echo request
    packet[1] = 0;
    packet[4] = static_cast<std::uint8_t>(id >> 8);
    packet[5] = static_cast<std::uint8_t>(id);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    std::copy(data.begin(), data.end(), packet.begin() + 8);
    const std::uint16_t sum = InternetChecksum(packet);
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    return packet;
}

ReplyKind ClassifyReply(std::span<const std::uint8_t> packet, bool withIpHeader, std::uint32_t from,
                        std::uint32_t destination, std::uint16_t id, std::uint16_t sequence) {
    // A raw socket delivers the IP header as well; a datagram ICMP socket delivers the ICMP
    // message alone.
    if (withIpHeader) {
        const std::size_t header = IcmpIpHeaderLength(packet);
        if (header == 0)
            return ReplyKind::Other;
        packet = packet.subspan(header);
        // The kernel checks checksums for ICMP sockets, not for raw ones.
        if (packet.size() >= 8 && InternetChecksum(packet) != 0)
            return ReplyKind::Other;
    }
    if (packet.size() < 8)
        return ReplyKind::Other;
    const std::uint8_t type = packet[0];
    if (type == 0) {
        // An echo reply matches only with code 0, from the pinged address, and with the request's
        // identifier and sequence.
        const bool ours = packet[1] == 0 && from == destination && Read16(&packet[4]) == id &&
                          Read16(&packet[6]) == sequence;
        return ours ? ReplyKind::EchoReply : ReplyKind::Other;
    }
    // Destination unreachable, time exceeded, parameter problem: they quote
    // the IP header and first 8 bytes of the request they are about.
    if (type != 3 && type != 11 && type != 12)
        return ReplyKind::Other;
    // Skips the error's own 8-byte ICMP header to reach the IP header it quotes.
    const std::span<const std::uint8_t> quoted = packet.subspan(8);
    const std::size_t header = IcmpIpHeaderLength(quoted);
    if (header == 0 || quoted.size() < header + 8)
        return ReplyKind::Other;
    const std::uint8_t* inner = &quoted[header];
    // Byte 16 of the quoted IP header is its destination address, which must be the pinged one.
    // The quoted ICMP header must be an echo request (type 8) with this identifier and sequence.
    const bool ours = Read32(&quoted[16]) == destination && inner[0] == 8 &&
                      Read16(&inner[4]) == id && Read16(&inner[6]) == sequence;
    return ours ? ReplyKind::Unreachable : ReplyKind::Other;
}

EchoResult SendEcho(std::uint32_t destination, std::span<const std::uint8_t> data, int timeoutMs) {
    // Oversized data fails before anything is recorded; a negative time-out is then taken as 0.
    if (data.size() > kMaxEchoData)
        return {EchoStatus::Failed, 0};
    timeoutMs = std::max(timeoutMs, 0);
    // Simulated echoes are recorded here. A loopback echo is recorded inside LoopbackEcho, and
    // only once its request has been sent.
    if (!IsLoopback(destination)) {
        Record(Operation::Echo, Path::Simulated, destination, data.size());
        return SimulatedEcho(destination, timeoutMs);
    }
    return LoopbackEcho(destination, data, timeoutMs);
}

void SetSimulatedNetwork(SimulatedNetwork network) {
    std::lock_guard lock(g_simMutex);
    g_simulated = std::move(network);
}

// ---- TCP ----------------------------------------------------------------------------

int TcpSocket() {
    // Without Startup no socket is made, and errno is set to ENETDOWN.
    if (!Started()) {
        errno = ENETDOWN;
        return -1;
    }
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int SetSendTimeout(int fd, int ms) {
    const timeval tv = MsToTimeval(ms);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

int SetReceiveTimeout(int fd, int ms) {
    const timeval tv = MsToTimeval(ms);
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

int Connect(int fd, std::uint32_t destination, std::uint16_t port, int timeoutMs) {
    // Refused without touching the socket, though the attempt is still recorded.
    if (!IsLoopback(destination)) {
        Record(Operation::Connect, Path::Simulated, destination, 0);
        return ECONNREFUSED;
    }
    Record(Operation::Connect, Path::Tcp, destination, 0);
    // Made non-blocking so connect returns at once and poll can bound the wait; the saved flags
    // are put back before returning.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(destination);
    int error = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        error = errno;
    // EINPROGRESS is the usual answer of a non-blocking connect, and an interrupted connect also
    // carries on in the background. Both wait for the socket to become writable.
    if (error == EINPROGRESS || error == EINTR) {
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, MsUntil(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                error = errno;
            } else if (ready == 0) {
                if (MsUntil(deadline) > 0)
                    continue;
                error = ETIMEDOUT;
            } else {
                socklen_t length = sizeof error;
                // Once the socket is writable, SO_ERROR holds the connect's outcome: 0 on success
                // or an errno value, returned as it is.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
            break;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return error;
}

int SendAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    // One send even for nothing, so that a dead socket still reports its error.
    do {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of SIGPIPE.
        // Partial sends advance p and loop; interruptions retry.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    } while (size > 0);
    return 0;
}

ssize_t Receive(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        // Retries only on EINTR. A time-out set with SetReceiveTimeout surfaces as -1 with errno
        // set.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

int CloseSocket(int fd) {
    return ::close(fd) == 0 ? 0 : -1;
}

// ---- record -------------------------------------------------------------------------

std::vector<Event> Events() {
    std::lock_guard lock(g_eventMutex);
    // A copy taken under the lock, oldest event first.
    return {g_events.begin(), g_events.end()};
}

void ClearEvents() {
    std::lock_guard lock(g_eventMutex);
    g_events.clear();
}

}  // namespace qz::net
