#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qz::AppTimer;
using qz::Millis;
using qz::NowMs;
using qz::SetThreadDelayForTests;
using qz::VirtualClock;
using qz::WaitPumping;
using qz::WorkerThread;

TEST(VirtualClockTest, TimersFireInDeadlineOrderWithExactCounts) {
    VirtualClock clock;
    std::vector<std::string> log;
    AppTimer fast([&] { log.push_back("300@" + std::to_string(NowMs())); }, 300, true);
    AppTimer slow([&] { log.push_back("1000@" + std::to_string(NowMs())); }, 1000, true);
    clock.RunFor(1000);
    EXPECT_EQ(fast.FireCount(), 3u);
    EXPECT_EQ(slow.FireCount(), 1u);
    const std::vector<std::string> expected = {"300@300", "300@600", "300@900", "1000@1000"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(clock.Now(), 1000);
}

TEST(VirtualClockTest, OneShotAndDisableAndInterval) {
    VirtualClock clock;
    AppTimer once({}, 1000, false);
    once.SetSingleShot(true);
    once.SetEnabled(true);
    clock.RunFor(5000);
    EXPECT_EQ(once.FireCount(), 1u);
    EXPECT_FALSE(once.Enabled());

    AppTimer t({}, 100, true);
    clock.RunFor(250);
    t.SetEnabled(false);
    clock.RunFor(1000);
    EXPECT_EQ(t.FireCount(), 2u);
    t.SetInterval(50);
    t.SetEnabled(true);
    clock.RunFor(100);
    EXPECT_EQ(t.FireCount(), 4u);
}

TEST(VirtualClockTest, TimerFiresInsideWaitAndAgainWhileItsHandlerWaits) {
    VirtualClock clock;
    int depth = 0;
    int maxDepth = 0;
    AppTimer timer;
    timer.SetInterval(100);
    timer.SetHandler([&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (depth < 3)
            WaitPumping(150);  // the timer is due again inside this wait
        --depth;
    });
    timer.SetEnabled(true);
    WaitPumping(100);
    EXPECT_GE(timer.FireCount(), 3u);
    EXPECT_EQ(maxDepth, 3);
    EXPECT_GE(clock.Now(), 100);
}

TEST(VirtualClockTest, WorkerThreadWaitsOnVirtualTime) {
    VirtualClock clock;
    std::mutex m;
    std::vector<Millis> sends;
    WorkerThread worker;
    worker.Start("Sender", [&](WorkerThread& self) {
        for (Millis delay : {0, 4000, 5000}) {
            if (!self.Sleep(delay))
                return;
            std::lock_guard lock(m);
            sends.push_back(NowMs());
        }
    });
    clock.RunFor(15000);
    worker.Join();
    EXPECT_EQ(sends, (std::vector<Millis>{0, 4000, 9000}));
    EXPECT_EQ(clock.Now(), 15000);
}

TEST(VirtualClockTest, StopInterruptsAWorkerWaitAndJoinDoesNotHang) {
    VirtualClock clock;
    std::atomic<int> steps{0};
    WorkerThread worker;
    worker.Start("Long", [&](WorkerThread& self) {
        while (self.Sleep(1000))
            ++steps;
    });
    clock.RunFor(3500);
    worker.RequestStop();
    worker.Join();
    EXPECT_EQ(steps.load(), 3);
    EXPECT_FALSE(worker.Running());
    // The stopped wait ended where it was: the join did not run it out.
    EXPECT_EQ(clock.Now(), 3500);
}

TEST(VirtualClockTest, JoiningAWaitingWorkerLetsTimeRun) {
    VirtualClock clock;
    Millis finishedAt = -1;
    WorkerThread worker;
    worker.Start("Joined", [&](WorkerThread& self) {
        self.Sleep(2000);
        finishedAt = NowMs();
    });
    AppTimer tick({}, 500, true);
    worker.Join();  // a real join waits that long: time moves for the worker
    EXPECT_EQ(finishedAt, 2000);
    EXPECT_EQ(clock.Now(), 2000);
    EXPECT_EQ(tick.FireCount(), 0u);  // the joiner fires nothing meanwhile
}

// The joining thread is not waiting on the clock: time holds while the
// joined thread is on its way out, however slowly, and the other worker's
// 5-second wait is not run out early.
TEST(VirtualClockTest, AWorkerWaitIsNotRunOutWhileAnotherWorkerIsJoinedSlowly) {
    VirtualClock clock;
    WorkerThread finished;
    finished.Start("Finished", [](WorkerThread&) {});
    while (finished.Running())
        std::this_thread::yield();
    std::atomic<Millis> wokeAt{-1};
    WorkerThread waiting;
    waiting.Start("Waiting", [&](WorkerThread& self) {
        self.Sleep(5000);
        wokeAt = NowMs();
    });
    // Long enough for the new worker to reach its wait during the join.
    const Millis previous = SetThreadDelayForTests(50);
    finished.Join();
    SetThreadDelayForTests(previous);
    EXPECT_EQ(clock.Now(), 0);
    EXPECT_EQ(wokeAt.load(), -1);
    clock.RunFor(5000);
    waiting.Join();
    EXPECT_EQ(wokeAt.load(), 5000);
    EXPECT_EQ(clock.Now(), 5000);
}

// The GUI thread runs the call at the present time and the caller goes on
// from there, however slowly it resumes, while another worker waits.
TEST(VirtualClockTest, SynchronizeGoesOnAtTheTimeTheCallRan) {
    VirtualClock clock;
    WorkerThread other;
    other.Start("Other", [](WorkerThread& self) { self.Sleep(1000); });
    const Millis previous = SetThreadDelayForTests(50);
    std::atomic<Millis> ranAt{-1};
    std::atomic<Millis> resumedAt{-1};
    WorkerThread caller;
    caller.Start("Caller", [&](WorkerThread& self) {
        EXPECT_TRUE(self.Synchronize([&] { ranAt = NowMs(); }));
        resumedAt = NowMs();
    });
    clock.RunFor(2000);
    caller.Join();
    other.Join();
    SetThreadDelayForTests(previous);
    EXPECT_EQ(ranAt.load(), 0);
    EXPECT_EQ(resumedAt.load(), 0);
}

// The GUI thread stops the caller without ever waiting on the clock: the
// call never runs and the join does not hang, whether the stop came before
// the call was asked or while it waited.
TEST(VirtualClockTest, StopEndsASynchronizeTheGuiThreadHasNotRun) {
    VirtualClock clock;
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    WorkerThread caller;
    caller.Start("Caller", [&](WorkerThread& self) {
        result = self.Synchronize([&] { ran = true; }) ? 1 : 0;
    });
    caller.RequestStop();
    caller.Join();
    EXPECT_EQ(result.load(), 0);
    clock.RunFor(10);
    EXPECT_FALSE(ran.load());
}

TEST(VirtualClockTest, DestroyingARunningWorkerStopsAndJoinsIt) {
    VirtualClock clock;
    std::atomic<bool> ended{false};
    {
        WorkerThread worker;
        worker.Start("Scoped", [&](WorkerThread& self) {
            while (self.Sleep(100)) {
            }
            ended = true;
        });
        clock.RunFor(250);
    }
    EXPECT_TRUE(ended.load());
}

TEST(VirtualClockTest, ScheduledCallbacksRunAtTheirTime) {
    VirtualClock clock(1000);
    std::vector<Millis> at;
    clock.At(3000, [&] { at.push_back(NowMs()); });
    clock.At(2000, [&] { at.push_back(NowMs()); });
    clock.RunFor(5000);
    EXPECT_EQ(at, (std::vector<Millis>{2000, 3000}));
}

TEST(VirtualClockTest, CallbackScheduledByAWorkerRunsAtItsTime) {
    VirtualClock clock;
    Millis ranAt = -1;
    WorkerThread worker;
    worker.Start("Scheduler", [&](WorkerThread& self) {
        self.Sleep(100);
        clock.At(500, [&] { ranAt = NowMs(); });
    });
    clock.RunFor(1000);
    worker.Join();
    EXPECT_EQ(ranAt, 500);
    EXPECT_EQ(clock.Now(), 1000);
}

TEST(VirtualClockTest, TimeGoesOnAfterAThreadOutsideTheCountStopsWaiting) {
    VirtualClock clock;
    std::atomic<bool> entered{false};
    std::atomic<Millis> wokeAt{-1};
    std::thread outsider([&] {
        entered = true;
        WaitPumping(10);
        wokeAt = NowMs();
    });
    // Let the outsider start its wait before the installing thread waits.
    while (!entered)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // Only when the fault is there: give up instead of hanging the suite.
    std::atomic<bool> giveUp{false};
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
            giveUp = true;
            qz::InterruptWaits();
        }
    });
    WaitPumping(100, &giveUp);
    {
        std::lock_guard lock(m);
        finished = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(giveUp.load());
    EXPECT_EQ(clock.Now(), 100);
    // Had it come to its wait late, it ends on the clock like any waiter.
    while (wokeAt.load() < 0)
        WaitPumping(1);
    outsider.join();
    EXPECT_GE(wokeAt.load(), 10);  // time does not wait for it once it runs
}

TEST(RealClockTest, WaitLastsAtLeastTheTimeAskedAndDispatchesTimers) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    AppTimer timer({}, 5, true);
    const auto start = std::chrono::steady_clock::now();
    WaitPumping(40);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(40));
    EXPECT_GE(timer.FireCount(), 1u);
}

TEST(RealClockTest, WaitWorksOnAWorkerThread) {
    WorkerThread worker;
    std::chrono::steady_clock::duration elapsed{};
    worker.Start("RealWorker", [&](WorkerThread& self) {
        const auto start = std::chrono::steady_clock::now();
        self.Sleep(20);
        elapsed = std::chrono::steady_clock::now() - start;
    });
    worker.Join();
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
}

}  // namespace
