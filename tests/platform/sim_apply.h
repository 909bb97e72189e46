// Test helpers: the driver calls a profile apply makes, in its order, with
// the security block sent directly (as while zero configuration manages the
// adapter), so the tests drive the simulation exactly as the program does.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/qnzlib/qnzlib.h"
#include "platform/sim/keys.h"
#include "platform/text/hex.h"

namespace simtest {

// Four key slots. index picks the default key, whose length decides the privacy width and which
// slot is sent again.
struct WepKeys {
    std::array<std::vector<std::uint8_t>, 4> keys;
    std::uint32_t index = 0;
};

// The result's value() is taken without a check, so callers pass only valid hex.
inline std::vector<std::uint8_t> Hex(const std::string& text) {
    return qz::HexToBytes(text).value();
}

// What every apply does before the security branch.
inline void BeginApply(const std::string& ssid, bool infrastructure, bool dot1x, int channel) {
    // The 802.1x setting goes first, ahead of any other setting.
    QZ_Set802_1xStatus(dot1x ? 1 : 0);
    std::uint32_t state = 0, type = 0;
    char linked[36] = {};
    unsigned char bssid[6] = {};
    // linked starts zeroed, so it compares as empty if the driver writes nothing. The adapter is
    // disassociated only when it is linked to the SSID now being applied.
    QZ_GetStatusLinkInfo(&state, &type, linked, bssid);
    if (ssid == linked)
        QZ_Disassociate();
    // Stored PSKs are cleared only when the adapter is not in AP mode. The request is given the
    // full request size as its buffer length.
    if (!QZ_AP_GetIsAPMode()) {
        std::uint8_t scratch[QZ_CUSTOM_REQUEST_SIZE] = {};
        std::uint32_t length = QZ_CUSTOM_REQUEST_SIZE;
        QZ_CustomRequest(QZ_REQUEST_CLEAR_PSK, scratch, &length);
        QZ_REMOVE_PSK_CONX();
    }
    QZ_SetNetworkType(infrastructure ? 1 : 0);
    // Channel 99 leaves the channel as it is.
    if (channel != 99)
        QZ_SetChannel(channel);
    // Power save, rates and preamble are sent back with the values read. The only change is that
    // the first rate value is reduced to 0 or 1.
    QZ_SetPowerSaveMode(QZ_GetPowerSaveMode());
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    QZ_GetRates(&a, &b, &c, &d, &e);
    QZ_SetRates(a != 0 ? 1 : 0, b, c, d, e);
    QZ_SetPreambleMode(QZ_GetPreambleMode());
}

// The security block sent directly.
inline void SendBlock(std::uint32_t auth, std::uint32_t enc, const WepKeys* wep,
                      const std::uint8_t* addKey) {
    // Authentication and encryption are always sent. WEP keys go only with encryption 0 and a key
    // set. An add-key record goes only with authentication 5 and encryption 4 or 6.
    QZ_SetAuthenticaionMode(auth);
    QZ_SetEncryptionStatus(enc);
    if (enc == 0 && wep != nullptr) {
        for (int i = 0; i < 4; ++i) {
            const auto& k = wep->keys[static_cast<std::size_t>(i)];
            QZ_SetWEPKey(i, static_cast<int>(k.size()), k.data());
        }
    }
    if (auth == 5 && (enc == 4 || enc == 6) && addKey != nullptr) {
        QZ_SetOID(QZ_OID_802_11_ADD_KEY, addKey, 1000);
    }
}

// An open apply sends privacy off at width 64, authentication 0, the security info and then the
// SSID, with no security block.
inline void ApplyOpen(const std::string& ssid, bool infrastructure = true, int channel = 99) {
    BeginApply(ssid, infrastructure, false, channel);
    QZ_SetPrivacy(0, 64);
    QZ_SetAuthenticaionMode(0);
    QZ_SetMHSecurityInfo(infrastructure ? 1 : 0, 0, 0);
    QZ_SetSSID(ssid.c_str());
}

inline void ApplyWep(const std::string& ssid, bool shared, const WepKeys& wep,
                     bool infrastructure = true, int channel = 99) {
    BeginApply(ssid, infrastructure, false, channel);
    const std::uint32_t a = shared ? 1 : 0;
    // The width follows the default key's byte length: a 5-byte key gives 64 and a 13-byte key
    // gives 128.
    QZ_SetPrivacy(1, wep.keys[wep.index].size() > 10 ? 128 : 64);
    QZ_SetAuthenticaionMode(a);
    QZ_SetDefaultKeyID(wep.index);
    for (int i = 0; i < 4; ++i) {
        const auto& k = wep.keys[static_cast<std::size_t>(i)];
        QZ_SetWEPKey(i, static_cast<int>(k.size()), k.data());
    }
    const auto& k = wep.keys[wep.index];
    // After all four slots, the default key is sent again and its index set once more.
    QZ_SetWEPKey(static_cast<int>(wep.index), static_cast<int>(k.size()), k.data());
    QZ_SetDefaultKeyID(wep.index);
    const int e = QZ_GetDefaultEncryptionAlgorithm();
    // The driver's algorithm maps to encryption as follows: -1 gives 1, 0 gives 0, 1 gives 4, and
    // any other value gives 6. The security info receives the raw value plus one.
    const std::uint32_t enc = e == -1 ? 1 : e == 0 ? 0 : e == 1 ? 4 : 6;
    // In ad hoc mode the authentication value in the security info is sent as 0.
    QZ_SetMHSecurityInfo(infrastructure ? 1 : 0, infrastructure ? static_cast<int>(a) : 0, e + 1);
    QZ_SetSSID(ssid.c_str());
    SendBlock(a, enc, &wep, nullptr);
}

// WPA or WPA2 personal; a 64-character passphrase is the key in hex.
inline void ApplyWpaPsk(const std::string& ssid, bool wpa2, bool aes,
                        const std::string& passphrase) {
    BeginApply(ssid, true, false, 99);
    std::uint32_t auth = 0, enc = 0;
    // Authentication and encryption by case: WPA TKIP gives 3 and 4, WPA AES gives 6 and 6, WPA2
    // TKIP gives 7 and 4, and WPA2 AES gives 4 and 6.
    if (!wpa2) {
        auth = aes ? 6 : 3;
        enc = aes ? 6 : 4;
    } else {
        auth = aes ? 4 : 7;
        enc = aes ? 6 : 4;
    }
    QZ_SetAuthenticaionMode(auth);
    QZ_SetEncryptionStatus(enc);
    // (kind, method): WPA TKIP (3, 2), WPA other (5, 4), WPA2 AES (4, 3),
    // WPA2 other (5, 5).
    QZ_SetMHSecurityInfo(1, wpa2 ? (aes ? 4 : 5) : (aes ? 5 : 3),
                         wpa2 ? (aes ? 3 : 5) : (aes ? 4 : 2));
    // The block is sent both before the PSK request and again after the SSID.
    SendBlock(auth, enc, nullptr, nullptr);
    qz::sim::Key32 pmk{};
    // Exactly 64 characters are read as 32 key bytes in hex. Any other length is derived from the
    // passphrase and the SSID.
    if (passphrase.size() == 64) {
        const auto bytes = Hex(passphrase);
        std::memcpy(pmk.data(), bytes.data(), 32);
    } else {
        pmk = qz::sim::PassphraseToPmk(passphrase, ssid);
    }
    QzPskRequest req{};
    req.ssidLength = static_cast<std::uint32_t>(ssid.size());
    std::memcpy(req.ssid, ssid.data(), ssid.size());
    req.pmkLength = 32;
    std::memcpy(req.pmk, pmk.data(), 32);
    req.wpa2 = wpa2 ? 1 : 0;
    std::uint32_t length = QZ_CUSTOM_REQUEST_SIZE;
    QZ_CustomRequest(QZ_REQUEST_SET_PSK, &req, &length);
    // Over 63 characters means the 64-character hex key, which goes as a PMK; shorter passphrases
    // go as text with their length.
    if (passphrase.size() > 63) {
        QZ_ADD_PMK_CONX(pmk.data(), 32);
    } else {
        const std::uint32_t len = static_cast<std::uint32_t>(passphrase.size());
        QZ_ADD_PSK_CONX(passphrase.c_str(), &len);
    }
    QZ_SetSSID(ssid.c_str());
    SendBlock(auth, enc, nullptr, nullptr);
}

// One EAP profile's settings as the apply sends them. For example, method 7 is TTLS with inner
// index 2, and method 11 is PEAP with inner index 1.
struct Eap {
    int kind = 1;     // 0 WPA, 1 WPA2, 2 dynamic WEP
    bool aes = true;  // kinds 0 and 1
    // 1 MD5, 2 GTC, 3 TLS, 4 LEAP, 5 + inner TTLS, 10 + inner PEAP.
    int method = 10;
    std::string identity, password, certificate;
    bool dot1x = true;  // the profile's 802.1x bit
    std::string userName;
};

inline void ApplyEap(const std::string& ssid, const Eap& p) {
    BeginApply(ssid, true, p.dot1x, 99);
    // The identity always goes to slot 2. TLS (method 3) adds only the certificate in slot 1.
    // Every other method sends the password in slot 3, and methods below 5 stop there.
    auto strings = [&] {
        QZ_Set_8021x_conf(p.identity.c_str(), 2);
        if (p.method == 3) {
            QZ_Set_8021x_conf(p.certificate.c_str(), 1);
            return;
        }
        QZ_Set_8021x_conf(p.password.c_str(), 3);
        if (p.method < 5)
            return;
        // TTLS and PEAP: certificate, user name and the tunnel with the
        // method's code (4 TTLS, 5 PEAP) and inner indexes.
        QZ_Set_8021x_conf(p.certificate.c_str(), 1);
        QZ_Set_8021x_conf(p.userName.c_str(), 4);
        const bool peap = p.method >= 10;
        // Method 7 gives the tunnel (4, 2, 0), and method 11 gives (5, 0, 1).
        QZ_Set_8021x_tunnle(peap ? 5 : 4, peap ? 0 : p.method - 5, peap ? p.method - 10 : 0);
    };
    std::uint32_t auth = 0, enc = 0;
    // Dynamic WEP sends authentication 12 and never an encryption status. enc stays 0 with no
    // keys, so the final block sends only the two modes.
    if (p.kind == 2) {
        auth = 12;
        QZ_SetAuthenticaionMode(auth);
        strings();
        QZ_SetMHSecurityInfo(1, 10, p.method);
    } else {
        // Authentication by kind: WPA TKIP gives 8, WPA AES gives 9, WPA2 TKIP gives 10, and WPA2
        // AES gives 11.
        auth = p.kind == 0 ? (p.aes ? 9 : 8) : (p.aes ? 11 : 10);
        enc = p.aes ? 6 : 4;
        QZ_SetAuthenticaionMode(auth);
        strings();
        QZ_SetEncryptionStatus(enc);
        // WPA sends the block before the security info, WPA2 after it.
        if (p.kind == 0)
            SendBlock(auth, enc, nullptr, nullptr);
        QZ_SetMHSecurityInfo(1, p.kind == 0 ? (p.aes ? 7 : 6) : (p.aes ? 9 : 8), p.method);
        if (p.kind != 0)
            SendBlock(auth, enc, nullptr, nullptr);
    }
    QZ_SetSSID(ssid.c_str());
    // In every kind, the last step is the block sent after the SSID.
    SendBlock(auth, enc, nullptr, nullptr);
}

// Ad hoc WPA with a shared key. The PMK derived from the passphrase is packed into a 1000-byte
// add-key record with a 32-byte key and a BSSID of all 0xFF bytes.
inline void ApplyWpaNone(const std::string& ssid, bool aes, const std::string& passphrase,
                         int channel) {
    BeginApply(ssid, false, false, channel);
    std::uint8_t addKey[1000] = {};
    QzAddKey rec{};
    rec.length = 71;
    rec.keyLength = 32;
    std::memset(rec.bssid, 0xFF, 6);
    const auto pmk = qz::sim::PassphraseToPmk(passphrase, ssid);
    std::memcpy(rec.keyMaterial, pmk.data(), 32);
    std::memcpy(addKey, &rec, sizeof rec);
    QZ_SetAuthenticaionMode(5);
    const std::uint32_t enc = aes ? 6 : 4;
    QZ_SetMHSecurityInfo(0, 5, aes ? 3 : 2);
    QZ_SetOID(QZ_OID_802_11_ADD_KEY, addKey, 1000);
    QZ_SetSSID(ssid.c_str());
    // Authentication 5 with encryption 4 or 6 meets SendBlock's add-key condition, so the record
    // is sent a second time here.
    SendBlock(5, enc, nullptr, addKey);
}

struct LinkState {
    std::uint32_t state = 0;
    std::uint32_t type = 0;
    std::string ssid;
    bool media = false;
};

// Reads the link and the media state. media is true for any nonzero media status, and ssid is
// empty if the driver leaves the zeroed buffer alone.
inline LinkState ReadLink() {
    LinkState l;
    char ssid[36] = {};
    unsigned char bssid[6] = {};
    QZ_GetStatusLinkInfo(&l.state, &l.type, ssid, bssid);
    l.ssid = ssid;
    l.media = QZ_GetStatusMediaStatus() != 0;
    return l;
}

}  // namespace simtest
