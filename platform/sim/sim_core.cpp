/*
 * A single Core holds the whole simulation: the air in force, each adapter's runtime state, the
 * call log and the air-file watcher, all guarded by its mutex. Time moves lazily: each driver
 * entry logs itself through Enter, which advances the clock and runs every adapter's due events
 * (association attempt, DHCP answer, automatic address) in time order. Setting and air changes go
 * through Recheck, which keeps, drops or turns a link into another kind; Attempt picks networks
 * with Candidate and Fit, and a link with media starts addressing through StartAddress. A watched
 * air file is re-read on a worker thread, and a generation counter discards results that a newer
 * load has overtaken.
 */
#include "platform/sim/sim_core.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/sim/keys.h"
#include "platform/text/ascii.h"
#include "platform/text/hex.h"
#include "platform/winmsg/winmsg.h"

namespace qz::sim {

namespace {

// Least clock time between two looks at a watched air file; RereadAirNow skips the wait.
constexpr Millis kWatchIntervalMs = 500;

// Set as the process ends: a re-read still running then changes nothing, so
// that it never reaches what static destruction has taken down.
std::atomic<bool> g_exiting{false};

// Its static instance is created on the first re-read, so its destructor runs during static
// destruction and raises g_exiting under the lock that a finishing reader also takes.
struct AirReaderExit {
    ~AirReaderExit() {
        std::lock_guard lock(Core::Instance().mutex);
        g_exiting = true;
    }
};

// Authentication codes of QZ_SetAuthenticaionMode that carry WPA.
struct Akm {
    // The authentication code matched against QZ_SetAuthenticaionMode values.
    std::uint32_t code;
    int version;  // 1 WPA, 2 WPA2
    bool eap;
    bool aes;
};

// Each row gives WPA version, key management and cipher; for example code 4 is WPA2 with a
// pre-shared key and AES, and code 9 is WPA with EAP and AES.
constexpr Akm kAkms[] = {
    {3, 1, false, false}, {4, 2, false, true}, {6, 1, false, true},  {7, 2, false, false},
    {8, 1, true, false},  {9, 1, true, true},  {10, 2, true, false}, {11, 2, true, true},
};

// Codes not listed (0, 2, 5, 12 and others) give nullopt, which Fit treats as not WPA.
std::optional<Akm> AkmOf(std::uint32_t code) {
    for (const Akm& a : kAkms) {
        if (a.code == code)
            return a;
    }
    return std::nullopt;
}

bool HasChannel(const AdapterSpec& model, int channel) {
    return std::find(model.channels.begin(), model.channels.end(), channel) != model.channels.end();
}

// Adds without overflow: any sum at or past kNever gives kNever, so an event pushed far enough
// never fires.
Millis Plus(Millis t, Millis d) {
    return d >= kNever - t ? kNever : t + d;
}

// Moves a pending time by delta and leaves kNever untouched.
void Shift(Millis& t, Millis delta) {
    if (t != kNever)
        t += delta;
}

// The system tells every window of the process when a device appears,
// leaves, or is disabled or enabled in the device manager; programs read
// their adapter list again on it.
void AnnounceDeviceChange() {
    wm::BroadcastMessage(wm::WM_DEVICECHANGE, wm::DBT_DEVNODES_CHANGED, 0,
                         wm::BroadcastScope::Process);
}

}  // namespace

Core& Core::Instance() {
    // Never destroyed: threads of the program may still call in at exit.
    static Core* core = new Core();
    return *core;
}

// ResetAll touches guarded members, so the constructor takes the lock as every other caller does.
Core::Core() {
    std::lock_guard lock(mutex);
    ResetAll();
}

void Core::ResetAll() {
    // A fresh simulation starts with its adapters in place: nothing to announce.
    started_ = false;
    adapters_.clear();
    air_ = Air{};
    selectedGuid_.clear();
    unplugLatched = false;
    zeroConfig = false;
    log.clear();
    // Starting the clock at the present keeps the first Advance from replaying a stale interval.
    now_ = NowMs();
    const char* path = std::getenv("QZWLAN_AIR");
    // An empty QZWLAN_AIR counts as unset. The long-log switch and the PMK cache are not touched
    // here.
    if (path != nullptr && *path != '\0') {
        LoadFile(path);
    } else {
        UseDefault();
    }
}

// An empty text clears the error silently; any other is also printed to stderr.
void Core::SetError(std::string text) {
    lastError_ = std::move(text);
    if (!lastError_.empty())
        std::fprintf(stderr, "qnzlib: %s\n", lastError_.c_str());
}

// ---- time ------------------------------------------------------------------

void Core::Enter(std::string_view function, std::string args) {
    // Trimming to one below the limit first keeps the log at or under LogLimit() after the push.
    TrimLog(LogLimit() - 1);
    log.push_back({std::string(function), std::move(args), std::this_thread::get_id(), NowMs()});
    // Advancing after logging applies every event that fell due before this call, so the call sees
    // the state of its own moment.
    Touch();
}

void Core::KeepLongLog(bool keep) {
    longLog_ = keep;
    // Turning the long log off drops the oldest entries at once down to the short limit.
    TrimLog(LogLimit());
}

void Core::TrimLog(std::size_t size) {
    while (log.size() > size)
        log.pop_front();
}

void Core::Touch() {
    Advance(NowMs());
}

void Core::Advance(Millis now) {
    // A clock that went back is no reason to run events: each pending time moves by the same
    // negative delta, and nothing fires on this call.
    if (now < now_) {
        // Another clock was installed (a test's virtual clock): keep every
        // pending event at the same distance from the present.
        const Millis delta = now - now_;
        for (AdapterRt& a : adapters_) {
            Shift(a.nextAttempt, delta);
            Shift(a.dhcpDue, delta);
            Shift(a.autoIpDue, delta);
            a.linkSince += delta;
        }
        now_ = now;
        return;
    }
    // Otherwise each adapter runs its due events up to now, independently of the others.
    for (AdapterRt& a : adapters_)
        AdvanceAdapter(a, now);
    now_ = now;
}

void Core::AdvanceAdapter(AdapterRt& a, Millis now) {
    Millis t = now_;
    for (;;) {
        // Events run earliest first; on a tie the association attempt goes before the DHCP answer,
        // and that before the automatic address.
        const Millis next = std::min({a.nextAttempt, a.dhcpDue, a.autoIpDue});
        if (next > now)
            break;
        // Connected time is counted per interval because an event can raise or lower media.
        Accrue(a, t, next);
        t = std::max(t, next);
        const Millis saved = now_;
        now_ = t;  // what follows from the event happens at the event's time
        if (next == a.nextAttempt) {
            a.nextAttempt = kNever;
            Attempt(a, t);
        } else if (next == a.dhcpDue) {
            a.dhcpDue = kNever;
            DhcpAnswer(a, t);
        } else {
            a.autoIpDue = kNever;
            AutoIp(a, t);
        }
        now_ = saved;
    }
    Accrue(a, t, now);
}

// Only time with media counts; an empty or backward interval adds nothing.
void Core::Accrue(AdapterRt& a, Millis from, Millis to) {
    if (a.media && to > from)
        a.connectedMs += static_cast<std::uint64_t>(to - from);
}

// ---- the air ---------------------------------------------------------------

Core::Stamp Core::StampOf(const std::string& path) {
    Stamp stamp;
    std::error_code ec;
    // A missing or unreadable file leaves the default stamp; a size that fails alone becomes 0.
    const auto time = std::filesystem::last_write_time(path, ec);
    if (!ec) {
        stamp.time = time;
        stamp.size = std::filesystem::file_size(path, ec);
        if (ec)
            stamp.size = 0;
    }
    return stamp;
}

bool Core::RefreshAir(bool now) {
    std::string path;
    Stamp stamp;
    std::uint64_t generation = 0;
    std::unique_ptr<WorkerThread> finished;
    WorkerThread* reader = nullptr;
    {
        std::lock_guard lock(mutex);
        if (watchPath_.empty() || rereading_)
            return false;
        const Millis t = NowMs();
        // The half-second throttle applies only while the clock has not gone back; after a clock
        // set back the file is looked at at once.
        if (!now && t >= lastWatch_ && t - lastWatch_ < kWatchIntervalMs)
            return false;
        lastWatch_ = t;
        stamp = StampOf(watchPath_);
        // An unchanged stamp means no re-read and false.
        if (stamp == watchStamp_)
            return false;
        path = watchPath_;
        generation = watchGeneration_;
        rereading_ = true;
        // The previous worker is taken out under the lock but destroyed only after it is released,
        // since it may itself be waiting for this lock.
        finished = std::move(reader_);
        reader_ = std::make_unique<WorkerThread>();
        reader = reader_.get();
    }
    finished.reset();  // the last re-read has ended: joined at once
    static AirReaderExit atExit;
    // A large file takes a while: no caller waits for it, and every call
    // answers from the air in force until the new one is taken.
    reader->Start("air reader", [this, path, stamp, generation](WorkerThread&) {
        AirResult result = ReadAirFile(path);
        std::lock_guard lock(mutex);
        rereading_ = false;
        airRead_.notify_all();
        // Any LoadFile, LoadText or UseDefault bumps watchGeneration_, so a result read for an
        // older watch is thrown away.
        if (g_exiting || generation != watchGeneration_)
            return;  // another air was loaded meanwhile
        // The stamp is taken even for a failed parse, so the same broken file is not re-read until
        // it changes again.
        watchStamp_ = stamp;
        if (!result.air) {
            // Most often a save caught half-way: the next change will mend it.
            // Taking it as an air without adapters would simulate an unplug.
            SetError(result.error.Text() + " (the air before it stays in force)");
            return;
        }
        TakeAir(std::move(result));
    });
    return true;
}

// Returns false when nothing is watched or the file is unchanged; true only after the new reader
// has finished.
bool Core::RereadAirNow() {
    const auto waitForReader = [this] {
        // The reader never waits on the clock, so waiting for it holds time.
        std::unique_lock lock(mutex);
        airRead_.wait(lock, [this] { return !rereading_; });
    };
    // The first wait lets a running re-read end, which would otherwise make RefreshAir return
    // false on rereading_.
    waitForReader();
    if (!RefreshAir(true))
        return false;
    // The second wait holds the caller until the re-read just started has taken its air or
    // recorded its error.
    waitForReader();
    return true;
}

// An empty path stops watching. Stamping the file now keeps the first check from re-reading the
// file just loaded.
void Core::Watch(const std::string& path) {
    watchPath_ = path;
    ++watchGeneration_;
    lastWatch_ = NowMs();
    watchStamp_ = path.empty() ? Stamp{} : StampOf(path);
}

bool Core::LoadFile(const std::string& path) {
    // Stamping before reading means a change made while the file is being read shows up as a newer
    // stamp and is read again.
    Watch(path);
    return TakeAir(ReadAirFile(path));
}

bool Core::LoadText(std::string_view text, std::string_view name) {
    Watch({});
    return TakeAir(ParseAir(text, name));
}

void Core::UseDefault() {
    Watch({});
    // Fails only in a broken build; the tests load the built-in air.
    TakeAir(ParseAir(DefaultAirText(), "<built-in air>"));
}

// Failure empties the air, which removes every adapter and latches an unplug; success clears the
// error without printing.
bool Core::TakeAir(AirResult r) {
    if (!r.air) {
        // A broken air gives no adapter rather than a guess.
        SetError(r.error.Text());
        SetAir(Air{});
        return false;
    }
    lastError_.clear();
    SetAir(std::move(*r.air));
    return true;
}

// Rebuilds the adapter list in the new air's order, carrying over the runtime state of each
// adapter whose GUID matches, so a change in networks alone keeps links, settings and counters.
void Core::SetAir(Air next) {
    bool changed = false;
    std::vector<AdapterRt> rebuilt;
    std::vector<bool> taken(adapters_.size(), false);
    for (const AdapterSpec& model : next.adapters) {
        AdapterRt rt;
        std::size_t found = adapters_.size();
        // The loop does not stop at a match: with several untaken adapters of the same GUID, the
        // last one is carried over.
        for (std::size_t i = 0; i < adapters_.size(); ++i) {
            if (!taken[i] && SameTextAscii(adapters_[i].model.guid, model.guid))
                found = i;
        }
        if (found == adapters_.size()) {
            rt.model = model;
            rt.present = model.present;
            rt.disabled = model.disabled;
            ResetRuntime(rt);
            // An adapter new to a running simulation has just been plugged in.
            if (started_ && rt.present)
                changed = true;
        } else {
            taken[found] = true;
            rt = std::move(adapters_[found]);
            const AdapterSpec old = rt.model;
            rt.model = model;
            // The file's present/disabled are events: they act when they change.
            if (model.present != old.present)
                SetPresent(rt, model.present);
            if (model.disabled != old.disabled)
                SetDisabled(rt, model.disabled);
        }
        rebuilt.push_back(std::move(rt));
    }
    // An adapter that was present and is missing from the new air counts as removed from the
    // machine.
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
        if (!taken[i] && adapters_[i].present) {
            unplugLatched = true;
            changed = true;
        }
    }
    adapters_ = std::move(rebuilt);
    air_ = std::move(next);
    started_ = true;
    // Networks may have appeared, left or changed, so every link is judged again against the new
    // air.
    for (AdapterRt& a : adapters_)
        Recheck(a);
    if (changed)
        AnnounceDeviceChange();
}

