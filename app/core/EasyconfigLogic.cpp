/*
 * Checks the setup wizard's address groups and stores them as dotted texts in the Wizard* globals,
 * fills the profile view from a chosen list row or for a new ad hoc network, and runs the finish.
 * StoreTcpIpTexts and StoreDnsText read each group through ReadOctetGroup. That in turn parses
 * each edit with ParseOctet, checks ranges with CheckOctets and formats with Dotted.
 * RunWizardFinish reads only the globals, so it relies on the two store calls having succeeded
 * first.
 */
#include "app/core/EasyconfigLogic.h"

#include <cstdio>
#include <cstring>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/Information.h"
#include "app/core/Profile.h"
#include "platform/qnzlib/qnzlib.h"

namespace {

// A whole number of one to three digits, as the three-character edits hold.
bool ParseOctet(const std::string& text, int& value) {
    // More than three characters is refused before any range check. For example, "1000" is refused
    // here, while "256" parses and is then refused by CheckOctets.
    if (text.empty() || text.size() > 3)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        // At most three digits, so the value stays within 0..999 and cannot overflow. Leading
        // zeros are accepted: "007" gives 7.
        value = value * 10 + (c - '0');
    }
    return true;
}

std::string Dotted(const int (&v)[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    return text;
}

}  // namespace

bool CheckOctets(int a, int b, int c, int d) {
    for (const int v : {a, b, c, d}) {
        if (v < 0 || v > 255)
            return false;
    }
    return true;
}

OctetGroup ReadOctetGroup(const OctetTexts& octets, std::string& text) {
    // Only four empty edits make the group Empty. If just some are empty, ParseOctet refuses the
    // empty one below.
    bool empty = true;
    for (const std::string& o : octets)
        empty = empty && o.empty();
    if (empty) {
        text.clear();
        return OctetGroup::Empty;
    }
    int v[4];
    for (int i = 0; i < 4; ++i) {
        if (!ParseOctet(octets[i], v[i]))
            return OctetGroup::Refused;
    }
    // For example, "192", "168", "1", "300" all parse, but 300 is out of range, so the group is
    // refused and `text` keeps its old value.
    if (!CheckOctets(v[0], v[1], v[2], v[3]))
        return OctetGroup::Refused;
    text = Dotted(v);
    return OctetGroup::Valid;
}

bool StoreTcpIpTexts(bool dhcp, const OctetTexts& ip, const OctetTexts& mask,
                     const OctetTexts& gateway) {
    WizardDhcpMode = dhcp ? 1 : 0;
    // Each pair binds a reference to a global, so ReadOctetGroup writes the IP, mask and gateway
    // texts directly in that order. WizardDhcpMode is set before any group is checked.
    for (const auto& [octets, text] : {std::pair<const OctetTexts&, std::string&>{ip, WizardIpText},
                                       {mask, WizardMaskText},
                                       {gateway, WizardGatewayText}}) {
        if (ReadOctetGroup(octets, text) == OctetGroup::Refused)
            return false;
    }
    return true;
}

bool StoreDnsText(bool automatic, const OctetTexts& first, const OctetTexts& second) {
    WizardDnsAuto = automatic ? 1 : 0;
    if (automatic) {
        WizardDnsText.clear();
        return true;
    }
    std::string a, b;
    // Both groups are read into locals before either is judged. A refused group therefore leaves
    // WizardDnsText unchanged, though WizardDnsAuto has already been set above.
    const OctetGroup firstGroup = ReadOctetGroup(first, a);
    const OctetGroup secondGroup = ReadOctetGroup(second, b);
    if (firstGroup == OctetGroup::Refused || secondGroup == OctetGroup::Refused)
        return false;
    if (!a.empty() && !b.empty()) {
        WizardDnsText = a + "," + b;
    } else {
        WizardDnsText = a.empty() ? b : a;
    }
    return true;
}

void WizardRowToView(const std::vector<std::string>& row, TProfileView& view) {
    // Out-of-range indexes give an empty text, so a short row cannot read past its end.
    const auto item = [&row](std::size_t i) { return i < row.size() ? row[i] : std::string(); };
    view.ssid = item(0);
    // The order must match the list's column order after the caption: sub-item 1 goes to channel,
    // and so on through sub-item 8 to mode.
    std::string* const fields[] = {&view.channel, &view.encryption,  &view.authentication,
                                   &view.signal,  &view.networkType, &view.bssid,
                                   &view.rates,   &view.mode};
    for (std::size_t i = 0; i < 8; ++i)
        *fields[i] = item(i + 1);
}

void NewIbssView(TProfileView& view) {
    view.networkType = "IBSS";
    view.ssid.clear();
    view.channel = "1";
    view.keyIndex = 1;
    view.authentication = "Open System";
    view.encryption = "None";
    std::memset(view.keyBuffers, 0, sizeof view.keyBuffers);
}

void RunWizardFinish() {
    // The adapter leaves the list while it restarts: that is no missing card.
    SuppressNoCardPanel = 1;
    // The GUID is read here for the address call and read again afterwards. It is the second
    // reading that NicGuid keeps and that both state changes use.
    const char* guid = QZ_GetNicGuid();
    const std::string guidText = guid != nullptr ? guid : "";
    QZ_SetNicTcpipAddr(guidText.c_str(), WizardDhcpMode, WizardIpText.c_str(),
                       WizardMaskText.c_str(), WizardGatewayText.c_str(), WizardDnsText.c_str());
    guid = QZ_GetNicGuid();
    NicGuid = guid != nullptr ? guid : "";
    QZ_Disassociate();
    WaitPumpingMessages(100);
    // States 0 then 1, each followed by a pumped wait, restart the adapter while the window's
    // events keep being dispatched.
    QZ_NicChangeState(NicGuid.c_str(), 0);
    WaitPumpingMessages(100);
    QZ_NicChangeState(NicGuid.c_str(), 1);
    WaitPumpingMessages(100);
    QZ_Rescan();
    WaitPumpingMessages(100);
    InitSelectedAdapter();
    // A longer wait follows the new initialisation before the default profile is connected.
    WaitPumpingMessages(2000);
    LinkDefaultProfile();
    // Cleared only after the whole sequence, so the restart's absence from the adapter list raises
    // no no-adapter panel.
    SuppressNoCardPanel = 0;
    ScanIntoSetupForm = 0;
}
