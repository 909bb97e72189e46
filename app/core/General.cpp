/*
 * Small helpers shared across the units: the pumping wait, the number edits' key filter,
 * channel-to-frequency conversion, MAC address formatting, a once-per-run registry error box, the
 * About page's texts and the statistics read into StatisticsBlock.
 */
#include "app/core/General.h"

#include <atomic>
#include <climits>

#include "app/core/AppState.h"
#include "app/core/Getwinver.h"
#include "platform/clock/clock.h"
#include "platform/debuglog/debuglog.h"
#include "platform/msgbox/msgbox.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/text/field.h"
#include "platform/text/hex.h"

void WaitPumpingMessages(unsigned int milliseconds) {
    qz::WaitPumping(milliseconds);
}

bool NumberEditDropsKey(unsigned char key) {
    // With the key as unsigned char, bytes of 0x80 and above are caught by one comparison. Digits,
    // "." and control keys pass.
    return key >= 0x80 || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

int ChannelToFrequency(int channel) {
    if (channel == 0)
        return 0;
    // Channel 6 gives 2407 + 30 = 2437.
    if (channel >= 1 && channel <= 13)
        return 2407 + 5 * channel;
    // Channel 14 is not on the 5 MHz grid and gets its own frequency.
    if (channel == 14)
        return 2484;
    // Channel 36 gives 5000 + 180 = 5180.
    if (channel >= 15 && channel <= 183)
        return 5000 + 5 * channel;
    // Beyond what an int frequency holds there is no channel either.
    if (channel >= 184 && channel <= (INT_MAX - 4000) / 5)
        return 4000 + 5 * channel;
    return 0;  // negative channels are not channels
}

void MacToText(const std::uint8_t* mac, char* out) {
    const std::string hex = qz::BytesToHex(mac, 6);
    char* p = out;
    // Two hex characters per byte, with a colon before each byte but the first: 12 + 5 = 17
    // characters, then the NUL.
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            *p++ = ':';
        *p++ = hex[2 * i];
        *p++ = hex[2 * i + 1];
    }
    *p = '\0';
}

std::string MacToText(const std::uint8_t* mac) {
    char text[18];
    MacToText(mac, text);
    return text;
}

namespace {
std::atomic<bool> g_registryErrorShown{false};
}  // namespace

void ReportRegistryErrorOnce(const std::string& text) {
    qz::DebugLog("registry: " + text);
    // The exchange lets only the first caller in any thread show the box. Every call still logs.
    if (!g_registryErrorShown.exchange(true))
        qz::msgbox::Show(text, "Error", qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP);
}

void ResetRegistryErrorReportForTest() {
    g_registryErrorShown = false;
}

AboutTexts ReadAboutTexts() {
    AboutTexts texts;
    std::string name, servicePack;
    int code = 0;
    GetWindowsVersionName(name, code, servicePack);
    // The service-pack text is empty except for XP and 2003, so other systems get a trailing
    // space.
    texts.os = name + " " + servicePack;
    char version[QZ_DRIVER_INFO_SIZE] = {};
    char date[QZ_DRIVER_INFO_SIZE] = {};
    QZ_GetStatusDriverInfo(version, date);
    texts.driver = qz::FieldText(version);
    texts.ui = "v1.1.0.060427";
    texts.eeprom = "v1.0.0";
    return texts;
}

void ReadStatistics() {
    QZ_GetStatistics(&StatisticsBlock);
}
