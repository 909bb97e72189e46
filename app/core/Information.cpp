/*
 * Wraps the driver library for the adapter list and for adapter start-up and restart. It also
 * turns link, security, rate and signal readings into the texts of the status page, the panel and
 * the tray icon. PollStatus reads the link through GetLinkStateText and records LinkUp,
 * StatusLinkUp and StatusLinkSsid; ReadTrayIconState then relies on that recorded pair instead of
 * reading the name again. The list helpers read the AdapterList global as last filled by
 * ReadAdapterList, so InitSelectedAdapter refreshes it first. Zero-configuration checks go to the
 * driver for administrators and to the registry for others.
 */
#include "app/core/Information.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/Pingthread.h"
#include "app/core/Siteservey.h"
#include "platform/addrlib/addrlib.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/registry/registry.h"
#include "platform/text/field.h"

void ReadAdapterList() {
    QZ_GetAdapterList(&AdapterList, 0);
}

// Clamped to QZ_MAX_ADAPTERS, so a count the library overstates never indexes past the names
// array.
int ListedAdapterCount() {
    return static_cast<int>(
        std::min<std::uint32_t>(AdapterList.count, static_cast<std::uint32_t>(QZ_MAX_ADAPTERS)));
}

std::string ListedAdapterName(int index) {
    if (index < 0 || index >= ListedAdapterCount())
        return {};
    const char* name = AdapterList.names[index];
    return std::string(name, strnlen(name, QZ_ADAPTER_NAME_SIZE));
}

// Only state byte 1 means disabled; any other value counts as enabled.
bool ListedAdapterDisabled() {
    return AdapterList.state == 1;
}

ListedAdapter ListedAdapterState() {
    if (ListedAdapterCount() == 0)
        return ListedAdapter::None;
    return ListedAdapterDisabled() ? ListedAdapter::Disabled : ListedAdapter::Usable;
}

int InitSelectedAdapter(bool* initialised) {
    if (initialised != nullptr)
        *initialised = false;
    // Set before anything can fail, so a start that fails or finds no adapter still asks for a new
    // statistics baseline.
    StatisticsBaselinePending = 1;
    ReadAdapterList();
    const int count = ListedAdapterCount();
    if (count == 0)
        return kInitNoAdapter;
    // The first listed name equal to SelectedAdapterName becomes the default index before
    // QZ_Initialize, which reports failure as 0.
    for (int i = 0; i < count; ++i) {
        if (ListedAdapterName(i) != SelectedAdapterName)
            continue;
        QZ_SetDefaultAdapterIndex(i);
        if (QZ_Initialize(0) == 0)
            return kInitFailed;
        if (initialised != nullptr)
            *initialised = true;
        return kInitOk;
    }
    return kInitOk;
}

bool TakeAdapterFromZeroConfig() {
    if (NotWindows2000.load() == 0)
        return false;
    QZ_EnableZeroConfig(0);
    ZeroConfigActive = QZ_IsXPConfig() != 0 ? 1 : 0;
    return true;
}

void RestartAdapter() {
    // The GUID is copied into NicGuid before QZ_Stop; a null GUID becomes an empty string.
    const char* guid = QZ_GetNicGuid();
    NicGuid = guid != nullptr ? guid : "";
    QZ_Stop();
    WaitPumpingMessages(100);
    QZ_NicChangeState(NicGuid.c_str(), 0);
    WaitPumpingMessages(100);
    QZ_NicChangeState(NicGuid.c_str(), 1);
    WaitPumpingMessages(100);
    QZ_Rescan();
}

// ---- link state and the status poll ------------------------------------------

std::uint8_t GetLinkStateText(std::string& stateText, std::string& typeText, LinkInfo& link) {
    // Media is read before the link information. Radio off takes precedence over every link state.
    // State 0 leaves the type unknown and clears typeText; other states keep the type even when
    // disconnected, e.g. state 1 with media 0 shows Disconnected with Infrastructure.
    const std::uint8_t media = QZ_GetStatusMediaStatus();
    link = ReadLinkInfo();
    bool typeKnown = true;
    if (RadioOff != 0) {
        stateText = "Radio Off";
    } else if (link.state == 0) {
        stateText = "Checking status ...";
        typeKnown = false;
    } else if (link.state == 1 && media != 0) {
        stateText = "Connected";
    } else if (link.state == 2 && media != 0) {
        stateText = QZ_GetStatusMediaStatus() != 0 ? "Ad Hoc Mode" : "Ad Hoc(No Link)";
    } else {
        stateText = "Disconnected";
    }
    if (typeKnown && link.type == 0) {
        typeText = "IBSS";
    } else if (typeKnown && link.type == 1) {
        typeText = "Infrastructure";
    } else {
        typeText.clear();
    }
    return media;
}

