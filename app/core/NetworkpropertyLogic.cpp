/*
 * Checks the properties dialog's control values and builds a stored wireless profile record from
 * them. It also supplies the dialog's channel, authentication, encryption and EAP lists and
 * selections, and the hex conversions that WEP keys and PMKs pass through. BuildProfileRecord
 * checks the names, then takes one of three paths by authentication. WEP keys go through
 * CollectKeys and HexToBytes. A WPA personal passphrase is checked and hashed into a PMK by
 * DerivePmk. An 802.1x profile gets its login texts, EAP code and certificate. Flags A and B pack
 * privacy, authentication, network type, 802.1x kind, cipher and EAP code into bit fields.
 * Selecting a certificate writes the shared CertificateBuffer, which keeps the last node's text
 * until the next selection.
 */
#include "app/core/NetworkpropertyLogic.h"

#include <algorithm>
#include <cstring>

#include "app/core/AppState.h"
#include "app/core/General.h"
#include "app/core/Kmsm_1x.h"
#include "platform/osinfo/osinfo.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/text/field.h"
#include "platform/text/hex.h"

namespace {

// The value of one character as HexToBytes reads it: by its code, whatever
// it is.
int NibbleOf(char c) {
    // Hex digits come from HexDigitValue; any other character is turned into a value by its code
    // alone, so 'g' (103) gives 103 - 87 = 16 and spills into the next digit.
    if (const auto v = qz::HexDigitValue(c))
        return *v;
    const int code = static_cast<unsigned char>(c);
    if (code >= 97 && code <= 122)
        return code - 87;
    if (code > 64)
        return code - 55;
    return code - 48;
}

// An empty text passes, because all_of holds on no characters; every caller here checks the length
// or emptiness first.
bool IsHexText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return qz::HexDigitValue(c).has_value(); });
}