// ---- adapters --------------------------------------------------------------

AdapterRt* Core::Selected() {
    for (AdapterRt& a : adapters_) {
        if (!a.present)
            continue;
        if (selectedGuid_.empty() || SameTextAscii(a.model.guid, selectedGuid_))
            return &a;
    }
    return nullptr;
}

AdapterRt* Core::Usable() {
    AdapterRt* a = Selected();
    return a != nullptr && !a->disabled ? a : nullptr;
}

std::vector<AdapterRt*> Core::Listed() {
    std::vector<AdapterRt*> out;
    for (AdapterRt& a : adapters_) {
        if (a.present)
            out.push_back(&a);
    }
    return out;
}

AdapterRt* Core::ByGuid(std::string_view guid) {
    for (AdapterRt& a : adapters_) {
        if (a.present && SameTextAscii(a.model.guid, guid))
            return &a;
    }
    return nullptr;
}

// Everything but the model, presence, disabled flag and TCP/IP settings returns to its default,
// including the driver settings, link and counters.
void Core::ResetRuntime(AdapterRt& a) {
    // The driver starts afresh; the system's TCP/IP settings stay.
    TcpipSettings tcpip = a.s.tcpip;
    AdapterRt fresh;
    fresh.model = std::move(a.model);
    fresh.present = a.present;
    fresh.disabled = a.disabled;
    fresh.s.tcpip = std::move(tcpip);
    a = std::move(fresh);
}

