// The automatic connection round robin on the simulated adapter and the
// virtual clock: which stored profile is applied at each step, and when the
// walk is built again.
#include "app/core/Autolink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/Profile.h"
#include "app/core/Setservice.h"
#include "platform/clock/clock.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/registry/registry.h"
#include "platform/sim/sim_control.h"
#include "platform/text/field.h"
#include "tests/support/private_env.h"

namespace {

namespace sim = qz::sim;

// Open "Cafe" twice (two access points), WPA2 "Office", and open "Lobby".
constexpr char kAir[] = R"({"adapters": [{"name": "QNZ Adapter", "mac": "00:1D:0F:A3:5C:70",
    "guid": "{3F9A6C12-7B4E-4D21-9A8C-2E5B7D1F0C43}"}],
  "networks": [
    {"ssid": "Cafe", "bssid": "00:14:6C:00:00:01", "channel": 1, "signal": 60},
    {"ssid": "Office", "bssid": "00:14:6C:00:00:02", "channel": 6, "signal": 70,
     "security": "wpa2-psk", "passphrase": "correct horse"},
    {"ssid": "Cafe", "bssid": "00:14:6C:00:00:03", "channel": 11, "signal": 50},
    {"ssid": "Lobby", "bssid": "00:14:6C:00:00:04", "channel": 1, "signal": 40}],
  "timing": {"associateMs": 500, "dhcpMs": 500}})";

// An open infrastructure profile; with `privacy`, one that asks for WEP and
// so never links to an open network.
ProfileRecord Profile(const std::string& name, const std::string& ssid, bool privacy = false) {
    ProfileRecord r{};
    qz::SetFieldText(r.name, name);
    qz::SetFieldText(r.ssid, ssid);
    r.flagsA = ProfileFlagsA::kInfrastructure | (privacy ? ProfileFlagsA::kPrivacy : 0);
    r.channel = 1;
    if (privacy) {
        r.wepKeyLength[0] = 5;
        std::memcpy(r.wepKey[0], "abcde", 5);
        r.flagsB = 1 << ProfileFlagsB::kEncryptionShift;
    }
    return r;
}

class AutoLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        sim::KeepLongCallLog();  // the cases read the driver calls
        ASSERT_TRUE(sim::LoadAirText(kAir, "test air")) << sim::LastAirError();
        qz::reg::ResetForTest();
        ResetAppStateForTest();
        ResetProfileHooks();
        ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\tester";
        AdapterReady = 1;
        NotWindows2000 = 0;  // security blocks go out directly
        QZ_SetDefaultAdapterIndex(0);
        QZ_Initialize(0);
        sim::ClearCallLog();
    }
    void TearDown() override {
        StopSet_ServiceThreads();
        ResetAppStateForTest();
        qz::reg::ResetForTest();
        sim::Reset();
    }

    void Store(const std::vector<ProfileRecord>& set) {
        ASSERT_TRUE(SaveProfiles(set.data(), static_cast<int>(set.size())));
    }
    // One timer tick: a step, then the ten seconds to the next.
    void Tick() {
        AutoLinkStep();
        clock_.RunFor(10000);
    }
    static int Surveys() { return static_cast<int>(sim::CallsTo("QZ_SiteSurveyEx").size()); }
    // The SSIDs applied, in order.
    static std::vector<std::string> Applied() {
        std::vector<std::string> out;
        for (const auto& call : sim::CallsTo("QZ_SetSSID"))
            out.push_back(call.args);
        return out;
    }

    qz::test::PrivateEnvironment env_;
    qz::VirtualClock clock_;
};

using Ssids = std::vector<std::string>;

TEST_F(AutoLinkTest, NothingMatchingSurveysEachTickAndAppliesNothing) {
    Store({Profile("Home", "Home-Net")});
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(Surveys(), 3);
    EXPECT_TRUE(Applied().empty());
    EXPECT_EQ(AutoLinkListBuilt, 0);
}

