// One clock for every wait, timer and worker-thread pause of the program.
//
// Production runs on the steady clock (optionally sped up by QZWLAN_TIME_SCALE);
// tests install a VirtualClock, which jumps straight to the next deadline so a
// sequence of fixed delays runs in microseconds with exact times and counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QObject;

namespace qz {

using Millis = std::int64_t;

// Milliseconds on the clock in force, from an arbitrary origin. With a time
// scale in force this is program time: real time divided by the scale.
Millis NowMs();

// Factor applied to every real wait and interval (QZWLAN_TIME_SCALE, default 1).
double TimeScale();

// Waits at least `ms` of clock time while dispatching the calling thread's
// events (Qt events, timers of the clock). Handlers run nested inside it.
// Returns early only when `cancel` is given and becomes true.
void WaitPumping(Millis ms, const std::atomic<bool>* cancel = nullptr);

// Wakes every waiter so that cancel flags are looked at again.
void InterruptWaits();

// Runs `fn` on the GUI thread (the one that installed the virtual clock, in
// tests) from its event dispatch, soon and in the order asked. Any thread.
void RunOnMainThread(std::function<void()> fn);

// An application timer: interval, enabled, one-shot, handler; like the timer
// component of the original framework. Lives on the thread that creates it.
class AppTimer {
public:
    explicit AppTimer(std::function<void()> handler = {}, Millis interval = 1000,
                      bool enabled = false);
    ~AppTimer();
    AppTimer(const AppTimer&) = delete;
    AppTimer& operator=(const AppTimer&) = delete;

    void SetHandler(std::function<void()> handler);
    void SetInterval(Millis ms);  // restarts the interval while enabled
    Millis Interval() const { return interval_; }
    void SetEnabled(bool on);  // enabling an enabled timer leaves its deadline alone
    bool Enabled() const { return enabled_; }
    void SetSingleShot(bool one) { singleShot_ = one; }
    bool SingleShot() const { return singleShot_; }
    // How often the handler ran; tests read it.
    std::uint64_t FireCount() const { return fired_; }

    // Runs the handler as the clock does when the timer is due.
    void Fire();

    struct Impl;

private:
    void Arm();
    void Disarm();

    std::function<void()> handler_;
    Millis interval_;
    bool enabled_ = false;
    bool singleShot_ = false;
    std::uint64_t fired_ = 0;
    std::unique_ptr<Impl> impl_;
    friend struct Impl;
    friend class VirtualClock;
};

// Virtual time for tests. While one exists, NowMs, WaitPumping and AppTimer run
// on it. Its participants are the thread that installed it and every
// WorkerThread started meanwhile, counted from Start until its body returns.
//
// The rule: time moves only while every participant waits on the clock itself
// (WaitPumping, Sleep, a timer's dispatch, Synchronize waiting for the GUI
// thread), and then straight to the earliest deadline. A participant blocked
// anywhere else holds time where it is. A join holds it while the joined
// thread runs or is on its way out (stopped, or past its body), so the joiner's
// own timers and schedule still count. Joining a thread parked in a clock wait
// with no stop asked lets time move for that thread, as a real join would wait
// that long; the joiner fires nothing of its own meanwhile. A participant
// blocked on a lock that a parked participant holds therefore hangs: no thread
// waits on the clock while holding a lock another participant may take.
class VirtualClock {
public:
    explicit VirtualClock(Millis start = 0);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    Millis Now() const;
    // Runs `ms` of virtual time on the installing thread: same as WaitPumping.
    void RunFor(Millis ms);
    // Calls `fn` on the installing thread when virtual time reaches `at`.
    void At(Millis at, std::function<void()> fn);

    static bool Active();
};

// The stop flag of the WorkerThread running on the calling thread; null on
// any other thread. Lets waits deep inside a thread's work end on its stop.
const std::atomic<bool>* CurrentThreadStopFlag();

// Test seam: a new WorkerThread sleeps `ms` of real time before its body, and
// every join and every return from Synchronize is slowed by as much (0, the
// default, in the program), so that races between threads and the clock show
// every time instead of now and then. Returns the delay it replaces.
Millis SetThreadDelayForTests(Millis ms);

// A stoppable worker thread that is always joined: destroying a running one
// stops it and waits for it. Its waits (WaitPumping / Sleep) run on the clock.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts `body`; the thread announces `name` to the debug log.
    void Start(std::string_view name, std::function<void(WorkerThread&)> body);
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // Waits `ms` of clock time; false when a stop was requested meanwhile.
    bool Sleep(Millis ms);
    // Has the GUI thread run `fn` and waits until it has. False when a stop
    // came first: `fn` then never runs (if it had started, it runs to its end
    // without this thread waiting), so a quitting GUI thread that joins this
    // one is never waited for.
    bool Synchronize(std::function<void()> fn);
    // Waits for the thread to end; on the virtual clock as its rule says.
    void Join();
    bool Running() const { return running_.load(); }
    bool Joinable() const { return thread_.joinable(); }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

// The worker threads of one kind: started into the group, superseded (stopped
// and joined) together, and stopped and joined when the application is about
// to quit or the group goes, so none outlives the program.
class WorkerGroup {
public:
    explicit WorkerGroup(std::string name);
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Starts a thread named as the group; threads that have ended are joined
    // and let go first.
    void Start(std::function<void(WorkerThread&)> body);
    // Stops every thread of the group and waits for them.
    void StopAll();
    // Threads that have not ended yet.
    int Running() const;

private:
    std::vector<std::unique_ptr<WorkerThread>> TakeAll();
    static void StopAndJoin(std::vector<std::unique_ptr<WorkerThread>> threads);
    void HookApplicationQuit();

    const std::string name_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<WorkerThread>> threads_;  // guarded by mutex_
    const void* quitHooked_ = nullptr;                    // the application hooked
    std::unique_ptr<QObject> quitContext_;                // its going ends the hook
};

}  // namespace qz