// Both unplugging and replugging reset the driver state; only unplugging latches unplugLatched.
void Core::SetPresent(AdapterRt& a, bool present) {
    if (a.present == present)
        return;
    a.present = present;
    if (!present)
        unplugLatched = true;
    ResetRuntime(a);
    AnnounceDeviceChange();
}

void Core::SetDisabled(AdapterRt& a, bool disabled) {
    if (a.disabled == disabled)
        return;
    a.disabled = disabled;
    ResetRuntime(a);
    AnnounceDeviceChange();
}

// ---- association -----------------------------------------------------------

bool Core::CanAssociate(const AdapterRt& a) const {
    return a.present && !a.disabled && !a.s.radioOff;
}

const Network* Core::FindNetwork(const Mac& bssid) const {
    for (const Network& n : air_.networks) {
        if (n.bssid == bssid)
            return &n;
    }
    return nullptr;
}

std::vector<const Network*> Core::InRange(const AdapterRt& a) const {
    std::vector<const Network*> out;
    if (!CanAssociate(a))
        return out;
    for (const Network& n : air_.networks) {
        if (HasChannel(a.model, n.channel))
            out.push_back(&n);
    }
    return out;
}

// The network must match the wanted type, the SSID exactly (case counts) and one of the adapter's
// channels; a BSSID lock narrows it to that one access point.
bool Core::Candidate(const AdapterRt& a, const Network& n, NetworkType type) const {
    if (n.type != type || n.ssid != a.s.ssid || !HasChannel(a.model, n.channel))
        return false;
    return !a.lock || *a.lock == n.bssid;
}