void SecurityTexts(std::uint32_t encryption, std::uint32_t authentication, bool dot1x,
                   const std::string& eapName, StatusPageTexts& out) {
    out.encryptionCaption = dot1x ? "EAP Type :" : "Encryption :";
    // With 802.1x the caption changes and the EAP name replaces the encryption text, whatever the
    // code. Codes other than 0, 4 and 6 show None.
    if (dot1x) {
        out.encryption = eapName;
    } else if (encryption == 0) {
        out.encryption = "WEP";
    } else if (encryption == 4) {
        out.encryption = "TKIP";
    } else if (encryption == 6) {
        out.encryption = "AES";
    } else {
        out.encryption = "None";
    }
    switch (authentication) {
        case 0:
            out.authentication = "Open System";
            break;
        case 1:
            out.authentication = "Shared Key";
            break;
        // Codes 3 and 4, like 6 and 7 below, share one text: 802.1x picks the 802.1x form,
        // otherwise the PSK form. Any code not listed shows Other.
        case 3:
        case 4:
            out.authentication = dot1x ? "WPA 802.1x" : "WPA-PSK";
            break;
        case 5:
            out.authentication = "WPA";
            break;
        case 6:
        case 7:
            out.authentication = dot1x ? "WPA2 802.1x" : "WPA2-PSK";
            break;
        default:
            out.authentication = "Other";
            break;
    }
}

std::string SpeedText(std::uint32_t rate) {
    // The rate counts 100 bit/s, so dividing by 5000 gives half-Mbps steps. 540000 gives 108,
    // shown as 54 Mbps; 55000 gives 11, shown as 5.5 Mbps. The remainder of the division is
    // dropped.
    const std::uint32_t halves = rate / 5000;
    return std::to_string(halves >> 1) + ((halves & 1) != 0 ? ".5" : "") + " Mbps";
}

const char* SignalPictureName(int signal) {
    // Zero or less gives the empty picture, 1 to 19 gives picture 1, and each further 20 points
    // adds one, up to picture 5 from 80.
    if (signal <= 0)
        return "sig1-0.png";
    if (signal < 20)
        return "sig1-1.png";
    if (signal < 40)
        return "sig1-2.png";
    if (signal < 60)
        return "sig1-3.png";
    if (signal < 80)
        return "sig1-4.png";
    return "sig1-5.png";
}

const char* SignalStatusTitle(int signal) {
    if (signal < 20)
        return "Status : Bad";
    if (signal < 60)
        return "Status : Normal";
    return "Status : Good";
}

bool IsAutoPrivateAddress(const std::string& ip) {
    return ip.find("169.254.") != std::string::npos && ip.find(".169.254.") == std::string::npos;
}

