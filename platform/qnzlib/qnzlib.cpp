// The driver-access library over the simulated adapter.
#include "platform/qnzlib/qnzlib.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/keys.h"
#include "platform/sim/sim_core.h"
#include "platform/text/field.h"

using qz::sim::AdapterRt;
using qz::sim::ArgBytes;
using qz::sim::ArgHex;
using qz::sim::ArgPtr;
using qz::sim::Args;
using qz::sim::ArgText;
using qz::sim::KeySource;
using qz::sim::LinkKind;
using qz::sim::Network;
using qz::sim::Security;
using qz::sim::Session;

namespace {

// Bounded length of a caller's text.
std::string TakeText(const char* text, std::size_t max) {
    // A null pointer reads as empty text. strnlen stops at max, so a buffer without a terminator
    // is read for at most max bytes.
    if (text == nullptr)
        return {};
    return std::string(text, strnlen(text, max));
}

// A setting that changed re-checks the link; identical re-sends do nothing.
template <typename T, typename V>
void SetField(Session& s, AdapterRt& a, T& field, V value) {
    // The comparison is made after casting to the field's type. So passing true to an int field
    // that already holds 1 counts as no change, and Changed is not called.
    if (field == static_cast<T>(value))
        return;
    field = static_cast<T>(value);
    // The field is written before Changed runs, so the adapter passed to it already carries the
    // new value.
    s->Changed(a);
}

// Texts handed out by pointer must stay put: QZ_GetNicGuid's answer lives as
// long as the process.
const char* Intern(const std::string& text) {
    // The pool is allocated once and never freed, so its strings outlive static destruction. A set
    // keeps each distinct text once: inserting a text already present returns the stored copy,
    // whose address does not move.
    static std::set<std::string>* pool = new std::set<std::string>();
    return pool->insert(text).first->c_str();
}

// Holds one answer of QZ_GetUserCertList. It owns the linked nodes and the strings their pointers
// refer into. It also keeps each node's path for QZ_CertUrlWin32String and a copy of the
// certificates it was built from, so a later call can tell whether to reuse it.
struct CertList {
    std::vector<std::unique_ptr<CertListNode>> nodes;  // last to first
    std::vector<std::string> paths;                    // paths[i] belongs to nodes[i]
    // Pushing onto a deque never moves elements already stored, so the data() pointers handed to
    // earlier nodes stay valid while more texts are added.
    std::deque<std::string> texts;                     // stable addresses
    std::vector<qz::sim::Certificate> made;            // what it was made of

    // The node pushed last belongs to the first certificate, because the build walks the
    // certificates in reverse. An empty list yields null.
    CertListNode* Head() const { return nodes.empty() ? nullptr : nodes.back().get(); }
    // The lists match only when both have the same length and each pair agrees in subject, issuer
    // and path. No other certificate field is compared.
    bool Holds(const std::vector<qz::sim::Certificate>& certs) const {
        return std::equal(made.begin(), made.end(), certs.begin(), certs.end(),
                          [](const qz::sim::Certificate& a, const qz::sim::Certificate& b) {
                              return a.subject == b.subject && a.issuer == b.issuer &&
                                     a.path == b.path;
                          });
    }
};

// The current list and the one it replaced, so a reader (on this or another
// thread) is not pulled from under its feet by the next change.
std::deque<std::unique_ptr<CertList>>& CertLists() {
    // Allocated once and never freed, like the intern pool, so node pointers already handed out
    // are not destroyed at process exit.
    static auto* lists = new std::deque<std::unique_ptr<CertList>>();
    return *lists;
}

std::uint32_t ReportedAuthentication(std::uint32_t code) {
    // The adapter reports the negotiated mode in its own numbering, indexed
    // here by the code that was set: open, shared, automatic, WPA-PSK/TKIP,
    // WPA2-PSK/AES, WPA-None, WPA-PSK/AES, WPA2-PSK/TKIP, WPA 802.1x (2),
    // WPA2 802.1x (2), 802.1x with dynamic WEP (open).
    static constexpr std::uint32_t kReported[] = {0, 1, 2, 4, 7, 5, 4, 7, 3, 3, 6, 6, 0};
    // The code that was set is used as the index, and codes past the table report 2. Example: code
    // 4 reports kReported[4] = 7, code 12 reports 0, and code 20 reports 2.
    return code < std::size(kReported) ? kReported[code] : 2;
}

void Encode(const Network& n, ScanEntry& e) {
    // Zeroing first means every field not set below stays 0, such as the flags and WPA masks of an
    // open or WEP network.
    std::memset(&e, 0, sizeof e);
    // IBSS networks get 0 and all others get 1, the same numbering QZ_GetStatusLinkInfo uses for
    // its type.
    e.networkType = n.type == qz::sim::NetworkType::Ibss ? 0 : 1;
    // A hidden network beacons without its name.
    qz::SetFieldText(e.ssid, sizeof e.ssid, n.hidden ? std::string() : n.ssid);
    std::memcpy(e.bssid, n.bssid.data(), 6);
    // Narrowed to a byte, so only the low eight bits of the signal and channel are kept.
    e.signal = static_cast<std::uint8_t>(n.signal);
    e.channel = static_cast<std::uint8_t>(n.channel);
    e.privacy = n.security == Security::Open ? 0 : 1;
    // Rates beyond the entry's fixed field are dropped. If the field holds N bytes and the network
    // lists N+3 rates, only the first N are copied and rateCount is N.
    const std::size_t rates = std::min(n.rates.size(), sizeof e.rates);
    e.rateCount = static_cast<std::uint8_t>(rates);
    if (rates > 0)
        std::memcpy(e.rates, n.rates.data(), rates);
    const bool wpaInfo = n.security == Security::WpaPsk || n.security == Security::WpaEap ||
                         n.security == Security::WpaNone;
    // Only WPA-family networks get flags and masks. WpaNone gets a cipher mask but its
    // key-management mask stays 0. Example: a PSK network offering both WPA and WPA2 with TKIP and
    // AES gets cipher 0x14 and key management 0x44.
    if (wpaInfo) {
        e.flags = 0x2;
        e.cipherMask = (n.tkip ? 0x4u : 0u) | (n.aes ? 0x10u : 0u);
        if (n.security == Security::WpaPsk) {
            e.keyMgmtMask = (n.wpa ? 0x4u : 0u) | (n.wpa2 ? 0x40u : 0u);
        } else if (n.security == Security::WpaEap) {
            e.keyMgmtMask = (n.wpa ? 0x2u : 0u) | (n.wpa2 ? 0x20u : 0u);
        }
    }
    e.mode = static_cast<std::uint8_t>(n.mode);
}

}  // namespace

