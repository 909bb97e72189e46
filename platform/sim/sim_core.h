// The simulation behind the stand-in libraries: adapters, radio, association,
// security state, addresses and counters over the air. Internal to the
// stand-ins (driver, address and display libraries, IP helper, network test
// route); tests use sim_control.h.
//
// One mutex guards everything. An entry point holds a Session for its whole
// call; the session first looks whether the air file changed (a reader
// thread on the clock then reads and parses it while calls go on with the
// air in force, so no caller, the GUI thread included, waits for it), then
// logs the call and brings the simulation to the clock's present (link and
// address events are evaluated lazily, in time order, so virtual-clock tests
// are exact).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/sim/air.h"
#include "platform/sim/sim_control.h"

namespace qz::sim {

inline constexpr Millis kNever = std::numeric_limits<Millis>::max();

// One adapter: what the air says about it and what the driver holds.
struct AdapterRt {
    AdapterSpec model;
    bool present = true;
    bool disabled = false;
    Settings s;

    // Association: the adapter wants s.ssid while `target` is set.
    bool target = false;
    std::optional<Mac> lock;  // BSSID to associate with
    bool lockArmed = false;   // QZ_SetBSSID since the last QZ_SetSSID
    Millis nextAttempt = kNever;

    LinkKind link = LinkKind::None;
    bool media = false;
    bool dataOk = false;  // frames pass (right WEP key); DHCP needs it
    Mac linkBssid{};
    std::string linkSsid;
    int linkChannel = 0;
    Millis linkSince = 0;

    AddressSource addr = AddressSource::None;
    std::uint32_t ip = 0, mask = 0, gateway = 0, dns = 0;
    Millis dhcpDue = kNever;
    Millis autoIpDue = kNever;

    std::uint64_t connectedMs = 0;
    std::uint64_t associations = 0;
    std::uint64_t disassociations = 0;
    std::uint64_t authFailures = 0;
    std::uint64_t renewals = 0;
    std::uint64_t scans = 0;
};

struct FitResult {
    bool link = false;
    bool data = false;
};

class Core {
public:
    static Core& Instance();

    std::mutex mutex;

    // Called WITHOUT the mutex: looks whether the watched air file has
    // changed (at most every half second of clock time unless `now`) and if
    // so has a reader thread read it again, without waiting for it. Every
    // call answers from the air in force until the reader takes the new one;
    // a file that cannot be read or parsed leaves that air in force and logs
    // the error. True when a re-read was started.
    bool RefreshAir(bool now = false);
    // The same, looking now and waiting for the re-read (and for one that
    // was running already). True when the file had changed and was read.
    bool RereadAirNow();

    // ---- everything below requires the mutex ----

    // Logs a call and advances to the present.
    void Enter(std::string_view function, std::string args);
    // The same without a log entry (control and network-route calls).
    void Touch();

    Millis Now() const { return now_; }
    const Air& CurrentAir() const { return air_; }
    std::vector<AdapterRt>& Adapters() { return adapters_; }

    // The adapter the driver calls address (QZ_SetDefaultAdapterIndex), if
    // present; Usable() also requires it to be enabled.
    AdapterRt* Selected();
    AdapterRt* Usable();
    // Present adapters in list order.
    std::vector<AdapterRt*> Listed();
    AdapterRt* ByGuid(std::string_view guid);
    void Select(const AdapterRt& a) { selectedGuid_ = a.model.guid; }

    bool unplugLatched = false;
    bool zeroConfig = false;

    // Air
    void SetAir(Air air);
    bool LoadFile(const std::string& path);
    bool LoadText(std::string_view text, std::string_view name);
    void UseDefault();
    const std::string& LastError() const { return lastError_; }
    void SetError(std::string text);
    void ResetAll();

    // Adapter events
    void SetPresent(AdapterRt& a, bool present);
    void SetDisabled(AdapterRt& a, bool disabled);

    // Called after a setting of `a` changed: drops a link that no longer
    // fits, or lets a waiting association try again.
    void Changed(AdapterRt& a);
    void StartAssociation(AdapterRt& a, std::string ssid);
    void Disassociate(AdapterRt& a);
    void SetRadioOff(AdapterRt& a, bool off);

    // Addresses
    bool Renew(AdapterRt& a);
    bool Release(AdapterRt& a);
    void AddressSettingsChanged(AdapterRt& a);

    // What the adapter reports
    std::vector<const Network*> InRange(const AdapterRt& a) const;
    const Network* LinkedNetwork(const AdapterRt& a) const;
    int SignalPercent(const AdapterRt& a) const;
    int QualityPercent(const AdapterRt& a) const;
    int RateUnits(const AdapterRt& a) const;  // 500 kbit/s
    int CurrentChannel(const AdapterRt& a) const;

