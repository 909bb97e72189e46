// Pings beyond loopback are answered by the simulated adapter and air: only
// while the adapter is linked to a network that reaches the Internet.
#include <gtest/gtest.h>

#include "nettest/QnzSocketDLL.h"
#include "platform/clock/clock.h"
#include "platform/net/net.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/sim/sim_control.h"
#include "tests/platform/sim_apply.h"

namespace {

TEST(SimulatedNetworkPingTest, AnsweredOnlyWhileLinkedToAnInternetNetwork) {
    unsetenv("QZWLAN_AIR");
    qz::VirtualClock clock;
    qz::sim::Reset();
    qz::net::ClearEvents();

    EXPECT_EQ(Qnz_Ping("8.8.8.8", 1000, 32), 0);  // no link yet

    simtest::ApplyOpen("CoffeeHouse-Guest");
    clock.RunFor(10000);  // link, then a DHCP address
    const int rtt = Qnz_Ping("8.8.8.8", 1000, 32);
    EXPECT_GT(rtt, 0);
    EXPECT_LT(rtt, 1000);

    QZ_SetRadioOff(1);
    EXPECT_EQ(Qnz_Ping("8.8.8.8", 1000, 32), 0);

    // The same network losing its way out: linked and addressed, no answer.
    QZ_SetRadioOff(0);
    simtest::ApplyOpen("CoffeeHouse-Guest");
    clock.RunFor(10000);
    EXPECT_GT(Qnz_Ping("8.8.8.8", 1000, 32), 0);
    ASSERT_TRUE(qz::sim::ChangeAir([](qz::sim::Air& air) {
        for (auto& n : air.networks) {
            if (n.ssid == "CoffeeHouse-Guest")
                n.internet = false;
        }
    }));
    EXPECT_EQ(Qnz_Ping("8.8.8.8", 1000, 32), 0);

    for (const auto& e : qz::net::Events()) {
        EXPECT_EQ(e.path, qz::net::Path::Simulated);  // nothing was sent for real
    }
}

}  // namespace
