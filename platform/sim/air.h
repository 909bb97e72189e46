// The simulated air: the adapters plugged into the machine, the networks in
// range, the client certificates and the small display's place. Read from a
// JSON file (QZWLAN_AIR) or built in; platform/sim/air-example.json shows and
// explains every field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"

namespace qz::sim {

using Mac = std::array<std::uint8_t, 6>;
using Key32 = std::array<std::uint8_t, 32>;

enum class NetworkType { Infrastructure, Ibss };

enum class Security {
    Open,
    Wep,       // static WEP keys
    WpaPsk,    // WPA and/or WPA2 personal
    WpaEap,    // WPA and/or WPA2 with 802.1x
    Dot1xWep,  // 802.1x with dynamic WEP keys
    WpaNone,   // ad hoc with a shared WPA key
};

struct Identity {
    std::string identity;
    std::string password;
    std::string certificate;  // when set, a TLS login must present this certificate text
};

struct Network {
    std::string ssid;     // 1 to 32 bytes, Latin-1
    bool hidden = false;  // beacons an empty SSID; associates when asked by `ssid`
    Mac bssid{};
    int channel = 1;
    int signal = 50;  // percent
    NetworkType type = NetworkType::Infrastructure;
    int mode = 2;  // scan-entry mode byte: 1 B, 2 G, 3 A, 4/5 N (2.4 GHz), 6 N (5 GHz)
    std::vector<std::uint8_t> rates;  // 500 kbit/s units; bit 7 = basic rate
    Security security = Security::Open;
    bool wpa = false;   // WPA (version 1) offered
    bool wpa2 = false;  // WPA2 offered
    bool tkip = false;
    bool aes = false;
    std::array<std::vector<std::uint8_t>, 4> wepKeys;
    int wepKeyIndex = 0;
    std::string passphrase;    // WPA personal / WPA-None, or
    std::optional<Key32> psk;  // the key itself
    std::vector<Identity> identities;
    bool dhcp = true;
    std::uint32_t dhcpFirst = 0;  // IPv4 addresses in host order
    std::uint32_t dhcpLast = 0;
    std::uint32_t netmask = 0;
    std::uint32_t gateway = 0;
    std::uint32_t dns = 0;
    bool internet = false;
    int rttMs = 20;
};

struct AdapterSpec {
    std::string name;  // 1 to 199 bytes
    std::string guid;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    Mac mac{};
    std::vector<std::uint8_t> channels;
    int channelPlan = 0;
    std::string driverVersion;
    std::string driverDate;
    std::string driverKey = "0000";  // sub-key of the adapter under the network class key
    bool present = true;
    bool disabled = false;  // in the device manager
    bool apMode = false;
};

struct Certificate {
    std::string subject;
    std::string issuer;
    std::string path;  // the store text QZ_CertUrlWin32String gives
};

struct DisplayRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct Timing {
    Millis associateMs = 1000;  // from QZ_SetSSID (or a fitting change) to the link
    Millis dhcpMs = 1500;       // from the link to a DHCP address
    Millis autoIpMs = 4000;     // from the link to a 169.254.x.x address when DHCP is silent
};

struct Air {
    std::vector<AdapterSpec> adapters;
    std::vector<Network> networks;
    std::vector<Certificate> certificates;
    std::optional<DisplayRect> display;
    Timing timing;
};

struct AirError {
    std::string file;
    int line = 0;
    std::string field;
    std::string message;
    // "air file F, line L, field X: message"
    std::string Text() const;
};

struct AirResult {
    std::optional<Air> air;
    AirError error;  // set when air is empty
};

// Far more networks than a scan list shows; bounds the time every driver
// call spends.
inline constexpr std::size_t kMaxNetworks = 10000;
// A network with every field written out, indented, takes about 1.5 KB, so
// 10,000 of them with the rest of the air fit in 16 MiB. A larger file is
// refused before it is read.
inline constexpr std::uint64_t kMaxAirFileBytes = 16u << 20;

AirResult ParseAir(std::string_view text, std::string_view fileName);
// Reads and parses the file; one above kMaxAirFileBytes is refused.
AirResult ReadAirFile(const std::string& path);
// The built-in air (the text of air-example.json).
std::string_view DefaultAirText();

// Checks an air changed in memory (duplicates, ranges); empty when sound.
std::string CheckAir(const Air& air);

std::string FormatIpv4(std::uint32_t hostOrder);
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::optional<Mac> ParseMac(std::string_view text);
std::string FormatMac(const Mac& mac);  // 00:1D:0F:A3:5C:72

// 2.4 GHz 1-14, 5 GHz 34-196; 0 for anything else.
int ChannelToMhz(int channel);

}  // namespace qz::sim
