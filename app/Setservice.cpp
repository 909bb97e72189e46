#include "app/Setservice.h"

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Main.h"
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

class Set_Service {
public:
    Set_Service(const TSecurityBlock& block, std::uint64_t generation)
        : block_(block), generation_(generation) {}

    void Resume() {
        thread_.Start("Set_Service", [this](qz::WorkerThread& self) { Execute(self); });
    }
    void Terminate() { thread_.RequestStop(); }
    void WaitFor() { thread_.Join(); }
    bool Finished() const { return !thread_.Running(); }

private:
    // One driver call, made only while this thread's apply is the current
    // one, the adapter is ready and no stop was asked for.
    bool Call(const std::function<void()>& call) {
        std::lock_guard lock(g_sendMutex);
        if (thread_.StopRequested() || AdapterReady.load() == 0 || generation_ != g_generation) {
            return false;
        }
        call();
        return true;
    }

    void Execute(qz::WorkerThread& self) {
        const DriverCallGate gate = [this](const std::function<void()>& call) {
            return Call(call);
        };
        for (int pass = 1; pass <= kPasses; ++pass) {
            // Windows 2000 and Windows zero configuration need no re-sends.
            if (NotWindows2000.load() == 0)
                return;
            bool zeroConfig = true;
            if (!Call([&] { zeroConfig = QZ_IsXPConfig() != 0; }) || zeroConfig)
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

    const TSecurityBlock block_;  // copied when created: later changes do not reach it
    const std::uint64_t generation_;
    qz::WorkerThread thread_;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Set_Service>> threads;
    QPointer<QCoreApplication> quitHooked;

    std::vector<std::unique_ptr<Set_Service>> TakeAll() {
        std::lock_guard lock(mutex);
        return std::move(threads);
    }

    // The last line: threads left at exit are joined, never destroyed running.
    ~Registry() { StopAll(TakeAll()); }

    static void StopAll(std::vector<std::unique_ptr<Set_Service>> all) {
        for (auto& t : all)
            t->Terminate();
        for (auto& t : all)
            t->WaitFor();
    }
};

Registry& Threads() {
    static Registry registry;
    return registry;
}

// The program's end stops the threads while the application still exists.
void HookApplicationQuit(Registry& registry) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || registry.quitHooked == app)
        return;
    registry.quitHooked = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { StopSet_ServiceThreads(); });
}

}  // namespace

void StartSet_Service(const TSecurityBlock& block) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(g_sendMutex);
        generation = g_generation;
    }
    auto thread = std::make_unique<Set_Service>(block, generation);
    Registry& registry = Threads();
    HookApplicationQuit(registry);
    std::vector<std::unique_ptr<Set_Service>> finished;
    {
        std::lock_guard lock(registry.mutex);
        // Ended threads are joined (at once) and let go.
        auto& all = registry.threads;
        for (auto it = all.begin(); it != all.end();) {
            if ((*it)->Finished()) {
                finished.push_back(std::move(*it));
                it = all.erase(it);
            } else {
                ++it;
            }
        }
        thread->Resume();
        all.push_back(std::move(thread));
    }
    Registry::StopAll(std::move(finished));
}

void SupersedeSet_Service() {
    {
        std::lock_guard lock(g_sendMutex);
        ++g_generation;
    }
    Registry::StopAll(Threads().TakeAll());
}

void StopSet_ServiceThreads() {
    Registry::StopAll(Threads().TakeAll());
}

int RunningSet_ServiceThreads() {
    Registry& registry = Threads();
    std::lock_guard lock(registry.mutex);
    int running = 0;
    for (const auto& t : registry.threads) {
        if (!t->Finished())
            ++running;
    }
    return running;
}
