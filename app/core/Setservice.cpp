#include "app/core/Setservice.h"

#include <memory>
#include <mutex>

#include "app/core/AppState.h"
#include "platform/clock/clock.h"
#include "platform/debuglog/debuglog.h"
#include "platform/qnzlib/qnzlib.h"

namespace {

constexpr int kPasses = 10;
constexpr qz::Millis kPassMs = 1000;

// Held across each driver call of a thread and while an apply supersedes
// the threads, so no stale call can follow the start of a newer apply.
std::mutex g_sendMutex;
std::uint64_t g_generation = 0;  // guarded by g_sendMutex

// One Set_Service run: re-sends `block` at passes 1, 5 and 10, a second
// apart, while its apply is the current one.
class Set_Service {
public:
    Set_Service(const TSecurityBlock& block, std::uint64_t generation)
        : block_(block), generation_(generation) {}

    void Execute(qz::WorkerThread& self) {
        const DriverCallGate gate = [&](const std::function<void()>& call) {
            return Call(self, call);
        };
        for (int pass = 1; pass <= kPasses; ++pass) {
            // Windows 2000 and Windows zero configuration need no re-sends.
            if (NotWindows2000.load() == 0)
                return;
            bool zeroConfig = true;
            if (!Call(self, [&] { zeroConfig = QZ_IsXPConfig() != 0; }) || zeroConfig)
                return;
            if (pass == 1 || pass == 5 || pass == 10) {
                if (!SendSecurityBlock(block_, gate))
                    return;
            }
            if (!self.Sleep(kPassMs) || pass == kPasses)
                return;
            qz::DebugLog("runthread");
        }
    }

private:
    // One driver call, made only while this thread's apply is the current
    // one, the adapter is ready and no stop was asked for.
    bool Call(const qz::WorkerThread& self, const std::function<void()>& call) {
        std::lock_guard lock(g_sendMutex);
        if (self.StopRequested() || AdapterReady.load() == 0 || generation_ != g_generation) {
            return false;
        }
        call();
        return true;
    }

    const TSecurityBlock block_;  // copied when created: later changes do not reach it
    const std::uint64_t generation_;
};

qz::WorkerGroup& Threads() {
    static qz::WorkerGroup group("Set_Service");
    return group;
}

}  // namespace

void StartSet_Service(const TSecurityBlock& block) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(g_sendMutex);
        generation = g_generation;
    }
    auto run = std::make_shared<Set_Service>(block, generation);
    Threads().Start([run](qz::WorkerThread& self) { run->Execute(self); });
}

void SupersedeSet_Service() {
    {
        std::lock_guard lock(g_sendMutex);
        ++g_generation;
    }
    Threads().StopAll();
}

void StopSet_ServiceThreads() {
    Threads().StopAll();
}

int RunningSet_ServiceThreads() {
    return Threads().Running();
}
