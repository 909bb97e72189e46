// Unit Networkproperty without its forms: the hex conversions, the lists and
// selections of the properties dialog, and building a profile record from
// the values of its controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/ProfileRecord.h"
#include "app/core/ProfileView.h"

struct CertListNode;

// Hex text to bytes. The output (outputSize bytes) is cleared, then the text
// is read from its end two characters at a time, a single leading character
// of an odd length making a byte of its own. leftAligned 0: the last pair
// goes to the last byte, so the bytes keep text order, zero-padded in front;
// 1: the last pair goes to the first byte (reversed). Characters are taken
// by code without validation: callers check keys first.
void HexToBytes(const char* text, int textLength, std::uint8_t* output, int outputSize,
                int leftAligned);

// Bytes to upper-case hex text: `digitCount` characters "0" and a NUL into
// `output` (digitCount + 1 bytes), then two digits a byte from the right end
// leftwards. reversed 0: the last byte is written first, so the text reads in
// byte order; 1: the first byte is written first.
void BytesToHex(const std::uint8_t* bytes, int count, char* output, int digitCount, int reversed);

// ---- channel list ----------------------------------------------------------

// "6  (2437MHz)" below channel 10, "36 (5180MHz)" from 10 on.
std::string ChannelItemText(int channel);
// The channel number an item starts with (all its digits); 0 for none.
int ChannelFromItem(std::string_view item);

// ---- authentication and encryption lists ---------------------------------

// The six infrastructure authentications and the two of an ad hoc network.
const std::vector<std::string>& InfrastructureAuthentications();
const std::vector<std::string>& AdhocAuthentications();
// Whether the dialog offers the six infrastructure authentications: Windows
// major version 4 or more; an unknown version counts as such.
bool OffersInfrastructureAuthentications();

// The authentication item a view selects in the list `items` (one of the two
// above). Resolves the scan list's combined texts in the view itself: its
// encryption "TKIP/AES" becomes the one cipher the selected authentication
// uses.
int AuthenticationIndexFromView(TProfileView& view, const std::vector<std::string>& items);

// The authentication of the other network type's list with the same meaning:
// "Open System", "Shared Key" and 802.1x become "Open System" in an ad hoc
// network; WPA-PSK and WPA2-PSK become "WPA-None"; back, "WPA-None" becomes
// "WPA-PSK". A text the new list holds stays.
std::string AuthenticationForNetworkType(std::string_view authentication, bool adhoc);

// The encryption items offered with an authentication. An ad hoc WPA-None
// (or WPA-PSK) network offers "TKIP" alone, and "AES" as well when the view's
// encryption is "AES": a profile keeps the cipher it stores.
std::vector<std::string> EncryptionItems(std::string_view authentication, bool adhoc,
                                         std::string_view viewEncryption = {});
// Which of those items an authentication choice selects. `fromView`: the
// dialog was opened for a new or an edited profile, whose view encryption
// decides; else the defaults, "WEP" after a profile with privacy.
int EncryptionSelection(std::string_view authentication, bool adhoc, bool fromView,
                        std::string_view viewEncryption, bool recordPrivacy);

// ---- EAP methods -----------------------------------------------------------

// The EAP method code of a profile (flags B bits 4-7) by its name; "MD5" and
// any unknown text 0.
int EapCodeFromName(std::string_view name);
// The tunnel items of the TTLS and PEAP methods; empty for the others.
const std::vector<std::string>& InnerMethodItems(std::string_view eapName);

// ---- keys ------------------------------------------------------------------

// The four WEP keys a passphrase generates, as hex text: four 64-bit keys of
// 10 digits, or one 128-bit key of 26 digits in all four. Empty texts for an
// empty passphrase.
std::array<std::string, 4> WepKeyTextsFromPassphrase(const std::string& passphrase, bool bits128);

// A WPA passphrase as IEEE 802.11i has it: 8 to 63 printable ASCII
// characters. Access points take no other, so a profile never stores one.
bool WpaPassphraseAccepted(std::string_view passphrase);
// Every character printable ASCII (space to tilde).
bool IsPrintableAscii(std::string_view text);

// ---- building a profile ----------------------------------------------------

// The values of the dialog's and the sub-dialog's controls that a profile is
// built from. A typed text is nullopt when it has characters beyond Latin-1,
// which the record cannot hold.
struct PropertiesInput {
    std::optional<std::string> name;
    std::optional<std::string> ssid;
    std::string channelItem;  // the sub-dialog's channel item
    bool adhoc = false;
    std::string authentication;
    std::string encryption;
    int keyIndex = 0;                                // Key_Index text - 1
    std::array<std::optional<std::string>, 4> keys;  // Net_Key_1 .. Net_Key_4
    // 802.1x, from the sub-dialog
    std::string eapName;
    int tunnelIndex = -1;
    std::optional<std::string> userName;
    std::optional<std::string> identity;
    std::optional<std::string> password;
    bool certificateChecked = false;
    int certificateIndex = -1;
    const CertListNode* certificateList = nullptr;
    // The stored record an Edit opened the dialog for (null: a new profile).
    // Its WPA passphrase, given back unchanged for the same network, is kept
    // as stored, with its key, whatever it holds.
    const ProfileRecord* edited = nullptr;
};

struct Refusal {
    std::string text;
    std::string caption;
};

struct BuildOutcome {
    std::optional<Refusal> refusal;  // nothing was built
    // WEP profiles: the four key texts as stored, in hex.
    bool wepKeys = false;
    std::array<std::string, 4> hexKeys;
};

// Validates the values and builds the profile into `record` (cleared first;
// left cleared when refused). The certificate's store text goes through
// `CertificateBuffer`.
BuildOutcome BuildProfileRecord(const PropertiesInput& in, ProfileRecord& record);

// The certificate list node at `index` from `head`; null when the list is
// shorter or the index negative.
const CertListNode* CertificateAt(const CertListNode* head, int index);
// Copies the node's two texts into the record and its store text into
// `CertificateBuffer`; nothing for a null node.
void SelectCertificateNode(const CertListNode* node, ProfileRecord& record);

// The texts of the refusals.
inline constexpr char kWrongKeyText[] = "Incorrect Network Key , please re-enter network key.";
inline constexpr char kWirelessCaption[] = "Wireless configuration";
// A typed text the record cannot hold, named by its field ("Profile name").
std::string OnlyLatin1Text(std::string_view field);
// A WPA passphrase typed with characters beyond printable ASCII, named by
// the dialog's label as the Latin-1 refusals are.
inline constexpr char kPassphraseAsciiText[] =
    "Network key can only use printable ASCII characters (English letters, digits, space and "
    "punctuation)!!";