// The position of the first equal item, or -1 when no item matches.
int IndexOf(const std::vector<std::string>& items, std::string_view text) {
    const auto it = std::find(items.begin(), items.end(), text);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Authentication index of the record: flags A bits 1-2 are this modulo 4,
// 4 and 5 being the 802.1x kinds.
int AuthenticationIndex(std::string_view text) {
    // Any text not named here, "Open System" included, counts as 0.
    if (text == "Shared Key")
        return 1;
    if (text == "WPA-PSK" || text == "WPA-None")
        return 2;
    if (text == "WPA2-PSK")
        return 3;
    if (text == "WPA 802.1x")
        return 4;
    if (text == "WPA2 802.1x")
        return 5;
    return 0;
}

// "None" and any unknown text give 0.
int EncryptionIndex(std::string_view text) {
    if (text == "WEP")
        return 1;
    if (text == "TKIP")
        return 2;
    if (text == "AES")
        return 3;
    return 0;
}

constexpr int kAutomaticChannel = 99;
constexpr std::uint32_t kKeyManagementWpa = 2;
constexpr std::uint32_t kCipherTkip = 4;
constexpr std::uint32_t kCipherAes = 16;
constexpr std::uint32_t kAkmWpaPsk = 4;
constexpr std::uint32_t kAkmWpa2Psk = 64;
constexpr std::uint32_t kAkmWpa1x = 2;
constexpr std::uint32_t kAkmWpa21x = 32;
// What the dialog's 802.1x edits hold.
constexpr std::size_t k8021xTextMax = 32;

// The WEP keys as hex text: the key at the transmit index decides whether all
// are ASCII (5 or 13 characters, each turned into two digits) or hex already.
// Every key that is not empty must then be 10 or 26 hex digits, of one length.
std::optional<Refusal> CollectKeys(const PropertiesInput& in, std::array<std::string, 4>& hex) {
    // Any key that is not Latin-1 refuses the whole set before any conversion.
    const Refusal wrongKey{kWrongKeyText, kWirelessCaption};
    for (const auto& key : in.keys) {
        if (!key)
            return wrongKey;
    }
    // The transmit index must be 0 to 3; BuildProfileRecord clamps it before calling.
    const std::size_t transmitLength = in.keys[in.keyIndex]->size();
    const bool ascii = transmitLength == 5 || transmitLength == 13;
    for (int i = 0; i < 4; ++i) {
        const std::string& text = *in.keys[i];
        if (!ascii) {
            hex[i] = text;
            continue;
        }
        hex[i].clear();
        // In ASCII mode every key is converted, so a 26-digit hex key next to a 13-character
        // transmit key becomes 52 digits and is refused below.
        for (char c : text)
            hex[i] += qz::BytesToHex(&c, 1);
    }
    // A WEP profile without its transmit key cannot link.
    if (hex[in.keyIndex].empty())
        return wrongKey;
    for (const std::string& text : hex) {
        if (!text.empty() && ((text.size() != 10 && text.size() != 26) || !IsHexText(text)))
            return wrongKey;
    }
    // For example, a 10-digit transmit key and a 26-digit second key give the same-length refusal.
    for (const std::string& text : hex) {
        if (!text.empty() && text.size() != hex[in.keyIndex].size())
            return Refusal{"All keys must have the same length !", kWirelessCaption};
    }
    return std::nullopt;
}

// The PMK of a WPA personal profile: 64 hex digits are the key itself, else
// the passphrase is hashed with the SSID. False when the hash refuses them.
bool DerivePmk(const std::string& passphrase, const std::string& ssid, std::uint8_t* pmk) {
    // With leftAligned 0, the 64 digits fill the 32 bytes in text order.
    if (passphrase.size() == 64 && IsHexText(passphrase)) {
        HexToBytes(passphrase.data(), 64, pmk, 32, 0);
        return true;
    }
    // The buffer is zeroed and larger than the 32 bytes the PMK takes; only the first 32 bytes are
    // copied out.
    std::uint8_t buffer[40] = {};
    if (!PassphraseToPsk(passphrase.data(), passphrase.size(), ssid.data(), ssid.size(), buffer))
        return false;
    // The driver library's hash of the same values; it writes nothing when it
    // refuses them, leaving ours.
    QZ_PasswordHash(passphrase.data(), static_cast<int>(passphrase.size()), ssid.data(),
                    static_cast<int>(ssid.size()), buffer);
    std::memcpy(pmk, buffer, 32);
    return true;
}

// The edited record is a WPA personal profile of this network whose
// passphrase is the one given.
bool StoredPassphraseUnchanged(const ProfileRecord* edited, const std::string& passphrase,
                               const std::string& ssid) {
    // Authentication below 2 is open or shared and encryption below 2 is none or WEP, so only a
    // WPA or WPA2 personal record with TKIP or AES can keep its passphrase.
    if (edited == nullptr || Profile8021x(*edited) || ProfileAuthentication(*edited) < 2 ||
        ProfileEncryption(*edited) < 2) {
        return false;
    }
    return qz::FieldText(edited->ssid) == ssid && ProfilePassphrase(*edited) == passphrase;
}

// Encryption 2 sets TKIP for both ciphers and cipher field 2; every other value sets AES and field
// 3.
void SetCiphers(ProfileRecord& r, int encryption) {
    const bool tkip = encryption == 2;
    r.pairwiseCipher = r.groupCipher = tkip ? kCipherTkip : kCipherAes;
    r.flagsB = static_cast<std::uint8_t>((r.flagsB & ~ProfileFlagsB::kEncryptionMask) |
                                         ((tkip ? 2 : 3) << ProfileFlagsB::kEncryptionShift));
}

}  // namespace

// For example, "ABC" into 2 bytes with leftAligned 0: "BC" goes to byte 1 and "A" alone to byte 0,
// giving 0A BC. A text longer than twice outputSize loses its leading characters.
void HexToBytes(const char* text, int textLength, std::uint8_t* output, int outputSize,
                int leftAligned) {
    if (output == nullptr || outputSize <= 0)
        return;
    std::memset(output, 0, static_cast<std::size_t>(outputSize));
    if (text == nullptr || textLength <= 0)
        return;
    int end = textLength;
    for (int n = 0; n < outputSize && end > 0; ++n) {
        const int start = std::max(end - 2, 0);
        int value = 0;
        for (int i = start; i < end; ++i)
            value = value * 16 + NibbleOf(text[i]);
        output[leftAligned ? n : outputSize - 1 - n] = static_cast<std::uint8_t>(value);
        end = start;
    }
}

