#include "nettest/QnzSocketDLL.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/net.h"

namespace {

namespace net = qz::net;

// Headers the packet size is taken to include besides the echo data.
constexpr int kPacketOverhead = 46;
// Longest dotted text taken, once the leading zeros are gone.
constexpr std::size_t kMaxDottedText = 63;

// Echo data: zeros, as much as one echo can carry; only ever read.
const std::array<std::uint8_t, net::kMaxEchoData> kEchoData{};

// The library's one TCP socket; -1 while none is open.
std::atomic<int> g_socket{-1};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The host of an echo: a name when it does not start with a digit, else a
// dotted number whose parts may carry leading zeros ("010.001.000.005" is
// 10.1.0.5, not octal). nullopt when it cannot be resolved.
std::optional<std::uint32_t> ResolveHostAddress(const char* host) {
    if (host == nullptr)
        return std::nullopt;
    const std::string_view text(host);
    if (!text.empty() && !IsDigit(text[0]))
        return net::LookupHostName(text);
    std::string copy;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || text[i - 1] == '.') {
            while (text[i] == '0' && i + 1 < text.size() && IsDigit(text[i + 1]))
                ++i;
        }
        copy += text[i];
    }
    if (copy.size() > kMaxDottedText)
        return std::nullopt;
    return net::ParseDottedAddress(copy);
}

// One receive into `out`, terminated. A receive that gets nothing leaves `out`
// alone when `keepWhenEmpty` is set.
int ReceiveInto(int fd, char* out, bool keepWhenEmpty) {
    const ssize_t n = net::Receive(fd, out, QNZ_RECEIVE_MAX);
    if (n < 0)
        return QNZ_ERR_RECEIVE;
    if (n > 0 || !keepWhenEmpty)
        out[n] = '\0';
    return QNZ_OK;
}

// Sends the command text, then receives `receives` times into `out`. A later
// reply replaces the earlier one; one that brings nothing (the peer closed
// meanwhile) leaves it in place.
int Exchange(const char* command, char* out, int receives) {
    if (command == nullptr)
        return QNZ_ERR_SEND;
    if (out == nullptr)
        return QNZ_ERR_RECEIVE;
    const int fd = g_socket.load();
    if (net::SendAll(fd, command, std::strlen(command)) != 0)
        return QNZ_ERR_SEND;
    for (int i = 0; i < receives; ++i) {
        if (const int rc = ReceiveInto(fd, out, i > 0); rc != QNZ_OK)
            return rc;
    }
    return QNZ_OK;
}

}  // namespace

extern "C" {

int Qnz_Open(void) {
    if (net::Startup() != 0) {
        net::Cleanup();
        return QNZ_ERR_STARTUP;
    }
    return QNZ_OK;
}

int Qnz_Close(void) {
    return net::Cleanup();
}

int Qnz_GetDLLVersion(void) {
    return QNZ_DLL_VERSION;
}

int Qnz_Ping(const char* host, int timeoutMs, int packetSize) {
    const std::optional<std::uint32_t> address = ResolveHostAddress(host);
    if (!address || *address == 0)
        return QNZ_ERR_RESOLVE;
    const std::int64_t wanted = std::int64_t{packetSize} - kPacketOverhead;
    const auto size = static_cast<std::size_t>(
        std::clamp<std::int64_t>(wanted, 0, static_cast<std::int64_t>(kEchoData.size())));
    const net::EchoResult result =
        net::SendEcho(*address, std::span(kEchoData.data(), size), timeoutMs);
    if (result.status != net::EchoStatus::Success)
        return 0;
    return std::max(result.roundTripMs, 1);
}

int Qnz_TelnetConnect(const char* host, int port, int connectTimeoutMs, int sendTimeoutMs,
                      int receiveTimeoutMs) {
    // Whatever happens next, the earlier link is over: a connect that fails
    // must not leave later sends going to the previous peer.
    const int previous = g_socket.exchange(-1);
    if (previous >= 0)
        net::CloseSocket(previous);
    if (host == nullptr)
        return QNZ_ERR_RESOLVE;
    const std::optional<std::uint32_t> address =
        IsLetter(host[0]) ? net::LookupHostName(host) : net::ParseDottedAddress(host);
    if (!address)
        return QNZ_ERR_RESOLVE;

    const int fd = net::TcpSocket();
    if (fd < 0)
        return QNZ_ERR_SOCKET;
    g_socket.store(fd);
    if (net::SetSendTimeout(fd, sendTimeoutMs) != 0 ||
        net::SetReceiveTimeout(fd, receiveTimeoutMs) != 0) {
        return QNZ_ERR_TIMEOUTS;
    }
    // A socket whose connection failed is of no further use: it is closed, so
    // that later sends and receives report failures instead of reading nothing.
    if (port < 0 || port > 0xFFFF ||
        net::Connect(fd, *address, static_cast<std::uint16_t>(port), connectTimeoutMs) != 0) {
        g_socket.store(-1);
        net::CloseSocket(fd);
        return QNZ_ERR_CONNECT;
    }
    return QNZ_OK;
}

int Qnz_TelnetDisconnect(void) {
    const int fd = g_socket.exchange(-1);
    if (fd < 0)
        return QNZ_ERR_NO_SOCKET;
    return net::CloseSocket(fd);
}

int Qnz_TelnetSendChar(const char* character, int /*unused*/) {
    if (character == nullptr)
        return QNZ_ERR_SEND;
    return net::SendAll(g_socket.load(), character, 1) == 0 ? QNZ_OK : QNZ_ERR_SEND;
}

int Qnz_TelnetReceiveChar(char* out) {
    if (out == nullptr)
        return QNZ_ERR_RECEIVE;
    return ReceiveInto(g_socket.load(), out, false);
}

int Qnz_TelnetSendCommand(const char* command, char* out) {
    return Exchange(command, out, 1);
}

int Qnz_TelnetSendCommandReceive(const char* command, char* out) {
    return Exchange(command, out, 2);
}

}  // extern "C"