// Results are cached by passphrase and SSID; past 256 entries the whole cache is dropped rather
// than trimmed.
Key32 Core::Pmk(const std::string& passphrase, const std::string& ssid) {
    auto key = std::make_pair(passphrase, ssid);
    auto it = pmkCache_.find(key);
    if (it != pmkCache_.end())
        return it->second;
    if (pmkCache_.size() > 256)
        pmkCache_.clear();
    Key32 pmk = PassphraseToPmk(passphrase, ssid);
    pmkCache_.emplace(std::move(key), pmk);
    return pmk;
}

// Request and Pmk use the stored PMK; a passphrase is turned into one with the station's SSID; no
// key source gives nullopt.
std::optional<Key32> Core::StationPmk(const AdapterRt& a) {
    switch (a.s.keySource) {
        case KeySource::Request:
        case KeySource::Pmk:
            return a.s.pmk;
        case KeySource::Passphrase:
            return Pmk(a.s.pskPassphrase, a.s.ssid);
        case KeySource::None:
            break;
    }
    return std::nullopt;
}

// Method comes from mhSecurity[2] only when mhSecurity[1] is 6 to 10; otherwise the password is
// compared. With TLS the station needs a certificate, and a network identity without one accepts
// any certificate. Any matching identity suffices.
bool Core::IdentityOk(const AdapterRt& a, const Network& n) const {
    const int kind = a.s.mhSecurity[1];
    const int method = kind >= 6 && kind <= 10 ? a.s.mhSecurity[2] : 0;
    constexpr int kTls = 3;
    for (const Identity& id : n.identities) {
        if (id.identity != a.s.dot1xIdentity)
            continue;
        if (method == kTls) {
            if (!a.s.dot1xCertificate.empty() &&
                (id.certificate.empty() || id.certificate == a.s.dot1xCertificate)) {
                return true;
            }
        } else if (id.password == a.s.dot1xPassword) {
            return true;
        }
    }
    return false;
}