    // Network route for the network test library.
    std::optional<int> PingRoute(std::uint32_t ip);

    // Call log: the latest few hundred calls to look back on, or many more
    // for a test that reads it (its choice outlives ResetAll); a run of days
    // must not hold thousands of calls that nobody reads.
    static constexpr std::size_t kShortLog = 256;
    static constexpr std::size_t kLongLog = 20000;
    std::deque<CallRecord> log;
    void KeepLongLog(bool keep);
    std::size_t LogLimit() const { return longLog_ ? kLongLog : kShortLog; }

    // PBKDF2 results are costly; the same pairs come back on every attempt.
    Key32 Pmk(const std::string& passphrase, const std::string& ssid);

private:
    Core();
    void Advance(Millis now);
    void TrimLog(std::size_t size);
    void AdvanceAdapter(AdapterRt& a, Millis now);
    void Accrue(AdapterRt& a, Millis from, Millis to);
    void Watch(const std::string& path);
    bool TakeAir(AirResult result);
    void Attempt(AdapterRt& a, Millis t);
    void LinkUp(AdapterRt& a, LinkKind kind, const Network* n, Millis t);
    void Drop(AdapterRt& a);
    void Recheck(AdapterRt& a);
    void StartAddress(AdapterRt& a, Millis t);
    void DhcpAnswer(AdapterRt& a, Millis t);
    void AutoIp(AdapterRt& a, Millis t);
    void ClearAddress(AdapterRt& a);
    void ResetRuntime(AdapterRt& a);
    bool CanAssociate(const AdapterRt& a) const;
    bool Candidate(const AdapterRt& a, const Network& n, NetworkType type) const;
    FitResult Fit(const AdapterRt& a, const Network& n);
    bool IdentityOk(const AdapterRt& a, const Network& n) const;
    std::optional<Key32> StationPmk(const AdapterRt& a);
    const Network* FindNetwork(const Mac& bssid) const;
    Mac CreatedBssid(const AdapterRt& a) const;
    int CreateChannel(const AdapterRt& a) const;

    Air air_;
    std::vector<AdapterRt> adapters_;
    std::string selectedGuid_;
    Millis now_ = 0;
    bool started_ = false;  // an air was taken since the last reset
    std::string lastError_;
    bool longLog_ = false;

    // The watched file: its path (empty: none) and what it was when read.
    struct Stamp {
        std::optional<std::filesystem::file_time_type> time;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& path);
    std::string watchPath_;
    Stamp watchStamp_;
    Millis lastWatch_ = 0;
    bool rereading_ = false;
    std::unique_ptr<WorkerThread> reader_;  // the latest re-read's thread
    std::condition_variable airRead_;       // a re-read has ended
    // Counts changes of the watch, so that a re-read finished after one is dropped.
    std::uint64_t watchGeneration_ = 0;

    std::map<std::pair<std::string, std::string>, Key32> pmkCache_;
};

// One entry point's hold on the simulation.
class Session {
public:
    explicit Session(std::string_view function, std::string args = {})
        : core_(Core::Instance()), lock_(core_.mutex, std::defer_lock) {
        core_.RefreshAir();
        lock_.lock();
        core_.Enter(function, std::move(args));
    }
    Core& core() { return core_; }
    Core* operator->() { return &core_; }

private:
    Core& core_;
    std::unique_lock<std::mutex> lock_;
};

// Windows' zero-configuration service keeps each adapter's "ControlFlags"
// (HKLM "Software\Microsoft\WZCSVC\Parameters\Interfaces\" + GUID) in step
// with whether it manages the adapters: 0x00008000 while it does, else 0.
// Written as that service; call without the simulation's lock.
void PublishZeroConfigFlags(const std::vector<std::string>& guids, bool manages);

// ---- argument texts for the call log ----

std::string ArgText(const char* text);  // quoted, or null
inline std::string ArgText(int v) {
    return std::to_string(v);
}
inline std::string ArgText(unsigned v) {
    return std::to_string(v);
}
inline std::string ArgText(unsigned long v) {
    return std::to_string(v);
}
std::string ArgPtr(const void* p);
std::string ArgBytes(const void* p, std::size_t n);  // hex, or null
std::string ArgHex(std::uint32_t v);

template <typename... T>
std::string Args(const T&... parts) {
    std::string out;
    bool first = true;
    ((out += first ? "" : ", ", out += parts, first = false), ...);
    return out;
}

}  // namespace qz::sim