// For example, bytes 12 34 with digitCount 4 and reversed 0: byte 1 fills the right two digits,
// then byte 0, giving "1234". With an odd digitCount, the leftmost byte written keeps only its low
// digit.
void BytesToHex(const std::uint8_t* bytes, int count, char* output, int digitCount, int reversed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (output == nullptr || digitCount < 0)
        return;
    std::memset(output, '0', static_cast<std::size_t>(digitCount));
    output[digitCount] = '\0';
    if (bytes == nullptr)
        return;
    int end = digitCount;
    for (int n = 0; n < count && end > 0; ++n) {
        const std::uint8_t b = bytes[reversed ? n : count - 1 - n];
        output[--end] = kDigits[b & 15];
        if (end > 0)
            output[--end] = kDigits[b >> 4];
    }
}

std::string ChannelItemText(int channel) {
    // The extra space below channel 10 gives one- and two-digit channels the same width.
    const char* format = channel < 10 ? "%d  (%dMHz)" : "%d (%dMHz)";
    char text[40];
    std::snprintf(text, sizeof text, format, channel, ChannelToFrequency(channel));
    return text;
}

// Reading stops at the first non-digit, so "36 (5180MHz)" gives 36. The 9999 guard stops before a
// sixth digit could overflow.
int ChannelFromItem(std::string_view item) {
    int channel = 0;
    for (char c : item) {
        if (c < '0' || c > '9' || channel > 9999)
            break;
        channel = channel * 10 + (c - '0');
    }
    return channel;
}

const std::vector<std::string>& InfrastructureAuthentications() {
    static const std::vector<std::string> items = {"Open System", "Shared Key", "WPA-PSK",
                                                   "WPA2-PSK",    "WPA 802.1x", "WPA2 802.1x"};
    return items;
}

const std::vector<std::string>& AdhocAuthentications() {
    static const std::vector<std::string> items = {"Open System", "WPA-None"};
    return items;
}

// A failed version query leaves the optional empty and offers the full list.
bool OffersInfrastructureAuthentications() {
    const auto version = qz::osinfo::QueryOsVersion();
    return !version || version->major >= 4;
}

// The list's network type is told by whether it holds "WPA-None". For example, "WPA-PSK/WPA2-PSK"
// with "TKIP/AES" picks "WPA-PSK", rewrites the view's encryption to "TKIP" and gives index 2 in
// the infrastructure list. In the ad hoc list it maps to "WPA-None", index 1.
int AuthenticationIndexFromView(TProfileView& view, const std::vector<std::string>& items) {
    const bool adhoc = IndexOf(items, "WPA-None") >= 0;
    const std::string& auth = view.authentication;
    std::string& encryption = view.encryption;
    // An unencrypted view keeps its texts and selects the first item.
    if (encryption == "None")
        return 0;
    if (encryption == "WEP") {
        // Shared-key WEP exists only in the infrastructure list.
        return auth == "Open System" || adhoc ? 0 : 1;
    }
    std::string chosen = auth;
    if (auth == "WPA-PSK/WPA2-PSK") {
        chosen = "WPA-PSK";
    } else if (auth == "WPA 802.1x/WPA2 802.1x") {
        chosen = "WPA 802.1x";
    } else if (encryption == "TKIP/AES" && auth != "WPA2-PSK" && auth != "WPA 802.1x" &&
               auth != "WPA2 802.1x") {
        chosen = "WPA-PSK";
    }
    if (encryption == "TKIP/AES")
        encryption = chosen == "WPA2-PSK" || chosen == "WPA2 802.1x" ? "AES" : "TKIP";
    const int index = IndexOf(items, AuthenticationForNetworkType(chosen, adhoc));
    // An authentication the list lacks falls back to item 0.
    return std::max(index, 0);
}

std::string AuthenticationForNetworkType(std::string_view authentication, bool adhoc) {
    const auto& items = adhoc ? AdhocAuthentications() : InfrastructureAuthentications();
    // A text the target list already holds is returned unchanged, so infrastructure "Shared Key"
    // stays as it is.
    if (IndexOf(items, authentication) >= 0)
        return std::string(authentication);
    if (adhoc) {
        return authentication == "WPA-PSK" || authentication == "WPA2-PSK" ? "WPA-None"
                                                                           : "Open System";
    }
    return authentication == "WPA-None" ? "WPA-PSK" : "Open System";
}