bool PollStatus(StatusPageTexts& out) {
    if (AdapterReady.load() == 0)
        return false;
    char mac[QZ_MAC_TEXT_SIZE] = {};
    QZ_GetMacAddressString(mac);
    out.mac = qz::FieldText(mac, sizeof mac);

    // The previous poll's value, kept to tell whether the link flag has just changed.
    const std::uint8_t old = StatusLinkUp;
    LinkInfo link;
    std::string typeText;
    LinkUp = GetLinkStateText(out.status, typeText, link);
    StatusLinkUp = LinkUp.load();
    out.linked = LinkUp.load() != 0;
    // The SSID and the link flag come from the same reading, so the tray tick never pairs a name
    // with a link that has already gone.
    StatusLinkSsid = out.linked ? link.ssid : std::string();
    if (out.linked) {
        out.profileName = CurrentProfileName;
        out.ssid = link.ssid;
        out.type = typeText;
        out.linkName = "Name : " + link.ssid;
        // Inside this branch the link is up, so a changed flag means it has just come up.
        if (old != LinkUp.load())
            QZ_ReNewIPAddress();
        std::uint32_t encryption = 0, authentication = 0;
        QZ_GetStatusSecurityInfo(&encryption, &authentication);
        SecurityTexts(encryption, authentication, Applied8021x != 0, AppliedEapTypeText, out);
        out.speed = SpeedText(QZ_GetStatusDynamicRate());
        QZ_GetStatusSignalInfo(&SignalPercent, &LinkQualityPercent);
        out.signal = SignalPercent;
        out.quality = LinkQualityPercent;
        out.strengthTitle = "Strength :";
        out.signalText = std::to_string(SignalPercent) + "%";
        out.qualityText = std::to_string(LinkQualityPercent) + "%";
        out.signalPicture = SignalPictureName(SignalPercent);
        out.statusTitle = SignalStatusTitle(SignalPercent);
    } else {
        out.linkName = RadioOff != 0 ? "Radio Off" : "None.";
    }

    unsigned char address[QZ_MAC_SIZE] = {};
    QZ_GetMacAddress(address);
    IpInformation info{};
    const bool known = GetIpInformation(address, &info) != 0;
    if (known && out.linked) {
        out.ip = qz::FieldText(info.ip);
        out.mask = qz::FieldText(info.mask);
        out.gateway = qz::FieldText(info.gateway);
        // An automatic address gets no reachability check. Without an address or a link, the
        // reachability flag and the retry count are reset instead.
        if (!IsAutoPrivateAddress(out.ip))
            RunPingSchedule();
    } else {
        InternetReachable = 0;
        PingRetryTicks = 0;
    }
    return true;
}

// ---- tray ----------------------------------------------------------------------

int TrayImageForSignal(int signal) {
    // For example 50 gives 3, 79 gives 4 and 80 gives 5; the band for 4 covers only 74 to 79.
    if (signal <= 0)
        return 0;
    if (signal <= 23)
        return 1;
    if (signal <= 48)
        return 2;
    if (signal <= 73)
        return 3;
    if (signal <= 79)
        return 4;
    return 5;
}

TrayIconState ReadTrayIconState() {
    TrayIconState state;
    // A missing or device-manager-disabled adapter shows picture 10, whatever the link says.
    if (AdapterMissing != 0 || AdapterDisabledInDeviceManager != 0) {
        state.hint = "no QUENZOR 11n USB Wireless LAN";
        state.image = 10;
        return state;
    }
    // Read even when the values are discarded below; while unlinked, both globals are then set to
    // 0.
    QZ_GetStatusSignalInfo(&SignalPercent, &LinkQualityPercent);
    // The link state and its network's name from one reading, the status
    // poll's: a fresh read of the name alone may find the link gone already.
    if (StatusLinkUp != 0 && !StatusLinkSsid.empty()) {
        state.hint = "QUENZOR 11n USB Wireless LAN is connect to " + StatusLinkSsid;
        state.image = TrayImageForSignal(SignalPercent);
        return state;
    }
    SignalPercent = 0;
    LinkQualityPercent = 0;
    state.hint = "QUENZOR 11n USB Wireless LAN is disconnected";
    // Picture 6 marks radio off, picture 0 a plain disconnection.
    state.image = RadioOff != 0 ? 6 : 0;
    return state;
}

// ---- Windows zero configuration ----------------------------------------------

std::uint8_t ReadZeroConfigControlFlags() {
    const char* guid = QZ_GetNicGuid();
    const std::string path = std::string("Software\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\") +
                             (guid != nullptr ? guid : "");
    qz::reg::HKey key;
    std::uint32_t flags = 0;
    if (qz::reg::RegOpenKeyEx(qz::reg::Hive::LocalMachine, path, key) != qz::reg::ERROR_SUCCESS ||
        qz::reg::RegQueryDword(key, "ControlFlags", flags) != qz::reg::ERROR_SUCCESS) {
        return 1;
    }
    // Formats the flags as eight hex digits and tests whether the fifth is exactly 8: 0x0000800F
    // gives 0000800F and so 1, while 0x0000900F gives 0.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", flags);
    return text[4] == '8' ? 1 : 0;
}

bool ZeroConfigManaged() {
    // Only IsAdministrator equal to 1 uses the driver's answer; any other value falls back to the
    // registry flags.
    if (IsAdministrator == 1)
        return QZ_IsXPConfig() != 0;
    return ReadZeroConfigControlFlags() != 0;
}
