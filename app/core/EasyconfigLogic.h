// The setup wizard's logic apart from its form: the address groups of the
// TCP/IP and DNS pages, the network chosen into the profile view, and the
// finish that hands the addresses to the system and restarts the adapter.
#pragma once

#include <array>
#include <string>
#include <vector>

struct TProfileView;

inline constexpr char kOctetRangeText[] = "Input value must between 0 - 255!!";
inline constexpr char kNoItemSelectedText[] = "No Item be selected!!";
inline constexpr char kSelectAccessPointTitle[] = "Select Access Point Network To Connect";
inline constexpr char kSelectPeerTitle[] = "Select Peer To Peer Network To Connect";

// The four edits of one address, left to right.
using OctetTexts = std::array<std::string, 4>;

// True when each of the four numbers lies in 0..255.
bool CheckOctets(int a, int b, int c, int d);

enum class OctetGroup {
    Empty,    // all four edits empty: the address is not given
    Valid,    // four whole numbers 0..255
    Refused,  // anything else: kOctetRangeText
};
// One address group; `text` gets "%d.%d.%d.%d" of a valid one, "" of an
// empty one and is left alone otherwise. An empty octet or one that is not a
// whole number (the key filter lets "." through) is refused like one out of
// range.
OctetGroup ReadOctetGroup(const OctetTexts& octets, std::string& text);

// "Next" of the TCP/IP page: WizardDhcpMode, then the IP, mask and gateway
// texts in this order. False at the first refused group (kOctetRangeText);
// the groups before it are taken.
bool StoreTcpIpTexts(bool dhcp, const OctetTexts& ip, const OctetTexts& mask,
                     const OctetTexts& gateway);
// "Finish" of the DNS page: WizardDnsAuto and WizardDnsText (empty with
// automatic DNS; else one address, or both joined by ","). Every address
// given is checked; false when one is refused (kOctetRangeText).
bool StoreDnsText(bool automatic, const OctetTexts& first, const OctetTexts& second);

// A row of the wizard's list (caption, then the sub-items it has, in the
// list's column order) into the profile view; a sub-item the row lacks (a
// network without a mode) reads as the empty text.
void WizardRowToView(const std::vector<std::string>& row, TProfileView& view);
// The profile view of a new ad hoc network.
void NewIbssView(TProfileView& view);

// The finish after the wizard has closed and the main window shows
// "Setting....": the address settings to the system, the adapter restarted
// (no no-adapter panel meanwhile), initialised again and the default profile
// connected; the wizard's survey target is let go.
void RunWizardFinish();