// The link flag says whether association succeeds, the data flag whether frames get through; both
// start false, so a case that breaks early refuses the network.
FitResult Core::Fit(const AdapterRt& a, const Network& n) {
    const Settings& s = a.s;
    FitResult r;
    switch (n.security) {
        case Security::Open:
            // Encryption 1 is disabled; authentication 0 and 2 are the two accepted for an open
            // network.
            r.link = s.encryption == 1 && (s.authentication == 0 || s.authentication == 2);
            r.data = r.link;
            break;
        case Security::Wep: {
            if (s.encryption != 0 || s.authentication > 2)
                break;
            // Each frame names its key slot: the station sends with its
            // default key and reads with the slot the network sends with.
            auto slotMatches = [&](std::size_t i) {
                return !s.wepKeys[i].empty() && s.wepKeys[i] == n.wepKeys[i];
            };
            // With defaultKeyId 5, the station sends with slot 5 & 3 = 1; it must also hold the
            // network's sending slot, and each slot must be non-empty and byte-equal to the
            // network's.
            const bool keyOk = slotMatches(s.defaultKeyId & 3) &&
                               slotMatches(static_cast<std::size_t>(n.wepKeyIndex));
            // Shared-key authentication proves the key; open authentication
            // lets anyone in, but frames with the wrong key are dropped.
            r.link = s.authentication == 1 ? keyOk : true;
            r.data = keyOk;
            break;
        }
        case Security::WpaPsk:
        case Security::WpaEap: {
            auto akm = AkmOf(s.authentication);
            const bool eap = n.security == Security::WpaEap;
            if (!akm || akm->eap != eap)
                break;
            if ((akm->version == 1 && !n.wpa) || (akm->version == 2 && !n.wpa2))
                break;
            if ((akm->aes && !n.aes) || (!akm->aes && !n.tkip))
                break;
            // For example authentication 4 (WPA2, PSK, AES) needs a network with wpa2 and aes set,
            // encryption code 6, and a PMK equal to the network's own or the one made from its
            // passphrase and SSID.
            if (s.encryption != (akm->aes ? 6u : 4u))
                break;
            if (eap) {
                r.link = s.dot1x && IdentityOk(a, n);
            } else {
                auto pmk = StationPmk(a);
                const Key32 want = n.psk ? *n.psk : Pmk(n.passphrase, n.ssid);
                r.link = pmk && *pmk == want;
            }
            r.data = r.link;
            break;
        }
        case Security::Dot1xWep:
            r.link = s.authentication == 12 && s.dot1x && s.encryption == 0 && IdentityOk(a, n);
            r.data = r.link;
            break;
        case Security::WpaNone: {
            if (s.authentication != 5 || s.encryption != (n.aes ? 6u : 4u))
                break;
            // The ad hoc key must be exactly 32 bytes, then equal the network's PMK.
            if (s.adhocKey.size() != 32)
                break;
            const Key32 want = n.psk ? *n.psk : Pmk(n.passphrase, n.ssid);
            r.link = std::equal(want.begin(), want.end(), s.adhocKey.begin());
            r.data = r.link;
            break;
        }
    }
    return r;
}

// The station's channel when the adapter supports it, else the adapter's first channel, else 1.
int Core::CreateChannel(const AdapterRt& a) const {
    if (HasChannel(a.model, a.s.channel))
        return a.s.channel;
    return a.model.channels.empty() ? 1 : a.model.channels.front();
}

Mac Core::CreatedBssid(const AdapterRt& a) const {
    // A locally administered address made from the adapter and the SSID.
    std::uint32_t h = 2166136261u;
    for (char c : a.s.ssid)
        h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    Mac m = a.model.mac;
    // First byte 0x02 sets the locally administered bit and keeps the address unicast.
    m[0] = 0x02;
    for (int i = 1; i < 6; ++i)
        m[i] ^= static_cast<std::uint8_t>(h >> (8 * (i % 4)));
    return m;
}

void Core::Attempt(AdapterRt& a, Millis t) {
    // Does nothing without a wanted SSID, with the radio unable to associate, or while already
    // linked.
    if (!a.target || !CanAssociate(a) || a.link != LinkKind::None)
        return;
    if (a.model.apMode) {
        LinkUp(a, LinkKind::AccessPoint, nullptr, t);
        return;
    }
    const NetworkType type = a.s.networkType != 0 ? NetworkType::Infrastructure : NetworkType::Ibss;
    const Network* best = nullptr;
    bool seen = false;
    for (const Network& n : air_.networks) {
        if (!Candidate(a, n, type))
            continue;
        seen = true;
        if (!Fit(a, n).link)
            continue;
        // The strongest fitting candidate wins; on equal signal the first in air order stays.
        if (best == nullptr || n.signal > best->signal)
            best = &n;
    }
    if (best != nullptr) {
        LinkUp(
            a,
            type == NetworkType::Infrastructure ? LinkKind::Infrastructure : LinkKind::IbssJoined,
            best, t);
        return;
    }
    if (type == NetworkType::Ibss) {
        // Nobody to join: start the ad hoc network and wait for a peer.
        LinkUp(a, LinkKind::IbssCreated, nullptr, t);
        return;
    }
    // A failed infrastructure attempt schedules no retry here: nextAttempt stays kNever until
    // Recheck, StartAssociation or Drop schedules one.
    if (seen)
        ++a.authFailures;
}