TEST_F(AutoLinkTest, ProfileSeenByTwoAccessPointsIsTriedTwiceThenTheWalkStartsAgain) {
    Store({Profile("Cafe", "Cafe", /*privacy=*/true)});
    Tick();
    EXPECT_EQ(Applied(), (Ssids{"\"Cafe\""}));
    Tick();
    EXPECT_EQ(Applied(), (Ssids{"\"Cafe\"", "\"Cafe\""}));
    EXPECT_EQ(Surveys(), 1);
    Tick();  // exhausted: reset, nothing applied
    EXPECT_EQ(Applied().size(), 2u);
    Tick();  // a fresh survey and the first trial again
    EXPECT_EQ(Surveys(), 2);
    EXPECT_EQ(Applied().size(), 3u);
}

TEST_F(AutoLinkTest, ALinkStopsTheWalkAndItsLossStartsItAgainWithASurvey) {
    Store({Profile("Lobby", "Lobby"), Profile("Cafe", "Cafe")});
    Tick();  // survey order: Cafe, Cafe, Lobby; Cafe links
    EXPECT_EQ(Applied(), (Ssids{"\"Cafe\""}));
    ASSERT_TRUE(sim::Link().media);
    Tick();
    EXPECT_EQ(AutoLinkListBuilt, 0);
    EXPECT_EQ(Applied().size(), 1u);
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        std::erase_if(air.networks, [](const auto& n) { return n.ssid == "Cafe"; });
    }));
    clock_.RunFor(2000);
    ASSERT_FALSE(sim::Link().media);
    const int before = Surveys();
    Tick();
    EXPECT_EQ(Surveys(), before + 1);
    EXPECT_EQ(Applied().back(), "\"Lobby\"");
}

TEST_F(AutoLinkTest, AdapterNotReadyKeepsThePosition) {
    Store({Profile("A", "Cafe", true), Profile("B", "Lobby", true)});
    Tick();
    EXPECT_EQ(AutoLinkPos, 1);
    AdapterReady = 0;
    Tick();
    Tick();
    EXPECT_EQ(AutoLinkPos, 1);
    EXPECT_EQ(Applied().size(), 1u);
    AdapterReady = 1;
    Tick();
    EXPECT_EQ(AutoLinkPos, 2);
    EXPECT_EQ(Surveys(), 1);
}

TEST_F(AutoLinkTest, TheListedRecordIsAppliedNotTheFirstOfItsName) {
    Store({Profile("Twin", "Office", true), Profile("Twin", "Lobby", true)});
    Tick();  // survey order: Office, then Lobby
    Tick();
    EXPECT_EQ(Applied(), (Ssids{"\"Office\"", "\"Lobby\""}));
    EXPECT_EQ(CurrentProfileName, "Twin");
}

TEST_F(AutoLinkTest, ASaveDuringTheWalkEndsItAndTheNextStepRebuilds) {
    Store({Profile("A", "Cafe", true), Profile("B", "Lobby", true)});
    Tick();
    EXPECT_EQ(Surveys(), 1);
    // The user removes B; the old snapshot must not try it.
    Store({Profile("A", "Cafe", true)});
    Tick();
    EXPECT_EQ(Surveys(), 2);
    Tick();
    Tick();
    for (const std::string& ssid : Applied())
        EXPECT_EQ(ssid, "\"Cafe\"");
}

TEST_F(AutoLinkTest, ZeroConfigurationAndAHoldApplyNothing) {
    Store({Profile("A", "Cafe", true)});
    ZeroConfigActive = 1;
    Tick();
    EXPECT_TRUE(Applied().empty());
    ZeroConfigActive = 0;
    AutoLinkHeld = 1;
    Tick();
    EXPECT_TRUE(Applied().empty());
    EXPECT_EQ(Surveys(), 0);
    AutoLinkHeld = 0;
    Tick();
    EXPECT_EQ(Applied().size(), 1u);
}

TEST_F(AutoLinkTest, RadioOffEndsTheWalk) {
    Store({Profile("A", "Cafe", true)});
    Tick();
    ASSERT_EQ(AutoLinkListBuilt, 1);
    RadioOff = 1;
    Tick();
    EXPECT_EQ(AutoLinkListBuilt, 0);
    EXPECT_EQ(AutoLinkPos, 0);
    EXPECT_EQ(Applied().size(), 1u);
}

}  // namespace
