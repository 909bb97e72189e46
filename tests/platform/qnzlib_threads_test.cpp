// Two threads hammer the driver calls while a third changes the air: the
// sanitizer builds must find nothing, and the library must stay consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/addrlib/addrlib.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/sim/sim_control.h"

namespace {

namespace sim = qz::sim;

// Association delay is set to zero before any thread starts; the ASSERT ends the test at once if
// the simulator refuses the change.
TEST(QnzlibThreadsTest, ConcurrentSetAndGetCalls) {
    sim::Reset();
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) { air.timing.associateMs = 0; }));
    constexpr int kRounds = 1500;
    // Only the getter thread sets this flag; it is read only after all three threads are joined.
    std::atomic<bool> failed{false};

    std::thread setter([&] {
        const unsigned char key[5] = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        for (int i = 0; i < kRounds; ++i) {
            QZ_SetNetworkType(1);
            // Privacy flips between 0 and 1 on alternate rounds and authentication mode cycles
            // through 0, 1, 2, so the getter keeps seeing settings change under it.
            QZ_SetPrivacy(i % 2, 64);
            QZ_SetAuthenticaionMode(static_cast<std::uint32_t>(i % 3));
            QZ_SetDefaultKeyID(0);
            QZ_SetWEPKey(0, 5, key);
            QZ_SetSSID(i % 2 ? "Harbor-WEP" : "CoffeeHouse-Guest");
            // Rounds 0, 50, 100 and so on drop the link, so the getter also reads the state
            // between associations.
            if (i % 50 == 0)
                QZ_Disassociate();
            if (i % 97 == 0)
                QZ_GetUserCertList();
        }
    });
    std::thread getter([&] {
        ScanEntry entries[QZ_MAX_SURVEY];
        for (int i = 0; i < kRounds; ++i) {
            std::uint32_t state = 0, type = 0;
            char ssid[36];
            unsigned char bssid[6], mac[6];
            QZ_GetStatusLinkInfo(&state, &type, ssid, bssid);
            // A link state above 2, or an SSID longer than 32 bytes, counts as torn or
            // inconsistent data.
            if (state > 2 || std::strlen(ssid) > 32)
                failed = true;
            // The count returned must fit the entries array; a negative count is also treated as a
            // failure.
            const int n = QZ_SiteSurveyEx(entries, 0);
            if (n < 0 || n > static_cast<int>(QZ_MAX_SURVEY))
                failed = true;
            QZ_GetMacAddress(mac);
            IpInformation info;
            GetIpInformation(mac, &info);
            QzStatistics st;
            QZ_GetStatistics(&st);
            int signal = 0, quality = 0;
            QZ_GetStatusSignalInfo(&signal, &quality);
            if (signal < 0 || signal > 100)
                failed = true;
            if (std::strlen(QZ_GetNicGuid()) > 38)
                failed = true;
        }
    });
    std::thread control([&] {
        // Over 60 rounds the adapter is unplugged at i = 10, 30 and 50 and replugged at 15, 35 and
        // 55, so the other threads keep calling while it is absent. The signal written stays
        // between 0 and 59.
        for (int i = 0; i < 60; ++i) {
            sim::ChangeAir([i](sim::Air& air) { air.networks[0].signal = i % 100; });
            if (i % 20 == 10)
                sim::Unplug();
            if (i % 20 == 15)
                sim::Replug();
            (void)sim::CallLog().size();
        }
    });
    // All three threads are joined before the flag is read, so every failure recorded by the
    // getter is seen.
    setter.join();
    getter.join();
    control.join();
    EXPECT_FALSE(failed);
    // The simulator is reset again so the next test starts from its default air.
    sim::Reset();
}

}  // namespace