// n must be non-null for Infrastructure and IbssJoined. A created ad hoc network has no media
// until a peer joins, so it starts no address.
void Core::LinkUp(AdapterRt& a, LinkKind kind, const Network* n, Millis t) {
    a.link = kind;
    a.linkSince = t;
    a.linkSsid = a.s.ssid;
    ++a.associations;
    switch (kind) {
        case LinkKind::Infrastructure:
        case LinkKind::IbssJoined:
            a.linkBssid = n->bssid;
            a.linkChannel = n->channel;
            a.media = true;
            a.dataOk = Fit(a, *n).data;
            break;
        case LinkKind::IbssCreated:
            a.linkBssid = CreatedBssid(a);
            a.linkChannel = CreateChannel(a);
            a.media = false;
            a.dataOk = false;
            break;
        case LinkKind::AccessPoint:
            a.linkBssid = a.model.mac;
            a.linkChannel = CreateChannel(a);
            a.media = true;
            a.dataOk = true;
            break;
        case LinkKind::None:
            break;
    }
    if (a.media)
        StartAddress(a, t);
}

// Counts a disassociation only when a link existed. A station that still wants its SSID tries
// again after associateMs, so a lost link recovers by itself.
void Core::Drop(AdapterRt& a) {
    if (a.link != LinkKind::None)
        ++a.disassociations;
    a.link = LinkKind::None;
    a.media = false;
    a.dataOk = false;
    a.linkBssid = Mac{};
    a.linkSsid.clear();
    a.linkChannel = 0;
    ClearAddress(a);
    a.nextAttempt = a.target && CanAssociate(a) ? Plus(now_, air_.timing.associateMs) : kNever;
}

// Runs after any change to settings or air: without a link it only schedules or cancels the next
// attempt; with one it keeps, drops or converts the link.
void Core::Recheck(AdapterRt& a) {
    if (a.link == LinkKind::None) {
        if (!a.target || !CanAssociate(a)) {
            a.nextAttempt = kNever;
        } else if (a.nextAttempt == kNever) {
            a.nextAttempt = Plus(now_, air_.timing.associateMs);
        }
        return;
    }
    // A new SSID, a lost target or a radio that can no longer associate ends any link.
    if (!CanAssociate(a) || !a.target || a.s.ssid != a.linkSsid) {
        Drop(a);
        return;
    }
    const NetworkType type = a.s.networkType != 0 ? NetworkType::Infrastructure : NetworkType::Ibss;
    switch (a.link) {
        case LinkKind::Infrastructure: {
            const Network* n = FindNetwork(a.linkBssid);
            if (n == nullptr || !Candidate(a, *n, type)) {
                Drop(a);
                return;
            }
            const FitResult f = Fit(a, *n);
            if (!f.link) {
                Drop(a);
                return;
            }
            // The link holds, but the data flag is refreshed, since for WEP with open
            // authentication a key change stops frames without breaking the link.
            a.dataOk = f.data;
            return;
        }
        case LinkKind::IbssJoined: {
            const Network* n = FindNetwork(a.linkBssid);
            if (type != NetworkType::Ibss) {
                Drop(a);
                return;
            }
            if (n != nullptr && Candidate(a, *n, type) && Fit(a, *n).link) {
                a.dataOk = Fit(a, *n).data;
                return;
            }
            // The peer left: the station carries on alone.
            a.link = LinkKind::IbssCreated;
            a.media = false;
            a.dataOk = false;
            a.linkBssid = CreatedBssid(a);
            a.linkChannel = CreateChannel(a);
            ClearAddress(a);
            return;
        }
        case LinkKind::IbssCreated: {
            // A changed network type or a channel change that moves the created channel ends the
            // created network.
            if (type != NetworkType::Ibss || a.linkChannel != CreateChannel(a)) {
                Drop(a);
                return;
            }
            // Joins the first fitting peer in air order, not the strongest, and starts addressing
            // because media is now up.
            for (const Network& n : air_.networks) {
                if (Candidate(a, n, type) && Fit(a, n).link) {
                    a.link = LinkKind::IbssJoined;
                    a.linkBssid = n.bssid;
                    a.linkChannel = n.channel;
                    a.media = true;
                    a.dataOk = Fit(a, n).data;
                    StartAddress(a, now_);
                    return;
                }
            }
            return;
        }
        case LinkKind::AccessPoint:
            if (!a.model.apMode)
                Drop(a);
            return;
        case LinkKind::None:
            return;
    }
}

