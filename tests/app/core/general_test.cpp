/*
 * Checks the shared helpers in General.h against fixed tables: naming a Windows version read
 * through the osinfo layer, mapping Wi-Fi channels to frequencies in MHz, writing a MAC address as
 * text, and a wait that pumps messages. The version tests inject a parsed version, or a failed
 * query, through the osinfo test hooks. They reset it after each case so no test sees another's
 * version. The wait test runs on a virtual clock, so timer dispatch is checked without real time
 * passing.
 */
#include <gtest/gtest.h>

#include <climits>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "app/core/General.h"
#include "app/core/Getwinver.h"
#include "platform/clock/clock.h"
#include "platform/osinfo/osinfo.h"

namespace {

struct VersionCase {
    const char* version;  // as QZWLAN_OSVERSION writes it
    const char* name;
    int code;
    const char* servicePack;
};

// gtest prints a parameter with this when naming a failing case, so only the version text appears
// instead of a byte dump of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.version;
}

class WindowsVersionTest : public ::testing::TestWithParam<VersionCase> {
protected:
    void TearDown() override { qz::osinfo::ResetForTest(); }
};

// The service pack starts as "untouched" so each row shows whether the call overwrote it. The rows
// give the text only for XP and 2003, and "" for every other version, even when the version text
// carries one.
TEST_P(WindowsVersionTest, NameCodeAndServicePack) {
    const VersionCase& c = GetParam();
    qz::osinfo::SetOsVersionForTest(qz::osinfo::ParseOsVersion(c.version));
    std::string name, sp = "untouched";
    int code = -1;
    EXPECT_EQ(GetWindowsVersionName(name, code, sp), 1);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(sp, c.servicePack);
}

// On 9x the name follows build ranges: 950 for 95, 951 to 1080 for SP1 and 1081 upward for OSR2,
// with codes 1 to 7. NT versions get codes from 101 and CE gets 201. The 67109814 row is Windows
// 95 because 67109814 is 0x040003B6, whose low 16 bits are 950.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsVersionTest,
    ::testing::Values(VersionCase{"1.4.0.950", "Windows 95", 1, ""},
                      VersionCase{"1.4.0.951", "Windows 95 SP1", 2, ""},
                      VersionCase{"1.4.0.1080", "Windows 95 SP1", 2, ""},
                      VersionCase{"1.4.0.1081", "Windows 95 OSR2", 3, ""},
                      VersionCase{"1.4.3.949", "unknown Windows version", 0, ""},
                      // Only the low 16 bits of the build count on 9x.
                      VersionCase{"1.4.0.67109814", "Windows 95", 1, ""},
                      VersionCase{"1.4.10.1998", "Windows 98", 4, ""},
                      VersionCase{"1.4.10.1999", "Windows 98 SP1", 5, ""},
                      VersionCase{"1.4.10.2182", "Windows 98 SP1", 5, ""},
                      VersionCase{"1.4.10.2183", "Windows 98 SE", 6, ""},
                      VersionCase{"1.4.10.1997", "unknown Windows version", 0, ""},
                      VersionCase{"1.4.90.3000", "Windows ME", 7, ""},
                      VersionCase{"2.3.51.1057 SP5", "Windows NT 3.51", 101, ""},
                      VersionCase{"2.4.0.1381 Service Pack 6", "Windows NT 4", 102, ""},
                      VersionCase{"2.5.0.2195 Service Pack 4", "Windows 2000", 103, ""},
                      VersionCase{"2.5.1.2600 Service Pack 2", "Windows XP", 104, "Service Pack 2"},
                      VersionCase{"2.5.2.3790 Service Pack 1", "Windows 2003", 105,
                                  "Service Pack 1"},
                      VersionCase{"3.5.0.1 x", "Windows CE", 201, ""},
                      VersionCase{"2.6.0.6000", "unknown Windows version", 0, ""},
                      VersionCase{"2.10.0.19045", "unknown Windows version", 0, ""}));

// A failed query still gives the unknown name and code 0, but returns 0 and leaves the service
// pack as it was.
TEST(WindowsVersionFailure, QueryFailureLeavesServicePackAlone) {
    qz::osinfo::SetOsVersionForTest(std::nullopt);
    std::string name, sp = "kept";
    int code = -1;
    EXPECT_EQ(GetWindowsVersionName(name, code, sp), 0);
    EXPECT_EQ(name, "unknown Windows version");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sp, "kept");
    qz::osinfo::ResetForTest();
}

TEST(ChannelToFrequencyTest, Table) {
    // Channels 1 and 13 fit 2407 plus 5 per channel, and 14 is 2484. Channels 15, 36 and 183 fit
    // 5000 plus 5 per channel (36 gives 5180), and 184 and 196 fit 4000 plus 5 per channel (184
    // gives 4920). Zero, negative and very large channels give 0.
    const std::pair<int, int> cases[] = {{0, 0},      {1, 2412},  {13, 2472},     {14, 2484},
                                         {15, 5075},  {36, 5180}, {183, 5915},    {184, 4920},
                                         {196, 4980}, {-5, 0},    {429496329, 0}, {INT_MAX, 0}};
    for (auto [channel, mhz] : cases)
        EXPECT_EQ(ChannelToFrequency(channel), mhz) << channel;
}

TEST(MacToTextTest, UpperCaseColonSeparatedAndTerminated) {
    const std::uint8_t mac[6] = {0x0a, 0xff, 0x00, 0x12, 0xAB, 0x9c};
    char out[19];
    // Filling the buffer with 'x' shows where writing stopped: 17 text characters and the
    // terminator take 18 bytes, so the last byte must stay 'x'.
    std::memset(out, 'x', sizeof out);
    MacToText(mac, out);
    EXPECT_STREQ(out, "0A:FF:00:12:AB:9C");
    EXPECT_EQ(out[18], 'x');  // exactly 18 bytes written
    EXPECT_EQ(MacToText(mac), "0A:FF:00:12:AB:9C");
}

TEST(WaitPumpingMessagesTest, RunsOnTheClockAndDispatchesTimers) {
    qz::VirtualClock clock;
    // With the 100 given to the timer, a wait of 1000 must advance the virtual clock to 1000 and
    // fire the timer ten times.
    qz::AppTimer timer({}, 100, true);
    WaitPumpingMessages(1000);
    EXPECT_EQ(clock.Now(), 1000);
    EXPECT_EQ(timer.FireCount(), 10u);
}

}  // namespace