std::vector<std::string> EncryptionItems(std::string_view authentication, bool adhoc,
                                         std::string_view viewEncryption) {
    if (authentication == "Open System")
        return {"None", "WEP"};
    if (authentication == "Shared Key")
        return {"WEP"};
    if ((authentication == "WPA-PSK" || authentication == "WPA-None") && adhoc &&
        viewEncryption != "AES") {
        return {"TKIP"};
    }
    if (authentication == "WPA-PSK" || authentication == "WPA-None" ||
        authentication == "WPA2-PSK" || authentication == "WPA 802.1x" ||
        authentication == "WPA2 802.1x") {
        return {"TKIP", "AES"};
    }
    // An unknown authentication offers no encryption.
    return {};
}

// The result indexes the list EncryptionItems returns for the same arguments. For example,
// infrastructure WPA-PSK from a view saying "AES" gives 1.
int EncryptionSelection(std::string_view authentication, bool adhoc, bool fromView,
                        std::string_view viewEncryption, bool recordPrivacy) {
    if (authentication == "Open System") {
        if (fromView)
            return viewEncryption == "None" ? 0 : 1;
        return recordPrivacy ? 1 : 0;
    }
    // Shared key offers only "WEP", so the selection is always 0.
    if (authentication == "Shared Key")
        return 0;
    if (authentication == "WPA-PSK" || authentication == "WPA-None") {
        if (!fromView)
            return 0;
        // An ad hoc list has "AES" only for a view that says so.
        if (adhoc)
            return viewEncryption == "AES" ? 1 : 0;
        return viewEncryption == "TKIP" ? 0 : 1;
    }
    if (fromView)
        return viewEncryption == "TKIP" ? 0 : 1;
    // WPA2 and the 802.1x kinds default to AES, their item 1.
    return 1;
}

int EapCodeFromName(std::string_view name) {
    // A name's position in this table is the code stored in flags B.
    static const char* const kNames[] = {"MD5", "GTC", "TLS", "LEAP", "TTLS", "PEAP"};
    for (int i = 0; i < 6; ++i) {
        if (name == kNames[i])
            return i;
    }
    return 0;
}

const std::vector<std::string>& InnerMethodItems(std::string_view eapName) {
    static const std::vector<std::string> ttls = {"CHAP", "MSCHAP", "MSCHAP-V2", "PAP"};
    static const std::vector<std::string> peap = {"MD5", "GTC", "TLS", "MSCHAP-V2"};
    static const std::vector<std::string> none;
    if (eapName == "TTLS")
        return ttls;
    if (eapName == "PEAP")
        return peap;
    return none;
}

std::array<std::string, 4> WepKeyTextsFromPassphrase(const std::string& passphrase, bool bits128) {
    std::array<std::string, 4> texts;
    if (passphrase.empty())
        return texts;
    // 26 digits plus the NUL terminator.
    char hex[27];
    if (bits128) {
        unsigned char key[QZ_PASSPHRASE128_SIZE] = {};
        QZ_Passphrase128(passphrase.c_str(), key);
        BytesToHex(key, 13, hex, 26, 0);
        texts.fill(hex);
    } else {
        unsigned char keys[QZ_PASSPHRASE64_SIZE] = {};
        QZ_Passphrase64(passphrase.c_str(), keys);
        for (int i = 0; i < 4; ++i) {
            // The 64-bit keys lie 16 bytes apart in the generated block; each key takes its first
            // 5 bytes.
            BytesToHex(keys + 16 * i, 5, hex, 10, 0);
            texts[i] = hex;
        }
    }
    return texts;
}

bool IsPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool WpaPassphraseAccepted(std::string_view passphrase) {
    return passphrase.size() >= 8 && passphrase.size() <= 63 && IsPrintableAscii(passphrase);
}

std::string OnlyLatin1Text(std::string_view field) {
    return std::string(field) + " can only use Western European (Latin-1) characters!!";
}

// The walk ends early at a null link, so a short list gives null.
const CertListNode* CertificateAt(const CertListNode* head, int index) {
    if (index < 0)
        return nullptr;
    const CertListNode* node = head;
    for (int i = 0; node != nullptr && i < index; ++i)
        node = node->next;
    return node;
}

