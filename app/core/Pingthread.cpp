#include "app/core/Pingthread.h"

#include "app/core/AppState.h"
#include "nettest/QnzSocketDLL.h"
#include "platform/clock/clock.h"

namespace {

// Only a round trip counts as an answer; -1 (the address cannot be resolved)
// and 0 (no answer) do not.
bool Answered(const char* address) {
    return Qnz_Ping(address, kPingTimeoutMs, kPingPacketSize) > 0;
}

void Execute(const qz::WorkerThread& self) {
    if (LinkUp.load() == 0)
        return;
    const bool first = Answered(kInternetTestAddress1);
    // A stopped check knows nothing: its echo was given up.
    if (self.StopRequested())
        return;
    if (first) {
        InternetReachable = 1;
        return;
    }
    if (LinkUp.load() == 0)
        return;
    const bool second = Answered(kInternetTestAddress2);
    if (self.StopRequested())
        return;
    InternetReachable = second ? 1 : 0;
}

qz::WorkerGroup& Threads() {
    static qz::WorkerGroup group("Ping_Thread");
    return group;
}

}  // namespace

void RunPingSchedule() {
    const bool start =
        (PingRetryTicks.load() == 0 && InternetReachable.load() == 0) || PingRecheckTicks == 60;
    if (start)
        StartPing_Thread();
    PingRetryTicks = PingRetryTicks.load() >= 5 ? 0 : PingRetryTicks.load() + 1;
    PingRecheckTicks = PingRecheckTicks >= 60 ? 0 : PingRecheckTicks + 1;
}

void StartPing_Thread() {
    // Checks overlap; each is let go when the next one starts after it ended.
    Threads().Start([](qz::WorkerThread& self) { Execute(self); });
}

void StopPing_Threads() {
    Threads().StopAll();
}

int RunningPing_Threads() {
    return Threads().Running();
}