void Core::Changed(AdapterRt& a) {
    Recheck(a);
}

// A BSSID lock survives only when armed before this call, and only for this one start. Clearing
// target before Drop keeps Drop from scheduling; an empty SSID then leaves no target, which
// amounts to disassociating.
void Core::StartAssociation(AdapterRt& a, std::string ssid) {
    if (!a.lockArmed)
        a.lock.reset();
    a.lockArmed = false;
    a.s.ssid = std::move(ssid);
    a.target = false;
    Drop(a);
    a.target = !a.s.ssid.empty();
    a.nextAttempt = a.target && CanAssociate(a) ? Plus(now_, air_.timing.associateMs) : kNever;
}

void Core::Disassociate(AdapterRt& a) {
    a.target = false;
    Drop(a);
}

void Core::SetRadioOff(AdapterRt& a, bool off) {
    if (a.s.radioOff == off)
        return;
    a.s.radioOff = off;
    Recheck(a);
}

// ---- addresses -------------------------------------------------------------

void Core::ClearAddress(AdapterRt& a) {
    a.addr = AddressSource::None;
    a.ip = a.mask = a.gateway = a.dns = 0;
    a.dhcpDue = kNever;
    a.autoIpDue = kNever;
}

// A static address is parsed from the system's settings, any unparsable field becoming 0. With
// DHCP both timers run: if the automatic address comes first, a later DHCP answer still replaces
// it.
void Core::StartAddress(AdapterRt& a, Millis t) {
    ClearAddress(a);
    const TcpipSettings& tcp = a.s.tcpip;
    if (!tcp.dhcp) {
        a.addr = AddressSource::Static;
        a.ip = ParseIpv4(tcp.ip).value_or(0);
        a.mask = ParseIpv4(tcp.mask).value_or(0);
        a.gateway = ParseIpv4(tcp.gateway).value_or(0);
        a.dns = ParseIpv4(tcp.dns).value_or(0);
        return;
    }
    a.dhcpDue = Plus(t, air_.timing.dhcpMs);
    a.autoIpDue = Plus(t, air_.timing.autoIpMs);
}

const Network* Core::LinkedNetwork(const AdapterRt& a) const {
    if (a.link == LinkKind::Infrastructure || a.link == LinkKind::IbssJoined) {
        return FindNetwork(a.linkBssid);
    }
    return nullptr;
}

void Core::DhcpAnswer(AdapterRt& a, Millis) {
    if (!a.media || !a.s.tcpip.dhcp)
        return;
    const Network* n = LinkedNetwork(a);
    if (n == nullptr || !n->dhcp || !a.dataOk)
        return;  // nobody answers
    // The same lease for the same station, as a DHCP server keeps it.
    const std::uint32_t size = n->dhcpLast - n->dhcpFirst + 1;
    const std::uint32_t h = (static_cast<std::uint32_t>(a.model.mac[3]) << 16) |
                            (static_cast<std::uint32_t>(a.model.mac[4]) << 8) | a.model.mac[5];
    a.addr = AddressSource::Dhcp;
    // size is 0 only when the range wraps the whole 32-bit space; then the first address is used.
    a.ip = n->dhcpFirst + (size == 0 ? 0 : h % size);
    a.mask = n->netmask;
    a.gateway = n->gateway;
    a.dns = n->dns;
    a.autoIpDue = kNever;
}

void Core::AutoIp(AdapterRt& a, Millis) {
    if (!a.media || !a.s.tcpip.dhcp || a.addr != AddressSource::None)
        return;
    a.addr = AddressSource::AutoIp;
    a.ip = (169u << 24) | (254u << 16) | ((1u + a.model.mac[4] % 254u) << 8) |
           (1u + a.model.mac[5] % 254u);
    a.mask = 0xFFFF0000u;
    a.gateway = 0;
    a.dns = 0;
}

// Fails without media or with a static address. The automatic-address timer restarts only while
// there is no address, so a held lease stays until the answer replaces it.
bool Core::Renew(AdapterRt& a) {
    if (!a.media || !a.s.tcpip.dhcp)
        return false;
    ++a.renewals;
    a.dhcpDue = Plus(now_, air_.timing.dhcpMs);
    if (a.addr == AddressSource::None)
        a.autoIpDue = Plus(now_, air_.timing.autoIpMs);
    return true;
}

// The address is cleared with no timer left, so the adapter stays without one until a renew, new
// settings or a new link.
bool Core::Release(AdapterRt& a) {
    if (!a.media || !a.s.tcpip.dhcp)
        return false;
    ClearAddress(a);
    return true;
}