extern "C" {

// ---- adapter ---------------------------------------------------------------

int QZ_GetAdapterList(AdapterList* list, int reserved) {
    // Every entry point first opens a Session with its name and arguments. The session's scope is
    // the locked region through which the simulated adapter state is reached, as QZ_PasswordHash's
    // comment shows.
    Session s("QZ_GetAdapterList", Args(ArgPtr(list), ArgText(reserved)));
    if (list == nullptr)
        return 0;
    auto listed = s->Listed();
    // The count is capped at QZ_MAX_ADAPTERS, and the return value is the capped count, not the
    // number listed.
    const std::size_t count = std::min(listed.size(), QZ_MAX_ADAPTERS);
    // Only the bytes of the record proper; a caller's padding stays untouched.
    auto* bytes = reinterpret_cast<unsigned char*>(list);
    std::memset(bytes, 0, QZ_ADAPTER_LIST_BYTES);
    list->count = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        qz::SetFieldText(list->names[i], QZ_ADAPTER_NAME_SIZE, listed[i]->model.name);
    }
    AdapterRt* sel = s->Selected();
    // With no adapter selected, the state byte describes the first listed adapter. With no
    // adapters at all, it is 0.
    if (sel == nullptr && !listed.empty())
        sel = listed.front();
    // The disabled flag is written as a raw byte at the state field's offset, so the other bytes
    // of that field stay as zeroed above.
    bytes[offsetof(AdapterList, state)] = sel != nullptr && sel->disabled ? 1 : 0;
    return static_cast<int>(count);
}

int QZ_SetDefaultAdapterIndex(int index) {
    Session s("QZ_SetDefaultAdapterIndex", Args(ArgText(index)));
    auto listed = s->Listed();
    // Negative indices and indices past the current listing return 0 and leave the selection
    // unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= listed.size())
        return 0;
    // Indices follow the order in which Listed returns the adapters, the same order
    // QZ_GetAdapterList writes the names in.
    s->Select(*listed[static_cast<std::size_t>(index)]);
    return 1;
}

unsigned char QZ_Initialize(int reserved) {
    Session s("QZ_Initialize", Args(ArgText(reserved)));
    AdapterRt* a = s->Usable();
    // Without a usable adapter, nothing is marked initialised and the unplug latch is left as it
    // was.
    if (a == nullptr)
        return 0;
    a->s.initialized = true;
    // Clearing the latch on each successful initialise means QZ_IsUnplug reports 1 only for an
    // unplug latched after it.
    s->unplugLatched = false;
    return 1;
}

unsigned char QZ_IsUnplug(void) {
    Session s("QZ_IsUnplug");
    // Reading does not clear the latch. In this file only a successful QZ_Initialize clears it.
    return s->unplugLatched ? 1 : 0;
}

void QZ_Stop(void) {
    Session s("QZ_Stop");
    // Uses Selected rather than Usable. initialized is cleared before disassociating, and with no
    // adapter selected the call does nothing.
    if (AdapterRt* a = s->Selected()) {
        a->s.initialized = false;
        s->Disassociate(*a);
    }
}

const char* QZ_GetNicGuid(void) {
    Session s("QZ_GetNicGuid");
    AdapterRt* a = s->Selected();
    // With no adapter selected, the empty text is interned. The caller still gets a terminated
    // pointer that stays valid, never null.
    return Intern(a != nullptr ? a->model.guid : std::string());
}

int QZ_NicChangeState(const char* guid, int enable) {
    Session s("QZ_NicChangeState", Args(ArgText(guid), ArgText(enable)));
    // The GUID is read up to 64 characters. A GUID that matches no adapter returns 0.
    AdapterRt* a = s->ByGuid(TakeText(guid, 64));
    if (a == nullptr)
        return 0;
    // An enable of 0 disables the adapter; any other value enables it.
    s->SetDisabled(*a, enable == 0);
    return 1;
}

void QZ_SET_UI_READY(void) {
    Session s("QZ_SET_UI_READY");
    if (AdapterRt* a = s->Usable())
        a->s.uiReady = true;
}

void* QZ_OpenClassRegKey(void) {
    Session s("QZ_OpenClassRegKey");
    AdapterRt* a = s->Selected();
    if (a == nullptr)
        return nullptr;
    // The handle is the interned text made of the class prefix and the driver key, cast to void*.
    // It stays valid for the whole process and is never released.
    return const_cast<char*>(Intern("class\\" + a->model.driverKey));
}

int QZ_GetDriverPath(char* subKey) {
    Session s("QZ_GetDriverPath", Args(ArgPtr(subKey)));
    AdapterRt* a = s->Selected();
    if (a == nullptr || subKey == nullptr)
        return 0;
    // The caller's buffer must have room for QZ_DRIVER_PATH_SIZE bytes, the size the driver key is
    // written into.
    qz::SetFieldText(subKey, QZ_DRIVER_PATH_SIZE, a->model.driverKey);
    return 1;
}

// ---- radio, zero configuration ---------------------------------------------

