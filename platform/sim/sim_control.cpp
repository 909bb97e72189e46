/*
 * Controls the simulated driver from outside. Each function builds a Control, which fetches the
 * Core singleton, lets it refresh the air file, takes its mutex and touches it, then works on Core
 * while holding the lock until the function returns. Adapter calls index Core's adapter list and
 * ignore indices past its end. ChangeAir edits a copy of the current air and installs it only if
 * CheckAir finds no problem.
 */
#include "platform/sim/sim_control.h"

#include "platform/sim/sim_core.h"

namespace qz::sim {

namespace {

// The control's hold on the simulation: no log entry, but the air file and
// the clock are taken up as for any call.
class Control {
public:
    // RefreshAir runs before the mutex is locked (the lock is deferred) and Touch runs after it.
    // The lock is released when the Control is destroyed at the end of the calling function.
    Control() : core_(Core::Instance()), lock_(core_.mutex, std::defer_lock) {
        core_.RefreshAir();
        lock_.lock();
        core_.Touch();
    }
    Core* operator->() { return &core_; }
    // Returns nullptr for an index past the adapter list, which callers treat as nothing to do.
    AdapterRt* At(std::size_t index) {
        auto& all = core_.Adapters();
        return index < all.size() ? &all[index] : nullptr;
    }

private:
    Core& core_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace

bool LoadAirFile(const std::string& path) {
    Control c;
    return c->LoadFile(path);
}

bool LoadAirText(std::string_view json, std::string_view name) {
    Control c;
    return c->LoadText(json, name);
}

void UseDefaultAir() {
    Control c;
    c->UseDefault();
}

std::string LastAirError() {
    Control c;
    return c->LastError();
}

bool CheckAirFileNow() {
    // Calls Core directly, without Control's refresh, lock or Touch.
    return Core::Instance().RereadAirNow();
}

Air CurrentAir() {
    Control c;
    return c->CurrentAir();
}

// change runs while the non-recursive std::mutex is held, so it must not call the other functions
// here. A refused change records an error and leaves the current air in place.
bool ChangeAir(const std::function<void(Air&)>& change) {
    Control c;
    Air next = c->CurrentAir();
    change(next);
    if (std::string problem = CheckAir(next); !problem.empty()) {
        c->SetError("changed air refused: " + problem);
        return false;
    }
    c->SetAir(std::move(next));
    return true;
}

void Reset() {
    Control c;
    c->ResetAll();
}

void Unplug(std::size_t adapter) {
    Control c;
    if (AdapterRt* a = c.At(adapter))
        c->SetPresent(*a, false);
}

void Replug(std::size_t adapter) {
    Control c;
    if (AdapterRt* a = c.At(adapter))
        c->SetPresent(*a, true);
}

void SetDisabledInDeviceManager(std::size_t adapter, bool disabled) {
    Control c;
    if (AdapterRt* a = c.At(adapter))
        c->SetDisabled(*a, disabled);
}

// The flag is set and the GUIDs gathered under the lock, which the inner block releases;
// PublishZeroConfigFlags then runs unlocked.
void SetZeroConfigManages(bool manages) {
    std::vector<std::string> guids;
    {
        Control c;
        c->zeroConfig = manages;
        for (const AdapterRt& a : c->Adapters())
            guids.push_back(a.model.guid);
    }
    PublishZeroConfigFlags(guids, manages);
}

bool ZeroConfigManages() {
    Control c;
    return c->zeroConfig;
}

Settings LastSettings(std::size_t adapter) {
    Control c;
    AdapterRt* a = c.At(adapter);
    // A copy of the adapter's settings, or default-constructed Settings for an unknown index.
    return a != nullptr ? a->s : Settings{};
}

LinkSnapshot Link(std::size_t adapter) {
    Control c;
    LinkSnapshot out;
    AdapterRt* a = c.At(adapter);
    if (a == nullptr)
        return out;
    out.present = a->present;
    out.disabled = a->disabled;
    // Associating means a target is set but no link has formed yet.
    out.associating = a->target && a->link == LinkKind::None;
    out.kind = a->link;
    out.media = a->media;
    out.ssid = a->linkSsid;
    out.bssid = a->linkBssid;
    out.channel = a->linkChannel;
    out.addressSource = a->addr;
    // The address fields stay empty when the adapter has no address source, and a gateway of 0 is
    // shown as an empty string.
    if (a->addr != AddressSource::None) {
        out.ip = FormatIpv4(a->ip);
        out.mask = FormatIpv4(a->mask);
        out.gateway = a->gateway != 0 ? FormatIpv4(a->gateway) : std::string();
    }
    return out;
}

void KeepLongCallLog(bool keep) {
    Control c;
    c->KeepLongLog(keep);
}

std::vector<CallRecord> CallLog() {
    Control c;
    // Returns a copy, so callers can read it after the lock is dropped.
    return {c->log.begin(), c->log.end()};
}

std::vector<CallRecord> CallsTo(std::string_view function) {
    Control c;
    std::vector<CallRecord> out;
    for (const CallRecord& r : c->log) {
        if (r.function == function)
            out.push_back(r);
    }
    return out;
}

void ClearCallLog() {
    Control c;
    c->log.clear();
}

}  // namespace qz::sim
