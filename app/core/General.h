// Shared routines used throughout the program.
#pragma once

#include <cstdint>
#include <string>

// The one wait of the program: returns after at least `milliseconds`, while
// the calling thread's events (and the application timers) are dispatched.
void WaitPumpingMessages(unsigned int milliseconds);

// Centre frequency in MHz of an 802.11 channel number.
int ChannelToFrequency(int channel);

// Six address bytes as upper-case hex pairs separated by colons: 17
// characters and a terminating NUL into `out` (at least 18 bytes).
void MacToText(const std::uint8_t* mac, char* out);
std::string MacToText(const std::uint8_t* mac);

// The key filter of the number edits (address octets, thresholds): a typed
// letter "A" to "Z" or "a" to "z", or a byte of 0x80 and above, is dropped;
// digits, punctuation and control keys pass.
bool NumberEditDropsKey(unsigned char key);

// Tells the user of a registry failure: a message box the first time in a
// run, the debug log every time.
void ReportRegistryErrorOnce(const std::string& text);
// Tests: the next failure is shown again.
void ResetRegistryErrorReportForTest();

// The About page's texts.
struct AboutTexts {
    std::string os;      // OS_ver: name, a space, the service-pack text
    std::string driver;  // Driver_ver
    std::string ui;      // UI_ver
    std::string eeprom;  // EEPROM_ver
};
AboutTexts ReadAboutTexts();

// The statistics "Reset": the driver's counters into StatisticsBlock.
void ReadStatistics();
