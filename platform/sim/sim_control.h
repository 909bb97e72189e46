// Control of the simulated adapter for tests and tools. The program never uses
// this: it sees the simulation only through the driver, address, display and
// IP-helper libraries.
//
// Adapters are addressed by their position in the air's adapter list (present
// or not). Every function is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/sim/air.h"

namespace qz::sim {

// ---- the air ---------------------------------------------------------------

// Replaces the air with the file's and watches the file: the first call into
// the simulation half a second (of clock time) or more after a change has a
// reader thread read the file again; calls answer from the air in force
// until it is taken. A file that cannot be read or parsed leaves an air
// without adapters; false then, and LastAirError() names file, line and
// field. A change that cannot be read or parsed (a save caught half-way)
// leaves the air in force, with the error in LastAirError(); only a file that
// parses and lists no adapter unplugs them. An air holds at most 10,000
// networks; a file above kMaxAirFileBytes is refused unread.
bool LoadAirFile(const std::string& path);
// Same for a text; `name` stands for the file in error messages. Stops watching.
bool LoadAirText(std::string_view json, std::string_view name = "<text>");
// The built-in air. Stops watching.
void UseDefaultAir();
// Empty while the air in force loaded without error.
std::string LastAirError();
// Looks at a watched file now instead of waiting for the half-second check,
// and waits for its re-read; true when it changed and was read again.
bool CheckAirFileNow();
// The air in force, and a run-time change of it (a network appears or leaves,
// its signal changes, ...). The change is checked; false and LastAirError()
// when it is unsound, and the air stays as it was. `change` runs under the
// simulation's lock and must not call into it.
Air CurrentAir();
bool ChangeAir(const std::function<void(Air&)>& change);

// Fresh simulation: air from QZWLAN_AIR or the built-in one, every adapter in
// its start state, zero configuration off, empty call log.
void Reset();

// ---- adapter events --------------------------------------------------------
// Each change (as also one by the air file or QZ_NicChangeState) posts
// WM_DEVICECHANGE (DBT_DEVNODES_CHANGED) to the windows of this process, as
// the system does.

void Unplug(std::size_t adapter = 0);  // removed from the machine
void Replug(std::size_t adapter = 0);  // back, in its start state
void SetDisabledInDeviceManager(std::size_t adapter, bool disabled);
// Windows zero configuration takes (true) or releases (false) the adapters.
void SetZeroConfigManages(bool manages);

// ---- what the program sent -------------------------------------------------

enum class KeySource { None, Request, Passphrase, Pmk };

struct PskRequest {
    bool given = false;
    std::string ssid;
    Mac bssid{};
    Key32 pmk{};
    bool wpa2 = false;
};

struct TcpipSettings {
    bool dhcp = true;
    std::string ip, mask, gateway, dns;
};

// The settings the program last sent to one adapter (start values while it
// sent none). Codes are those of the driver calls.
struct Settings {
    bool initialized = false;  // QZ_Initialize succeeded, QZ_Stop not called since
    bool radioOff = false;
    int networkType = 1;  // 1 infrastructure, 0 IBSS
    bool autoChannel = false;
    int channel = 1;
    std::optional<Mac> bssid;  // last QZ_SetBSSID
    int powerSave = 0;
    int preamble = 1;
    std::array<int, 5> rates{1, 108, 0x0F, 0xFFF, 0};
    bool privacy = false;
    int privacyBits = 64;
    std::uint32_t authentication = 0;  // QZ_SetAuthenticaionMode code
    std::uint32_t encryption = 1;      // QZ_SetEncryptionStatus code (1 = disabled)
    std::array<int, 3> mhSecurity{1, 0, 0};
    std::uint32_t defaultKeyId = 0;
    std::array<std::vector<std::uint8_t>, 4> wepKeys;
    bool dot1x = false;
    std::string dot1xCertificate, dot1xIdentity, dot1xPassword, dot1xUserName;
    std::array<int, 3> tunnel{0, 0, 0};
    KeySource keySource = KeySource::None;
    Key32 pmk{};                         // for KeySource::Request and Pmk
    std::string pskPassphrase;           // for KeySource::Passphrase
    PskRequest pskRequest;               // last QZ_CustomRequest with the PSK code
    std::vector<std::uint8_t> adhocKey;  // from OID_802_11_ADD_KEY
    std::vector<std::uint8_t> apPassphrase;
    int fragmentationThreshold = 2432;
    int rtsThreshold = 2432;
    int wirelessMode = 0;
    int adhocWirelessMode = 0;
    std::string ssid;  // last QZ_SetSSID
    std::uint32_t lastOid = 0;
    std::vector<std::uint8_t> lastOidData;
    std::uint32_t lastCustomCode = 0;
    bool uiReady = false;
    TcpipSettings tcpip;  // kept by the system, not the driver: survives a reset
};

Settings LastSettings(std::size_t adapter = 0);
bool ZeroConfigManages();

// ---- what the adapter does -------------------------------------------------

enum class LinkKind { None, Infrastructure, IbssJoined, IbssCreated, AccessPoint };
enum class AddressSource { None, Dhcp, AutoIp, Static };

struct LinkSnapshot {
    bool present = false;
    bool disabled = false;
    bool associating = false;  // wants a network, not linked yet
    LinkKind kind = LinkKind::None;
    bool media = false;
    std::string ssid;
    Mac bssid{};
    int channel = 0;
    AddressSource addressSource = AddressSource::None;
    std::string ip, mask, gateway;  // empty without an address
};

LinkSnapshot Link(std::size_t adapter = 0);

// ---- the call log ----------------------------------------------------------

struct CallRecord {
    std::string function;  // e.g. "QZ_SetSSID"
    std::string args;      // e.g. "\"Home\""
    std::thread::id thread;
    Millis at = 0;  // qz::NowMs() of the call
};

// The calls since the last reset or clear, oldest first: the latest 256, or
// the latest 20000 once a test has asked for the long log. A test that reads
// the log asks for it; the switch outlives Reset().
void KeepLongCallLog(bool keep = true);
std::vector<CallRecord> CallLog();
std::vector<CallRecord> CallsTo(std::string_view function);
void ClearCallLog();

}  // namespace qz::sim