void QZ_SetRadioOff(int off) {
    Session s("QZ_SetRadioOff", Args(ArgText(off)));
    // Any nonzero argument turns the radio off.
    if (AdapterRt* a = s->Usable())
        s->SetRadioOff(*a, off != 0);
}

void QZ_EnableZeroConfig(int enable) {
    // The GUIDs are gathered inside the session's block and published after it closes, so
    // PublishZeroConfigFlags runs outside the session.
    std::vector<std::string> guids;
    {
        Session s("QZ_EnableZeroConfig", Args(ArgText(enable)));
        s->zeroConfig = enable != 0;
        // The flag is published for every adapter, not only the selected one.
        for (const AdapterRt& a : s->Adapters())
            guids.push_back(a.model.guid);
    }
    qz::sim::PublishZeroConfigFlags(guids, enable != 0);
}

unsigned char QZ_IsXPConfig(void) {
    Session s("QZ_IsXPConfig");
    return s->zeroConfig ? 1 : 0;
}

// ---- scan, link ------------------------------------------------------------

int QZ_SiteSurveyEx(ScanEntry* entries, int reserved) {
    Session s("QZ_SiteSurveyEx", Args(ArgPtr(entries), ArgText(reserved)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || entries == nullptr)
        return 0;
    // Entries are written in InRange's order, up to QZ_MAX_SURVEY of them, so the caller's array
    // needs that many slots. A hidden network appears with an empty SSID.
    auto networks = s->InRange(*a);
    const std::size_t count = std::min(networks.size(), QZ_MAX_SURVEY);
    for (std::size_t i = 0; i < count; ++i)
        Encode(*networks[i], entries[i]);
    return static_cast<int>(count);
}

void QZ_Rescan(void) {
    Session s("QZ_Rescan");
    // This only counts the request. The count reaches the caller as scans in
    // QZ_GetExtendedStatistics.
    if (AdapterRt* a = s->Usable())
        ++a->scans;
}

void QZ_Disassociate(void) {
    Session s("QZ_Disassociate");
    if (AdapterRt* a = s->Usable())
        s->Disassociate(*a);
}

int QZ_SetSSID(const char* ssid) {
    Session s("QZ_SetSSID", Args(ArgText(ssid)));
    AdapterRt* a = s->Usable();
    if (a == nullptr)
        return 0;
    // The SSID is taken up to 32 characters. A null SSID becomes the empty text, and association
    // still starts.
    s->StartAssociation(*a, TakeText(ssid, 32));
    return 1;
}

int QZ_GetSSID(char* ssid) {
    Session s("QZ_GetSSID", Args(ArgPtr(ssid)));
    AdapterRt* a = s->Usable();
    // Without a usable adapter the buffer is still filled, with an empty text, but 0 is returned.
    if (ssid == nullptr)
        return 0;
    qz::SetFieldText(ssid, QZ_SSID_SIZE, a != nullptr ? a->s.ssid : std::string());
    return a != nullptr ? 1 : 0;
}

void QZ_GetStatusLinkInfo(std::uint32_t* state, std::uint32_t* type, char* ssid,
                          unsigned char* bssid) {
    Session s("QZ_GetStatusLinkInfo",
              Args(ArgPtr(state), ArgPtr(type), ArgPtr(ssid), ArgPtr(bssid)));
    AdapterRt* a = s->Usable();
    // With no link, the defaults are state 0, the configured network type, an empty SSID and an
    // all-zero BSSID.
    std::uint32_t st = 0;
    std::uint32_t ty = a != nullptr && a->s.networkType == 0 ? 0 : 1;
    std::string text;
    qz::sim::Mac mac{};
    if (a != nullptr && a->link != LinkKind::None) {
        const bool adhoc = a->link == LinkKind::IbssJoined || a->link == LinkKind::IbssCreated;
        // An infrastructure link reports state 1 and an ad hoc link reports 2, whether joined or
        // created. While linked, the type follows the link rather than the setting.
        st = adhoc ? 2 : 1;
        ty = adhoc ? 0 : 1;
        text = a->linkSsid;
        mac = a->linkBssid;
    }
    if (state != nullptr)
        *state = st;
    if (type != nullptr)
        *type = ty;
    qz::SetFieldText(ssid, QZ_SSID_SIZE, text);
    if (bssid != nullptr)
        std::memcpy(bssid, mac.data(), mac.size());
}

unsigned char QZ_GetStatusMediaStatus(void) {
    Session s("QZ_GetStatusMediaStatus");
    AdapterRt* a = s->Usable();
    return a != nullptr && a->media ? 1 : 0;
}

void QZ_GetStatusSignalInfo(int* signal, int* quality) {
    Session s("QZ_GetStatusSignalInfo", Args(ArgPtr(signal), ArgPtr(quality)));
    AdapterRt* a = s->Usable();
    if (signal != nullptr)
        *signal = a != nullptr ? s->SignalPercent(*a) : 0;
    if (quality != nullptr)
        *quality = a != nullptr ? s->QualityPercent(*a) : 0;
}

std::uint32_t QZ_GetStatusDynamicRate(void) {
    Session s("QZ_GetStatusDynamicRate");
    AdapterRt* a = s->Usable();
    // Each rate unit reports as 5000, so 22 units give 110000. Without a usable adapter the result
    // is 0.
    return a != nullptr ? static_cast<std::uint32_t>(s->RateUnits(*a)) * 5000u : 0;
}

void QZ_GetStatusSecurityInfo(std::uint32_t* encryption, std::uint32_t* authentication) {
    Session s("QZ_GetStatusSecurityInfo", Args(ArgPtr(encryption), ArgPtr(authentication)));
    AdapterRt* a = s->Usable();
    // Without an adapter, encryption reads 1, the code QZ_SetPrivacy(0) stores and
    // QZ_SetEncryptionStatus treats as privacy off. Authentication reads 0.
    if (encryption != nullptr)
        *encryption = a != nullptr ? a->s.encryption : 1;
    if (authentication != nullptr) {
        *authentication = a != nullptr ? ReportedAuthentication(a->s.authentication) : 0;
    }
}

void QZ_GetStatusChannelInfo(int* channel, int* frequencyMhz) {
    Session s("QZ_GetStatusChannelInfo", Args(ArgPtr(channel), ArgPtr(frequencyMhz)));
    AdapterRt* a = s->Usable();
    // Channel 0 stands in when there is no usable adapter, and the frequency is whatever
    // ChannelToMhz gives for the channel reported.
    const int c = a != nullptr ? s->CurrentChannel(*a) : 0;
    if (channel != nullptr)
        *channel = c;
    if (frequencyMhz != nullptr)
        *frequencyMhz = qz::sim::ChannelToMhz(c);
}

int QZ_GetChannelList(unsigned char* channels) {
    Session s("QZ_GetChannelList", Args(ArgPtr(channels)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || channels == nullptr)
        return 0;
    // Copies the model's channel numbers, at most QZ_CHANNEL_LIST_SIZE, and returns how many were
    // copied. No terminator is written.
    const std::size_t n = std::min(a->model.channels.size(), QZ_CHANNEL_LIST_SIZE);
    std::memcpy(channels, a->model.channels.data(), n);
    return static_cast<int>(n);
}

int QZ_GetStatusPermanentChannelSet(void) {
    Session s("QZ_GetStatusPermanentChannelSet");
    AdapterRt* a = s->Usable();
    return a != nullptr ? a->model.channelPlan : 0;
}

void QZ_GetStatusDriverInfo(char* version, char* date) {
    Session s("QZ_GetStatusDriverInfo", Args(ArgPtr(version), ArgPtr(date)));
    AdapterRt* a = s->Usable();
    // Both texts are bounded by QZ_DRIVER_INFO_SIZE and are empty without a usable adapter.
    qz::SetFieldText(version, QZ_DRIVER_INFO_SIZE,
                     a != nullptr ? a->model.driverVersion : std::string());
    qz::SetFieldText(date, QZ_DRIVER_INFO_SIZE, a != nullptr ? a->model.driverDate : std::string());
}

// ---- counters, addresses ---------------------------------------------------

void QZ_GetStatistics(QzStatistics* block) {
    Session s("QZ_GetStatistics", Args(ArgPtr(block)));
    if (block == nullptr)
        return;
    AdapterRt* a = s->Usable();
    // Every counter is derived from connected time alone, so all are 0 without an adapter.
    // Example: at 60000 ms, tx frames are 720, rx frames 2100, tx errors 1, retries 30, tx bytes
    // 302400 and rx bytes 1281000.
    const std::uint64_t ms = a != nullptr ? a->connectedMs : 0;
    // Steady traffic while connected: a few frames a second each way.
    QzStatistics st{};
    st.txFrames = ms * 12 / 1000;
    st.rxFrames = ms * 35 / 1000;
    st.txErrors = ms / 60000;
    st.rxErrors = ms / 45000;
    st.txRetries = ms / 2000;
    st.rxCrcErrors = ms / 20000;
    st.txBytes = st.txFrames * 420;
    st.rxBytes = st.rxFrames * 610;
    st.txMulticast = ms / 1000;
    st.rxMulticast = ms * 5 / 1000;
    st.rxDuplicates = ms / 30000;
    st.ackFailures = ms / 40000;
    std::memcpy(block, &st, sizeof st);
}

void QZ_GetExtendedStatistics(QzExtendedStatistics* block) {
    Session s("QZ_GetExtendedStatistics", Args(ArgPtr(block)));
    if (block == nullptr)
        return;
    AdapterRt* a = s->Usable();
    QzExtendedStatistics st{};
    if (a != nullptr) {
        // Example: 10240 ms connected gives 10240*1000/1024/100 = 100 beacons.
        st.beacons = a->connectedMs * 1000 / 1024 / 100;  // one per 102.4 ms
        st.associations = a->associations;
        st.disassociations = a->disassociations;
        st.authFailures = a->authFailures;
        st.dhcpRenewals = a->renewals;
        // Decrypt errors grow only while media is up but data does not pass, one per 500 ms.
        st.decryptErrors = a->media && !a->dataOk ? a->connectedMs / 500 : 0;
        st.scans = a->scans;
        st.connectedMs = a->connectedMs;
    }
    std::memcpy(block, &st, sizeof st);
}

void QZ_GetMacAddress(unsigned char* mac) {
    Session s("QZ_GetMacAddress", Args(ArgPtr(mac)));
    AdapterRt* a = s->Selected();
    // Uses Selected, not Usable. The caller's buffer receives QZ_MAC_SIZE bytes, all zero when no
    // adapter is selected.
    if (mac == nullptr)
        return;
    qz::sim::Mac m{};
    if (a != nullptr)
        m = a->model.mac;
    std::memcpy(mac, m.data(), QZ_MAC_SIZE);
}

void QZ_GetMacAddressString(char* text) {
    Session s("QZ_GetMacAddressString", Args(ArgPtr(text)));
    AdapterRt* a = s->Selected();
    qz::SetFieldText(text, QZ_MAC_TEXT_SIZE, a != nullptr ? qz::sim::FormatMac(a->model.mac) : "");
}

void QZ_ReNewIPAddress(void) {
    Session s("QZ_ReNewIPAddress");
    if (AdapterRt* a = s->Usable())
        s->Renew(*a);
}

int QZ_SetNicTcpipAddr(const char* guid, int dhcp, const char* ip, const char* mask,
                       const char* gateway, const char* dns) {
    Session s("QZ_SetNicTcpipAddr", Args(ArgText(guid), ArgText(dhcp), ArgText(ip), ArgText(mask),
                                         ArgText(gateway), ArgText(dns)));
    // The GUID is read up to 64 characters and each address text up to 47.
    AdapterRt* a = s->ByGuid(TakeText(guid, 64));
    if (a == nullptr)
        return 0;
    qz::sim::TcpipSettings t;
    t.dhcp = dhcp != 0;
    t.ip = TakeText(ip, 47);
    t.mask = TakeText(mask, 47);
    t.gateway = TakeText(gateway, 47);
    t.dns = TakeText(dns, 47);
    // With DHCP on, the address texts are stored without any check.
    if (!t.dhcp) {
        // Fixed addresses must be addresses; gateway and DNS may be left out.
        auto valid = [](const std::string& v, bool optional) {
            // An empty gateway or DNS passes. An empty ip or mask fails, because ParseIpv4 must
            // accept it.
            return (optional && v.empty()) || qz::sim::ParseIpv4(v).has_value();
        };
        if (!valid(t.ip, false) || !valid(t.mask, false) || !valid(t.gateway, true) ||
            !valid(t.dns, true)) {
            return 0;
        }
    }
    // The settings are stored only after validation, so a rejected call leaves the previous ones
    // in place.
    a->s.tcpip = t;
    s->AddressSettingsChanged(*a);
    return 1;
}

// ---- profile apply ---------------------------------------------------------

void QZ_Set802_1xStatus(int on) {
    Session s("QZ_Set802_1xStatus", Args(ArgText(on)));
    // Going through SetField, sending the same value again does not re-check the link.
    if (AdapterRt* a = s->Usable())
        SetField(s, *a, a->s.dot1x, on != 0);
}

void QZ_SetNetworkType(int infrastructure) {
    Session s("QZ_SetNetworkType", Args(ArgText(infrastructure)));
    // Any nonzero argument stores 1 (infrastructure); 0 stores 0 (ad hoc).
    if (AdapterRt* a = s->Usable())
        SetField(s, *a, a->s.networkType, infrastructure != 0 ? 1 : 0);
}

void QZ_SetAUTOChannel(int on) {
    Session s("QZ_SetAUTOChannel", Args(ArgText(on)));
    // Stored directly rather than through SetField, so changing it never re-checks the link. The
    // same holds for power save, preamble, rates, thresholds and wireless modes.
    if (AdapterRt* a = s->Usable())
        a->s.autoChannel = on != 0;
}

int QZ_SetChannel(int channel) {
    Session s("QZ_SetChannel", Args(ArgText(channel)));
    AdapterRt* a = s->Usable();
    // A channel is accepted only when ChannelToMhz gives it a nonzero frequency.
    if (a == nullptr || qz::sim::ChannelToMhz(channel) == 0)
        return 0;
    SetField(s, *a, a->s.channel, channel);
    return 1;
}

void QZ_SetBSSID(const unsigned char* bssid) {
    Session s("QZ_SetBSSID", Args(ArgBytes(bssid, 6)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || bssid == nullptr)
        return;
    qz::sim::Mac m{};
    std::memcpy(m.data(), bssid, m.size());
    a->s.bssid = m;
    // lockArmed is set on every call, even when the BSSID is a wildcard or unchanged.
    a->lockArmed = true;
    // All zero or broadcast: any access point will do.
    const bool any = std::all_of(m.begin(), m.end(), [](auto b) { return b == 0; }) ||
                     std::all_of(m.begin(), m.end(), [](auto b) { return b == 0xFF; });
    std::optional<qz::sim::Mac> lock;
    if (!any)
        lock = m;
    // A wildcard clears the lock to nullopt. Because SetField compares the optional as a whole,
    // sending the same BSSID again leaves the link alone.
    SetField(s, *a, a->lock, lock);
}

int QZ_GetPowerSaveMode(void) {
    Session s("QZ_GetPowerSaveMode");
    AdapterRt* a = s->Usable();
    return a != nullptr ? a->s.powerSave : 0;
}

void QZ_SetPowerSaveMode(int mode) {
    Session s("QZ_SetPowerSaveMode", Args(ArgText(mode)));
    AdapterRt* a = s->Usable();
    // Modes outside 0 to 2 are ignored without any sign to the caller.
    if (a != nullptr && mode >= 0 && mode <= 2)
        a->s.powerSave = mode;
}

int QZ_GetPreambleMode(void) {
    Session s("QZ_GetPreambleMode");
    AdapterRt* a = s->Usable();
    // Without an adapter the preamble reads 1. The setter below stores any value.
    return a != nullptr ? a->s.preamble : 1;
}

void QZ_SetPreambleMode(int mode) {
    Session s("QZ_SetPreambleMode", Args(ArgText(mode)));
    if (AdapterRt* a = s->Usable())
        a->s.preamble = mode;
}

void QZ_GetRates(int* a, int* b, int* c, int* d, int* e) {
    Session s("QZ_GetRates", Args(ArgPtr(a), ArgPtr(b), ArgPtr(c), ArgPtr(d), ArgPtr(e)));
    AdapterRt* ad = s->Usable();
    // Without an adapter, a default-constructed Settings supplies the five rates. Null outputs are
    // skipped one by one.
    const auto r = ad != nullptr ? ad->s.rates : qz::sim::Settings{}.rates;
    int* out[5] = {a, b, c, d, e};
    for (std::size_t i = 0; i < 5; ++i) {
        if (out[i] != nullptr)
            *out[i] = r[i];
    }
}

void QZ_SetRates(int a, int b, int c, int d, int e) {
    Session s("QZ_SetRates", Args(ArgText(a), ArgText(b), ArgText(c), ArgText(d), ArgText(e)));
    if (AdapterRt* ad = s->Usable())
        ad->s.rates = {a, b, c, d, e};
}

void QZ_SetPrivacy(int on, int bits) {
    Session s("QZ_SetPrivacy", Args(ArgText(on), ArgText(bits)));
    AdapterRt* a = s->Usable();
    if (a == nullptr)
        return;
    // privacy and privacyBits are written directly, and only the encryption code goes through
    // SetField. So on maps to encryption 0 and off to 1, and a change in bits alone does not
    // re-check the link.
    a->s.privacy = on != 0;
    a->s.privacyBits = bits;
    SetField(s, *a, a->s.encryption, on != 0 ? 0u : 1u);
}

void QZ_SetAuthenticaionMode(std::uint32_t code) {
    Session s("QZ_SetAuthenticaionMode", Args(ArgText(code)));
    if (AdapterRt* a = s->Usable())
        SetField(s, *a, a->s.authentication, code);
}

void QZ_SetEncryptionStatus(std::uint32_t code) {
    Session s("QZ_SetEncryptionStatus", Args(ArgText(code)));
    AdapterRt* a = s->Usable();
    if (a == nullptr)
        return;
    // Any code other than 1 turns privacy on. Code 4, for example, sets privacy and stores
    // encryption 4.
    a->s.privacy = code != 1;
    SetField(s, *a, a->s.encryption, code);
}

void QZ_SetMHSecurityInfo(int infrastructure, int kind, int method) {
    Session s("QZ_SetMHSecurityInfo",
              Args(ArgText(infrastructure), ArgText(kind), ArgText(method)));
    if (AdapterRt* a = s->Usable()) {
        // The three values are compared as one array, so a change in any of them re-checks the
        // link.
        SetField(s, *a, a->s.mhSecurity, std::array<int, 3>{infrastructure, kind, method});
    }
}

int QZ_SetDefaultKeyID(std::uint32_t index) {
    Session s("QZ_SetDefaultKeyID", Args(ArgText(index)));
    AdapterRt* a = s->Usable();
    // Only key slots 0 to 3 exist; any higher index returns 0.
    if (a == nullptr || index > 3)
        return 0;
    SetField(s, *a, a->s.defaultKeyId, index);
    return 1;
}

int QZ_SetWEPKey(int index, int length, const unsigned char* key) {
    // This check is computed before the Session, so the recorded key bytes never exceed a length
    // that will be refused. A refused key is recorded with no bytes.
    const bool sound =
        key != nullptr && length > 0 && static_cast<std::size_t>(length) <= QZ_WEP_KEY_MAX;
    Session s("QZ_SetWEPKey", Args(ArgText(index), ArgText(length),
                                   ArgBytes(key, sound ? static_cast<std::size_t>(length) : 0)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || !sound || index < 0 || index > 3)
        return 0;
    std::vector<std::uint8_t> k(key, key + length);
    // SetField compares the whole byte vector, so resending an identical key does not re-check the
    // link.
    SetField(s, *a, a->s.wepKeys[static_cast<std::size_t>(index)], std::move(k));
    return 1;
}

int QZ_GetDefaultEncryptionAlgorithm(void) {
    Session s("QZ_GetDefaultEncryptionAlgorithm");
    AdapterRt* a = s->Usable();
    if (a == nullptr)
        return -1;
    // Only encryption codes 0, 4 and 6 have an algorithm. Example: after QZ_SetPrivacy(1, …) the
    // code is 0, which returns 0.
    switch (a->s.encryption) {
        case 0:
            return 0;
        case 4:
            return 1;
        case 6:
            return 2;
        default:
            return -1;
    }
}

int QZ_SetOID(std::uint32_t oid, const void* data, std::uint32_t length) {
    constexpr std::uint32_t kMaxRecord = 64 * 1024;
    // The recorded data is capped at 64 KiB whatever length is given.
    const std::size_t kept = data != nullptr ? std::min(length, kMaxRecord) : 0;
    Session s("QZ_SetOID", Args(ArgHex(oid), ArgBytes(data, kept), ArgText(length)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || data == nullptr)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The OID and its data are recorded before the OID is checked, so even refused requests are
    // kept as the last ones.
    a->s.lastOid = oid;
    a->s.lastOidData.assign(bytes, bytes + kept);
    if (oid != QZ_OID_802_11_ADD_KEY)
        return 0;  // nothing else is supported
    QzAddKey rec{};
    // The record must reach at least the start of keyMaterial.
    if (length < offsetof(QzAddKey, keyMaterial))
        return 0;
    // At most the record's size is copied. A shorter length leaves the remaining fields zero from
    // rec{}.
    std::memcpy(&rec, bytes, std::min<std::size_t>(length, sizeof rec));
    // The key length must be nonzero, fit keyMaterial, and end within the given length. With
    // keyMaterial at offset k, a 13-byte key needs length at least k+13.
    if (rec.keyLength == 0 || rec.keyLength > sizeof rec.keyMaterial ||
        offsetof(QzAddKey, keyMaterial) + rec.keyLength > length) {
        return 0;
    }
    std::vector<std::uint8_t> key(rec.keyMaterial, rec.keyMaterial + rec.keyLength);
    SetField(s, *a, a->s.adhocKey, std::move(key));
    return 1;
}

int QZ_CustomRequest(std::uint32_t code, void* buffer, std::uint32_t* length) {
    // A request is sound only with a buffer and a length of at least QZ_CUSTOM_REQUEST_SIZE.
    // Otherwise no buffer bytes are recorded and 0 is returned.
    const bool sound = buffer != nullptr && length != nullptr && *length >= QZ_CUSTOM_REQUEST_SIZE;
    Session s("QZ_CustomRequest", Args(ArgHex(code), ArgBytes(buffer, sound ? 64 : 0),
                                       length != nullptr ? ArgText(*length) : std::string("null")));
    AdapterRt* a = s->Usable();
    if (a == nullptr || !sound)
        return 0;
    // The code is recorded for every sound request, even ones refused below.
    a->s.lastCustomCode = code;
    if (code == QZ_REQUEST_CLEAR_PSK) {
        SetField(s, *a, a->s.keySource, KeySource::None);
        return 1;
    }
    if (code != QZ_REQUEST_SET_PSK)
        return 0;
    QzPskRequest req;
    std::memcpy(&req, buffer, sizeof req);
    // The SSID may have up to 32 bytes, and the PMK length must be exactly QZ_PMK_SIZE.
    if (req.ssidLength > 32 || req.pmkLength != QZ_PMK_SIZE)
        return 0;
    qz::sim::PskRequest& r = a->s.pskRequest;
    r.given = true;
    r.ssid.assign(reinterpret_cast<const char*>(req.ssid), req.ssidLength);
    std::memcpy(r.bssid.data(), req.bssid, 6);
    std::memcpy(r.pmk.data(), req.pmk, 32);
    r.wpa2 = req.wpa2 != 0;
    // Checked before overwriting. Changed is skipped only when the key source was already Request
    // with the same PMK, so a new SSID or BSSID with the same PMK does not re-check the link.
    const bool same = a->s.keySource == KeySource::Request && a->s.pmk == r.pmk;
    a->s.keySource = KeySource::Request;
    a->s.pmk = r.pmk;
    if (!same)
        s->Changed(*a);
    return 1;
}

void QZ_REMOVE_PSK_CONX(void) {
    Session s("QZ_REMOVE_PSK_CONX");
    if (AdapterRt* a = s->Usable())
        SetField(s, *a, a->s.keySource, KeySource::None);
}

int QZ_ADD_PSK_CONX(const char* passphrase, const std::uint32_t* length) {
    // A null length counts as 0. A length above 63 leaves the text empty, and the size check below
    // then refuses it.
    const std::size_t len = length != nullptr ? *length : 0;
    const std::string text = len <= 63 ? TakeText(passphrase, len) : std::string();
    Session s("QZ_ADD_PSK_CONX",
              Args(ArgText(text.c_str()), length != nullptr ? ArgText(*length) : "null"));
    AdapterRt* a = s->Usable();
    // An 802.11i passphrase has 8 to 63 characters, all of them given.
    if (a == nullptr || text.size() != len || len < 8)
        return 0;
    // As with the PSK request, Changed runs only when the source or the passphrase differs from
    // what is stored.
    const bool same = a->s.keySource == KeySource::Passphrase && a->s.pskPassphrase == text;
    a->s.keySource = KeySource::Passphrase;
    a->s.pskPassphrase = text;
    if (!same)
        s->Changed(*a);
    return 1;
}

int QZ_ADD_PMK_CONX(const unsigned char* pmk, int length) {
    // The length must equal QZ_PMK_SIZE exactly; any other length records no bytes and returns 0.
    const bool sound = pmk != nullptr && length == static_cast<int>(QZ_PMK_SIZE);
    Session s("QZ_ADD_PMK_CONX", Args(ArgBytes(pmk, sound ? QZ_PMK_SIZE : 0), ArgText(length)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || !sound)
        return 0;
    qz::sim::Key32 key{};
    std::memcpy(key.data(), pmk, key.size());
    const bool same = a->s.keySource == KeySource::Pmk && a->s.pmk == key;
    a->s.keySource = KeySource::Pmk;
    a->s.pmk = key;
    if (!same)
        s->Changed(*a);
    return 1;
}

unsigned char QZ_AP_GetIsAPMode(void) {
    Session s("QZ_AP_GetIsAPMode");
    AdapterRt* a = s->Usable();
    return a != nullptr && a->model.apMode ? 1 : 0;
}

int QZ_AP_SetPassphrase(const void* key, int length) {
    // From 1 to 64 bytes are accepted. They are stored as raw bytes, with no terminator check and
    // no link re-check.
    const bool sound = key != nullptr && length > 0 && length <= 64;
    Session s("QZ_AP_SetPassphrase",
              Args(ArgBytes(key, sound ? static_cast<std::size_t>(length) : 0), ArgText(length)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || !sound)
        return 0;
    const auto* b = static_cast<const std::uint8_t*>(key);
    a->s.apPassphrase.assign(b, b + length);
    return 1;
}

int QZ_Set_8021x_conf(const char* text, int kind) {
    Session s("QZ_Set_8021x_conf", Args(ArgText(text), ArgText(kind)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || text == nullptr)
        return 0;
    std::string* field = nullptr;
    // Kinds 1 to 4 select certificate, identity, password and user name; any other kind returns 0.
    switch (kind) {
        case 1:
            field = &a->s.dot1xCertificate;
            break;
        case 2:
            field = &a->s.dot1xIdentity;
            break;
        case 3:
            field = &a->s.dot1xPassword;
            break;
        case 4:
            field = &a->s.dot1xUserName;
            break;
        default:
            return 0;
    }
    // The text is read up to 1024 characters. An unchanged text does not re-check the link.
    SetField(s, *a, *field, TakeText(text, 1024));
    return 1;
}

int QZ_Set_8021x_tunnle(int eapMethod, int ttlsInner, int peapInner) {
    Session s("QZ_Set_8021x_tunnle",
              Args(ArgText(eapMethod), ArgText(ttlsInner), ArgText(peapInner)));
    AdapterRt* a = s->Usable();
    if (a == nullptr)
        return 0;
    SetField(s, *a, a->s.tunnel, std::array<int, 3>{eapMethod, ttlsInner, peapInner});
    return 1;
}

// ---- advanced --------------------------------------------------------------

int QZ_GetFragmentationThreshold(void) {
    Session s("QZ_GetFragmentationThreshold");
    AdapterRt* a = s->Usable();
    // Without an adapter, both thresholds read 2432.
    return a != nullptr ? a->s.fragmentationThreshold : 2432;
}

int QZ_SetFragmentationThreshold(int bytes) {
    Session s("QZ_SetFragmentationThreshold", Args(ArgText(bytes)));
    AdapterRt* a = s->Usable();
    // The fragmentation threshold accepts 256 to 2432 bytes; the RTS threshold below accepts 0 to
    // 2432.
    if (a == nullptr || bytes < 256 || bytes > 2432)
        return 0;
    a->s.fragmentationThreshold = bytes;
    return 1;
}

int QZ_GetRTSThreshold(void) {
    Session s("QZ_GetRTSThreshold");
    AdapterRt* a = s->Usable();
    return a != nullptr ? a->s.rtsThreshold : 2432;
}

int QZ_SetRTSThreshold(int bytes) {
    Session s("QZ_SetRTSThreshold", Args(ArgText(bytes)));
    AdapterRt* a = s->Usable();
    if (a == nullptr || bytes < 0 || bytes > 2432)
        return 0;
    a->s.rtsThreshold = bytes;
    return 1;
}

void QZ_SetWirelessMode(unsigned char mode) {
    Session s("QZ_SetWirelessMode", Args(ArgText(static_cast<int>(mode))));
    if (AdapterRt* a = s->Usable())
        a->s.wirelessMode = mode;
}

void QZ_SetAdhocDefaultWirelessMode(unsigned char mode) {
    Session s("QZ_SetAdhocDefaultWirelessMode", Args(ArgText(static_cast<int>(mode))));
    if (AdapterRt* a = s->Usable())
        a->s.adhocWirelessMode = mode;
}

// ---- keys, certificates ----------------------------------------------------

int QZ_Passphrase64(const char* passphrase, unsigned char* keys) {
    { Session s("QZ_Passphrase64", Args(ArgText(passphrase), ArgPtr(keys))); }
    // The session's block closes before the passphrase is processed, so derivation runs outside
    // it. These key helpers touch no adapter state.
    if (passphrase == nullptr || keys == nullptr)
        return 0;
    const auto k = qz::sim::WepKeys64(TakeText(passphrase, 4096));
    std::memset(keys, 0, QZ_PASSPHRASE64_SIZE);
    // The four keys are written 16 bytes apart. Zeroing first leaves the rest of any 16-byte slot
    // at 0 when a key is shorter.
    for (std::size_t i = 0; i < 4; ++i)
        std::memcpy(keys + 16 * i, k[i].data(), k[i].size());
    return 1;
}

int QZ_Passphrase128(const char* passphrase, unsigned char* key) {
    { Session s("QZ_Passphrase128", Args(ArgText(passphrase), ArgPtr(key))); }
    if (passphrase == nullptr || key == nullptr)
        return 0;
    const auto k = qz::sim::WepKey128(TakeText(passphrase, 4096));
    std::memcpy(key, k.data(), QZ_PASSPHRASE128_SIZE);
    return 1;
}

int QZ_PasswordHash(const char* passphrase, int length, const char* ssid, int ssidLength,
                    unsigned char* out) {
    {
        Session s("QZ_PasswordHash", Args(ArgText(passphrase), ArgText(length), ArgText(ssid),
                                          ArgText(ssidLength), ArgPtr(out)));
    }
    // Unlike QZ_ADD_PSK_CONX, there is no minimum length here, and the bytes are taken by the
    // given lengths, not up to a terminator.
    if (passphrase == nullptr || ssid == nullptr || out == nullptr || length < 0 || length > 63 ||
        ssidLength < 0 || ssidLength > 32) {
        return 0;
    }
    // Hashed outside the lock: 4096 rounds should not hold up other threads.
    const auto pmk =
        qz::sim::PassphraseToPmk(std::string_view(passphrase, static_cast<std::size_t>(length)),
                                 std::string_view(ssid, static_cast<std::size_t>(ssidLength)));
    std::memcpy(out, pmk.data(), QZ_PMK_SIZE);
    return 1;
}

CertListNode* QZ_GetUserCertList(void) {
    Session s("QZ_GetUserCertList");
    // Certificates come from the current simulated air, not from the selected adapter.
    const auto& certs = s->CurrentAir().certificates;
    auto& lists = CertLists();
    // Unchanged certificates: the same list, so that asking again frees nothing.
    if (!lists.empty() && lists.back()->Holds(certs))
        return lists.back()->Head();
    auto list = std::make_unique<CertList>();
    list->made = certs;
    CertListNode* next = nullptr;
    // Built back to front so each node points at the one after it.
    for (auto it = certs.rbegin(); it != certs.rend(); ++it) {
        auto node = std::make_unique<CertListNode>();
        list->texts.push_back(it->subject);
        node->subject = list->texts.back().data();
        list->texts.push_back(it->issuer);
        node->issuer = list->texts.back().data();
        node->next = next;
        next = node.get();
        list->nodes.push_back(std::move(node));
        list->paths.push_back(it->path);
    }
    lists.push_back(std::move(list));
    // At most two lists are kept, the newest and the one before it. Nodes from any older list are
    // freed here.
    while (lists.size() > 2)
        lists.pop_front();
    // next ends at the node for the first certificate, or null when there are none.
    return next;
}

int QZ_CertUrlWin32String(const CertListNode* node, char* text, int size) {
    Session s("QZ_CertUrlWin32String", Args(ArgPtr(node), ArgPtr(text), ArgText(size)));
    // A size of zero or less is refused before any search.
    if (node == nullptr || text == nullptr || size <= 0)
        return 0;
    // Only nodes of a list still held are followed; anything else is refused.
    const std::size_t room =
        std::min<std::size_t>(static_cast<std::size_t>(size), QZ_CERT_TEXT_MAX);
    // Nodes are matched by address in every held list. A node from a list that has already been
    // dropped matches nothing and returns 0.
    for (const auto& list : CertLists()) {
        for (std::size_t i = 0; i < list->nodes.size(); ++i) {
            if (list->nodes[i].get() != node)
                continue;
            qz::SetFieldText(text, room, list->paths[i]);
            // The result is the path length capped at room - 1. Example: a 40-character path with
            // size 16 returns 15.
            return static_cast<int>(std::min(list->paths[i].size(), room - 1));
        }
    }
    return 0;
}

}  // extern "C"
