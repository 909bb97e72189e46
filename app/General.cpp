/*
 * Small shared helpers: a message-pumping wait, a channel-to-centre-frequency conversion in MHz,
 * and MAC-address formatting.
 */
#include "app/General.h"

#include "platform/clock/clock.h"
#include "platform/text/hex.h"

void WaitPumpingMessages(unsigned int milliseconds) {
    qz::WaitPumping(milliseconds);
}

int ChannelToFrequency(int channel) {
    if (channel == 0)
        return 0;
    // Channel 6 gives 2407 + 30 = 2437, 36 gives 5180, and 184 gives 4920.
    if (channel >= 1 && channel <= 13)
        return 2407 + 5 * channel;
    if (channel == 14)
        return 2484;
    if (channel >= 15 && channel <= 183)
        return 5000 + 5 * channel;
    if (channel >= 184)
        return 4000 + 5 * channel;
    return 0;  // negative channels are not channels
}

// out needs 18 bytes: six hex pairs, five colons and the terminator.
void MacToText(const std::uint8_t* mac, char* out) {
    const std::string hex = qz::BytesToHex(mac, 6);
    char* p = out;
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