// Without media the new settings wait for the next link, where StartAddress reads them.
void Core::AddressSettingsChanged(AdapterRt& a) {
    if (a.media)
        StartAddress(a, now_);
}

// ---- what the adapter reports ----------------------------------------------

int Core::SignalPercent(const AdapterRt& a) const {
    if (a.link == LinkKind::AccessPoint)
        return 100;
    const Network* n = LinkedNetwork(a);
    return n != nullptr && a.media ? n->signal : 0;
}

int Core::QualityPercent(const AdapterRt& a) const {
    const int s = SignalPercent(a);
    // A signal of 50 gives 20 + 40 = 60, one of 1 gives 20, and 100 gives 100.
    return s == 0 ? 0 : std::min(100, 20 + s * 8 / 10);
}

int Core::RateUnits(const AdapterRt& a) const {
    if (!a.media)
        return 0;
    if (a.link == LinkKind::AccessPoint)
        return 108;
    const Network* n = LinkedNetwork(a);
    if (n == nullptr)
        return 0;
    // Weaker signal, slower rate: the least signal each rate needs.
    static const std::pair<int, int> kNeeds[] = {{108, 60}, {96, 55}, {72, 45}, {48, 35},
                                                 {36, 30},  {24, 25}, {22, 20}, {18, 15},
                                                 {12, 10},  {11, 10}, {4, 5},   {2, 0}};
    int best = 0;
    // Bit 7 is masked off. A byte 0x96 gives 22 units; the first row at or below it needs signal
    // 20, so with signal 25 the rate counts; the best rate the signal allows is returned.
    for (std::uint8_t r : n->rates) {
        const int units = r & 0x7F;
        int need = 0;
        for (const auto& [rate, signal] : kNeeds) {
            if (units >= rate) {
                need = signal;
                break;
            }
        }
        if (n->signal >= need)
            best = std::max(best, units);
    }
    return best;
}

int Core::CurrentChannel(const AdapterRt& a) const {
    // Without a link, the channel an ad hoc network would be created on.
    return a.link != LinkKind::None ? a.linkChannel : CreateChannel(a);
}

std::optional<int> Core::PingRoute(std::uint32_t ip) {
    // Advancing first lets a DHCP answer that fell due before the ping count.
    Touch();
    // Loopback addresses get no answer from here.
    if ((ip >> 24) == 127)
        return std::nullopt;
    // Only a linked adapter with data flowing and a DHCP or static address answers; an automatic
    // address does not. The first such adapter that can reach the address decides, and one without
    // internet lets the next adapter try.
    for (AdapterRt& a : adapters_) {
        if (!a.present || a.disabled || !a.media || !a.dataOk)
            continue;
        if (a.addr != AddressSource::Dhcp && a.addr != AddressSource::Static)
            continue;
        if (ip == a.ip)
            return 1;
        const Network* n = LinkedNetwork(a);
        const int rtt = n != nullptr ? n->rttMs : 1;
        // With an RTT of 40 ms the gateway answers in 10 ms, and never faster than 1.
        if (a.gateway != 0 && ip == a.gateway)
            return std::max(1, rtt / 4);
        if (n != nullptr && n->internet)
            return rtt;
    }
    return std::nullopt;
}

// ---- call log texts --------------------------------------------------------

std::string ArgText(const char* text) {
    // Copies at most 256 characters as they are between double quotes; null gives the word null.
    if (text == nullptr)
        return "null";
    std::string out = "\"";
    for (std::size_t i = 0; text[i] != '\0' && i < 256; ++i)
        out += text[i];
    return out + "\"";
}

std::string ArgPtr(const void* p) {
    if (p == nullptr)
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

std::string ArgBytes(const void* p, std::size_t n) {
    if (p == nullptr)
        return "null";
    // At most the first 64 bytes are shown.
    return qz::BytesToHex(p, std::min<std::size_t>(n, 64));
}

std::string ArgHex(std::uint32_t v) {
    char buf[16];
    // Always eight upper-case hex digits after 0x.
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Writes ControlFlags under each adapter GUID's key, with a key that cannot be created skipped.
void PublishZeroConfigFlags(const std::vector<std::string>& guids, bool manages) {
    reg::ServiceScope service;
    for (const std::string& guid : guids) {
        reg::HKey key;
        if (reg::RegCreateKey(reg::Hive::LocalMachine,
                              "Software\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\" + guid,
                              key) == reg::ERROR_SUCCESS) {
            reg::RegSetDword(key, "ControlFlags", manages ? 0x00008000u : 0u);
        }
    }
}

}  // namespace qz::sim
