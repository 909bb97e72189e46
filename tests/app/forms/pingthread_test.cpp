// The Internet reachability test: the schedule of the status poll, the checks
// of Ping_Thread and their end, on the virtual clock with the simulated
// adapter; the main window's status poll runs once per simulated second.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Pingthread.h"
#include "platform/iphelper/iphelper.h"
#include "platform/net/net.h"
#include "platform/sim/simnet.h"
#include "tests/app/forms/mainform_fixture.h"

namespace {

using mainform::MainFormTest;
namespace net = qz::net;
namespace sim = qz::sim;

constexpr std::uint32_t kAddress1 = 0xC0000201;  // 192.0.2.1
constexpr std::uint32_t kAddress2 = 0xC6336401;  // 198.51.100.1

// One adapter and one open network with DHCP, reaching the Internet or not.
std::string PingAir(bool internet) {
    return R"({"adapters": [)" + mainform::Adapter(0) + R"(],
      "networks": [{"ssid": "Open", "bssid": "00:14:6C:2A:91:0E", "channel": 1, "signal": 64,
        "gateway": "10.20.0.1", "netmask": "255.255.255.0", "rttMs": 20,
        "dhcpRange": ["10.20.0.100", "10.20.0.199"], "internet": )" +
           (internet ? "true" : "false") + R"(}],
      "timing": {"associateMs": 500, "dhcpMs": 500, "autoIpMs": 4000}})";
}

// Address 1 silent, address 2 answering after 20 ms.
std::optional<int> FirstSilent(std::uint32_t address) {
    return address == kAddress2 ? std::optional<int>(20) : std::nullopt;
}

void SetAddressReleased(bool released) {
    std::vector<qz::iphelper::InterfaceEntry> entries;
    ASSERT_EQ(qz::iphelper::GetInterfaceInfo(entries), qz::iphelper::NO_ERROR);
    ASSERT_FALSE(entries.empty());
    if (released) {
        EXPECT_EQ(qz::iphelper::IpReleaseAddress(entries[0]), qz::iphelper::NO_ERROR);
    } else {
        EXPECT_EQ(qz::iphelper::IpRenewAddress(entries[0]), qz::iphelper::NO_ERROR);
    }
}

class PingTest : public MainFormTest {
protected:
    void TearDown() override {
        net::SetSimulatedNetwork(sim::PingRoute);
        MainFormTest::TearDown();
    }

    // The form without its bring-up timer, the adapter initialised by hand
    // and linked to "Open" with a DHCP address: the test runs the polls.
    TMain_Form& Linked(bool internet) {
        TMain_Form& form = Start(PingAir(internet));
        form.Formactivetimer.SetEnabled(false);
        QZ_SetDefaultAdapterIndex(0);
        EXPECT_NE(QZ_Initialize(0), 0);
        AdapterReady = 1;
        QZ_SetSSID("Open");
        clock_.RunFor(1500);
        EXPECT_EQ(sim::Link().addressSource, sim::AddressSource::Dhcp);
        net::ClearEvents();
        return form;
    }

    // The echoes since the last call, as "1" and "2" by address.
    static std::string NewEchoes() {
        std::string out;
        for (const net::Event& e : net::Events()) {
            EXPECT_EQ(e.operation, net::Operation::Echo);
            EXPECT_EQ(e.path, net::Path::Simulated);
            EXPECT_EQ(e.dataBytes, 18u);
            EXPECT_TRUE(e.destination == kAddress1 || e.destination == kAddress2);
            out += e.destination == kAddress1 ? "1" : "2";
        }
        net::ClearEvents();
        return out;
    }
};

struct PingRow {
    const char* name;
    bool internet;
    bool firstSilent;
    int polls;
    // Runs before poll n (from 1); false: no poll that second.
    std::function<bool(int n)> before;
    std::vector<std::string> echoes;  // "n:addresses" of each poll whose second saw echoes
    std::string reachable;            // InternetReachable half a second after each poll
};

TEST_F(PingTest, ScheduleAndChecksFollowTheSimulatedNetwork) {
    const auto always = [](int) { return true; };
    const PingRow rows[] = {
        {"unreachable: a check every sixth poll, each about ten seconds",
         false,
         false,
         18,
         always,
         {"1:1", "6:2", "7:1", "12:2", "13:1", "18:2"},
         std::string(18, '0')},
        {"reachable from the first check: the next at poll 61",
         true,
         false,
         62,
         always,
         {"1:1", "61:1"},
         std::string(62, '1')},
        {"first address silent, second answers",
         false,
         true,
         8,
         always,
         {"1:1", "6:2"},
         "00000111"},
        {"link dropped while the first echo is out: the check changes nothing",
         false,
         false,
         12,
         [](int n) {
             if (n == 2)
                 QZ_Disassociate();
             // A value no check of this link may write.
             if (n == 3)
                 InternetReachable = 1;
             return n <= 2;
         },
         {"1:1"},
         "00" + std::string(10, '1')},
        {"address lost and back: 0 at once, a check on the poll it is back",
         true,
         false,
         8,
         [](int n) {
             if (n == 3)
                 SetAddressReleased(true);
             if (n == 5)
                 SetAddressReleased(false);  // the DHCP answer comes half a second later
             return true;
         },
         {"1:1", "6:1"},
         "11000111"},
    };
    for (const PingRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        TMain_Form& form = Linked(row.internet);
        if (row.firstSilent)
            net::SetSimulatedNetwork(FirstSilent);
        std::vector<std::string> echoes;
        std::string reachable;
        for (int n = 1; n <= row.polls; ++n) {
            if (row.before(n))
                form.RefreshStatusPage();
            clock_.RunFor(500);
            if (const std::string e = NewEchoes(); !e.empty())
                echoes.push_back(std::to_string(n) + ":" + e);
            reachable += static_cast<char>('0' + InternetReachable.load());
            clock_.RunFor(500);
        }
        EXPECT_EQ(echoes, row.echoes);
        EXPECT_EQ(reachable, row.reachable);
        // Checks still out are stopped: nothing may be written after the row.
        StopPing_Threads();
        EXPECT_EQ(RunningPing_Threads(), 0);
    }
}

TEST_F(PingTest, StoppedCheckEndsBeforeItsEchoTimesOutAndChangesNothing) {
    TMain_Form& form = Linked(false);
    const qz::Millis start = clock_.Now();
    form.RefreshStatusPage();
    clock_.RunFor(1000);
    ASSERT_EQ(RunningPing_Threads(), 1);
    // What a check that got no answer would overwrite.
    InternetReachable = 1;
    StopPing_Threads();
    EXPECT_EQ(RunningPing_Threads(), 0);
    EXPECT_LT(clock_.Now() - start, kPingTimeoutMs);
    EXPECT_EQ(InternetReachable.load(), 1);
    EXPECT_EQ(NewEchoes(), "1");  // the second address was never tried
}

}  // namespace