void SelectCertificateNode(const CertListNode* node, ProfileRecord& record) {
    if (node == nullptr)
        return;
    // A missing subject or issuer is stored as empty text.
    qz::SetFieldText(record.certSubject, node->subject ? node->subject : "");
    qz::SetFieldText(record.certSecondText, node->issuer ? node->issuer : "");
    std::memset(CertificateBuffer, 0, sizeof CertificateBuffer);
    QZ_CertUrlWin32String(node, CertificateBuffer, sizeof CertificateBuffer);
    // The last byte is forced to NUL whatever the call wrote.
    CertificateBuffer[sizeof CertificateBuffer - 1] = '\0';
}

BuildOutcome BuildProfileRecord(const PropertiesInput& in, ProfileRecord& r) {
    BuildOutcome out;
    r = ProfileRecord{};
    // Every refusal clears the record and the WEP mark and returns a copy of the outcome.
    const auto refuse = [&](Refusal refusal) {
        r = ProfileRecord{};
        out.refusal = std::move(refusal);
        out.wepKeys = false;
        return out;
    };
    // An empty name is tested before a non-Latin-1 one; a nullopt name cannot be empty.
    if (in.name && in.name->empty())
        return refuse({"Profile can't empty!!", "Error"});
    if (!in.name)
        return refuse({OnlyLatin1Text("Profile name"), "Error"});
    if (in.ssid && in.ssid->empty())
        return refuse({"SSID can't empty!!", "Error"});
    if (!in.ssid)
        return refuse({OnlyLatin1Text("Network name (SSID)"), "Error"});
    const std::string& ssid = *in.ssid;
    qz::SetFieldText(r.name, *in.name);
    qz::SetFieldText(r.ssid, ssid);

    // No channel list (no adapter): the adapter picks the channel.
    const int channel = ChannelFromItem(in.channelItem);
    // A channel of 0 stores the automatic value 99.
    r.channel = static_cast<std::uint16_t>(channel > 0 ? channel : kAutomaticChannel);
    // An out-of-range transmit index is stored as 0.
    const int keyIndex = in.keyIndex >= 0 && in.keyIndex <= 3 ? in.keyIndex : 0;
    r.keyIndex = static_cast<std::uint16_t>(keyIndex);

    const bool infrastructure = !in.adhoc;
    const int auth = AuthenticationIndex(in.authentication);
    // Shared-key authentication offers "WEP" only.
    const int encryption = auth == 1 ? 1 : EncryptionIndex(in.encryption);
    const bool dot1x = auth >= 4;
    // Kind 1 marks WPA2 802.1x; WPA 802.1x is kind 0.
    const int kind = auth == 5 ? 1 : 0;
    // Only Open System with no encryption leaves privacy off.
    const bool privacy = auth != 0 || encryption != 0;

    if (auth <= 1 && encryption == 1) {
        // The copy carries the clamped index, so CollectKeys indexes the keys in range.
        PropertiesInput keys = in;
        keys.keyIndex = keyIndex;
        if (auto refusal = CollectKeys(keys, out.hexKeys))
            return refuse(*refusal);
        out.wepKeys = true;
        for (int i = 0; i < 4; ++i) {
            const std::string& text = out.hexKeys[i];
            // More than 10 digits means a 26-digit key of 13 bytes; 10 digits make 5 bytes; an
            // empty key gets length 0 and HexToBytes writes nothing.
            const int length = text.empty() ? 0 : (text.size() > 10 ? 13 : 5);
            HexToBytes(text.data(), static_cast<int>(text.size()), r.wepKey[i], length, 0);
            r.wepKeyLength[i] = static_cast<std::uint16_t>(length);
        }
    }

    // Auth modulo 4 maps the 802.1x indexes 4 and 5 to 0 and 1; the 802.1x bit and the kind bit
    // tell them apart. For example, WPA2 802.1x stores 1, the 802.1x bit and kind 1.
    r.flagsA = static_cast<std::uint8_t>(
        (privacy ? ProfileFlagsA::kPrivacy : 0) | ((auth % 4) << ProfileFlagsA::kAuthShift) |
        (infrastructure ? ProfileFlagsA::kInfrastructure : 0) |
        (dot1x ? ProfileFlagsA::k8021x : 0) | (dot1x ? kind << ProfileFlagsA::kKindShift : 0));
    r.flagsB = static_cast<std::uint8_t>((encryption % 4) << ProfileFlagsB::kEncryptionShift);

    if ((auth == 2 || auth == 3) && !dot1x) {
        // The passphrase is the first key edit.
        if (!in.keys[0])
            return refuse({kPassphraseAsciiText, kWirelessCaption});
        const std::string& passphrase = *in.keys[0];
        if (StoredPassphraseUnchanged(in.edited, passphrase, ssid)) {
            // What links with its network now: not checked against the
            // rules for a passphrase typed anew.
            std::memcpy(r.passphrase, in.edited->passphrase, sizeof r.passphrase);
            r.passphraseLength = in.edited->passphraseLength;
            std::memcpy(r.pmk, in.edited->pmk, sizeof r.pmk);
        } else {
            const Refusal tooLong{
                "STA mode passphrase length invalid:\nKey length can not be more than 63!",
                kWirelessCaption};
            // The order fixes which message shows: too short first, then too long, then characters
            // outside printable ASCII.
            if (passphrase.size() < 8)
                return refuse({"You must set key with 8 characters at least!", kWirelessCaption});
            if (passphrase.size() > 63)
                return refuse(tooLong);
            if (!IsPrintableAscii(passphrase))
                return refuse({kPassphraseAsciiText, kWirelessCaption});
            qz::SetFieldText(r.passphrase, passphrase);
            r.passphraseLength = static_cast<std::uint32_t>(passphrase.size());
            // A passphrase the hash refuses is reported with the too-long text.
            if (!DerivePmk(passphrase, ssid, r.pmk))
                return refuse(tooLong);
        }
        r.keyManagement = kKeyManagementWpa;
        SetCiphers(r, encryption);
        r.akmSuite = auth == 2 ? kAkmWpaPsk : kAkmWpa2Psk;
    }

    if (dot1x) {
        const std::pair<const std::optional<std::string>&, const char*> texts[] = {
            {in.userName, "Username"}, {in.identity, "Identity"}, {in.password, "Password"}};
        for (const auto& [text, field] : texts) {
            // The first nullopt text refuses, naming its field.
            if (!text)
                return refuse({OnlyLatin1Text(field), kWirelessCaption});
        }
        r.keyManagement = kKeyManagementWpa;
        r.akmSuite = kind == 0 ? kAkmWpa1x : kAkmWpa21x;
        SetCiphers(r, encryption);
        const int eap = EapCodeFromName(in.eapName);
        // The EAP code is ORed in after SetCiphers has set the cipher field.
        r.flagsB = static_cast<std::uint8_t>(r.flagsB | (eap << ProfileFlagsB::kEapShift));
        // TTLS stores the tunnel item in the low nibble and PEAP in the high nibble; other methods
        // leave 0.
        if (in.tunnelIndex >= 0 && in.tunnelIndex < kInnerMethodCount) {
            if (in.eapName == "TTLS")
                r.innerMethod = static_cast<std::uint8_t>(in.tunnelIndex);
            else if (in.eapName == "PEAP")
                r.innerMethod = static_cast<std::uint8_t>(in.tunnelIndex << 4);
        }
        // Each 802.1x text is cut to 32 characters.
        qz::SetFieldText(r.userName, std::string_view(*in.userName).substr(0, k8021xTextMax));
        qz::SetFieldText(r.identity, std::string_view(*in.identity).substr(0, k8021xTextMax));
        qz::SetFieldText(r.password, std::string_view(*in.password).substr(0, k8021xTextMax));
        // A negative index is stored as 0, but CertificateAt returns null for it, so no
        // certificate text is copied.
        r.certificateIndex = static_cast<std::uint32_t>(std::max(in.certificateIndex, 0));
        const CertListNode* node = CertificateAt(in.certificateList, in.certificateIndex);
        SelectCertificateNode(node, r);
        // Only a certificate chosen now: the buffer may hold an earlier one.
        if (in.certificateChecked && node != nullptr)
            qz::SetFieldText(r.certificate, qz::FieldText(CertificateBuffer));
    }
    return out;
}
