// The profile view: the texts through which the forms hand one network to the
// properties dialog and back (the global ProfileView is in AppState.h).
#pragma once

#include <cstdint>
#include <string>

// The texts through which the main window, the wizard, the panel and the
// profile store hand a network to the dialog; it loads its controls from
// them on activation.
struct TProfileView {
    std::string name;
    std::string ssid;
    std::string channel;  // decimal text
    int keyIndex = 0;     // WEP transmit key 0..3
    std::string encryption;
    std::string authentication;
    std::string signal;
    std::string networkType;  // "Infrastructure" or "IBSS"
    std::string bssid, rates, mode;
    std::string eapName;
    std::string userName;
    int innerMethodIndex = 0;
    std::string identity;
    std::string password;
    int certificateIndex = 0;
    std::string certificateText;
    // WEP key bytes, or the WPA passphrase in buffer 0.
    std::uint8_t keyBuffers[4][100] = {};
    char hexTexts[4][100] = {};
    std::uint8_t keyCopies[4][100] = {};
    int keyLengths[4] = {};

    void Clear() { *this = TProfileView{}; }
};
