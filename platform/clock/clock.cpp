#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/debuglog/debuglog.h"

namespace qz {
namespace {

using SteadyClock = std::chrono::steady_clock;

const SteadyClock::time_point& Origin() {
    static const SteadyClock::time_point origin = SteadyClock::now();
    return origin;
}

double ReadTimeScale() {
    const char* text = std::getenv("QZWLAN_TIME_SCALE");
    if (text == nullptr || *text == '\0')
        return 1.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0.0) || v > 1000.0)
        return 1.0;
    return v;
}

// Event dispatch for the calling thread: Qt events where Qt runs, nothing else.
void PumpThreadEvents() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

// ---- virtual clock state --------------------------------------------------

constexpr Millis kNoDeadline = std::numeric_limits<Millis>::max();

// A thread parked on the clock: until `wakeAt`, or with no deadline until
// another thread wakes it.
struct Waiter {
    Millis wakeAt;
    bool participant;
    bool runsSchedule;  // the installing thread: wakes for scheduled entries too
    const std::atomic<bool>* cancel;
    std::thread::id thread = std::this_thread::get_id();
    bool woken = false;

    bool Parked() const { return !woken && !(cancel != nullptr && cancel->load()); }
};

// A participant blocked joining `target`.
struct Joiner {
    std::thread::id target;
    std::thread::id self = std::this_thread::get_id();
};

struct Scheduled {
    Millis deadline;
    std::uint64_t seq;
    AppTimer* timer;           // a timer, or
    std::function<void()> fn;  // a one-off callback of VirtualClock::At
};

struct VirtualState {
    std::mutex m;
    std::condition_variable cv;
    Millis now = 0;
    std::thread::id mainThread;
    int busy = 1;  // participants not waiting; the installing thread counts
    std::vector<Waiter*> waiters;
    std::vector<const Joiner*> joiners;
    std::vector<Scheduled> schedule;
    std::uint64_t seq = 0;

    // Next scheduled entry (earliest deadline, then first armed), or end().
    std::vector<Scheduled>::iterator Next() {
        return std::min_element(
            schedule.begin(), schedule.end(), [](const Scheduled& a, const Scheduled& b) {
                return a.deadline != b.deadline ? a.deadline < b.deadline : a.seq < b.seq;
            });
    }

    // Joiners whose thread is parked on the clock, directly or by joining
    // one that is: they wait for time to pass, as if on the clock themselves.
    int IdleJoiners() const {
        std::vector<std::thread::id> parked;
        for (const Waiter* w : waiters) {
            if (w->Parked())
                parked.push_back(w->thread);
        }
        std::vector<bool> idle(joiners.size(), false);
        int count = 0;
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = 0; i < joiners.size(); ++i) {
                if (!idle[i] && std::ranges::find(parked, joiners[i]->target) != parked.end()) {
                    idle[i] = true;
                    parked.push_back(joiners[i]->self);
                    ++count;
                    grew = true;
                }
            }
        }
        return count;
    }

    // Moves time to the earliest wake-up once no participant is running.
    void MaybeAdvance() {
        if (waiters.empty() || busy > IdleJoiners())
            return;
        // A cancelled waiter is on its way out: time waits for it, so that
        // one who stops a thread and joins it does not run its wait out.
        for (const Waiter* w : waiters) {
            if (!w->woken && w->cancel != nullptr && w->cancel->load())
                return;
        }
        Millis t = waiters.front()->wakeAt;
        for (Waiter* w : waiters)
            t = std::min(t, w->wakeAt);
        if (t == kNoDeadline)
            return;  // only threads that others will wake
        now = std::max(now, t);
        for (Waiter* w : waiters) {
            if (!w->woken && w->wakeAt <= now) {
                w->woken = true;
                if (w->participant)
                    ++busy;
            }
        }
        cv.notify_all();
    }

    // Adds an entry; a waiting installing thread wakes for it in time.
    void Schedule(Scheduled entry) {
        for (Waiter* w : waiters) {
            if (w->runsSchedule && !w->woken)
                w->wakeAt = std::min(w->wakeAt, std::max(entry.deadline, now));
        }
        schedule.push_back(std::move(entry));
        MaybeAdvance();
    }

    void Unschedule(AppTimer* timer) {
        std::erase_if(schedule, [timer](const Scheduled& s) { return s.timer == timer; });
    }
};

std::mutex g_installMutex;
VirtualState* g_virtual = nullptr;  // set while a VirtualClock exists
thread_local bool tl_participant = false;
thread_local const std::atomic<bool>* tl_stopFlag = nullptr;
std::atomic<Millis> g_threadDelayMs{0};

VirtualState* Virtual() {
    std::lock_guard lock(g_installMutex);
    return g_virtual;
}

bool IsParticipant(const VirtualState& vs) {
    return tl_participant || std::this_thread::get_id() == vs.mainThread;
}

// Runs `fn` on `vs` under its lock if it is still the clock in force.
template <class Fn>
void WhileInstalled(VirtualState* vs, Fn fn) {
    std::lock_guard install(g_installMutex);
    if (vs != nullptr && g_virtual == vs) {
        std::lock_guard lk(vs->m);
        fn(*vs);
    }
}

void TestDelay(Millis ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Joins `thread` under the clock's rule: registered as its joiner meanwhile.
void JoinOnClock(std::thread& thread) {
    const Millis delay = g_threadDelayMs.load();
    VirtualState* vs = Virtual();
    Joiner joiner{thread.get_id()};
    if (vs != nullptr && IsParticipant(*vs)) {
        std::lock_guard lk(vs->m);
        vs->joiners.push_back(&joiner);
        vs->MaybeAdvance();
    } else {
        vs = nullptr;
    }
    TestDelay(delay);
    thread.join();
    WhileInstalled(vs, [&](VirtualState& v) { std::erase(v.joiners, &joiner); });
}

void VirtualWait(VirtualState& vs, Millis ms, const std::atomic<bool>* cancel) {
    const bool isMain = std::this_thread::get_id() == vs.mainThread;
    std::unique_lock lk(vs.m);
    const Millis target = vs.now + std::max<Millis>(ms, 0);
    for (;;) {
        if (cancel != nullptr && cancel->load())
            return;
        if (isMain) {
            lk.unlock();
            PumpThreadEvents();
            lk.lock();
            auto next = vs.Next();
            if (next != vs.schedule.end() && next->deadline <= vs.now) {
                Scheduled due = *next;
                if (due.timer != nullptr) {
                    // Re-arm before the handler runs, so the timer can fire
                    // again while its own handler waits.
                    if (due.timer->SingleShot()) {
                        vs.schedule.erase(next);
                    } else {
                        next->deadline = vs.now + std::max<Millis>(due.timer->Interval(), 1);
                        next->seq = ++vs.seq;
                    }
                } else {
                    vs.schedule.erase(next);
                }
                lk.unlock();
                if (due.timer != nullptr) {
                    due.timer->Fire();
                } else if (due.fn) {
                    due.fn();
                }
                lk.lock();
                continue;
            }
        }
        if (vs.now >= target)
            return;

        Millis wakeAt = target;
        if (isMain) {
            auto next = vs.Next();
            if (next != vs.schedule.end())
                wakeAt = std::min(wakeAt, next->deadline);
        }
        const bool participant = isMain || tl_participant;
        Waiter w{wakeAt, participant, isMain, cancel};
        vs.waiters.push_back(&w);
        if (participant)
            --vs.busy;
        vs.MaybeAdvance();
        vs.cv.wait(lk, [&] { return w.woken || (cancel != nullptr && cancel->load()); });
        std::erase(vs.waiters, &w);
        if (participant && !w.woken)
            ++vs.busy;
        // A thread outside the count leaves without making anyone busy: time
        // must go on for the others still waiting.
        vs.MaybeAdvance();
    }
}

void RealWait(Millis ms, const std::atomic<bool>* cancel) {
    const auto end =
        SteadyClock::now() +
        std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double, std::milli>(static_cast<double>(ms) * TimeScale()));
    for (;;) {
        PumpThreadEvents();
        if (cancel != nullptr && cancel->load())
            return;
        const auto now = SteadyClock::now();
        if (now >= end)
            return;
        std::this_thread::sleep_for(
            std::min<SteadyClock::duration>(end - now, std::chrono::milliseconds(1)));
    }
}

}  // namespace

// ---- free functions ---------------------------------------------------------

double TimeScale() {
    static const double scale = ReadTimeScale();
    return scale;
}

Millis NowMs() {
    if (VirtualState* vs = Virtual()) {
        std::lock_guard lk(vs->m);
        return vs->now;
    }
    const double realMs =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - Origin()).count();
    return static_cast<Millis>(realMs / TimeScale());
}

void WaitPumping(Millis ms, const std::atomic<bool>* cancel) {
    if (VirtualState* vs = Virtual()) {
        VirtualWait(*vs, ms, cancel);
    } else {
        RealWait(ms, cancel);
    }
}

void InterruptWaits() {
    if (VirtualState* vs = Virtual()) {
        std::lock_guard lk(vs->m);
        vs->cv.notify_all();
    }
}

void RunOnMainThread(std::function<void()> fn) {
    if (VirtualState* vs = Virtual()) {
        // Due now: the installing thread runs it from its wait before time moves.
        std::lock_guard lk(vs->m);
        vs->Schedule({vs->now, ++vs->seq, nullptr, std::move(fn)});
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// ---- AppTimer ---------------------------------------------------------------

struct AppTimer::Impl {
    std::unique_ptr<QTimer> qt;  // real mode
    VirtualState* vs = nullptr;  // virtual mode: where the timer is scheduled
};

AppTimer::AppTimer(std::function<void()> handler, Millis interval, bool enabled)
    : handler_(std::move(handler)), interval_(interval), impl_(std::make_unique<Impl>()) {
    if (enabled)
        SetEnabled(true);
}

AppTimer::~AppTimer() {
    Disarm();
}

void AppTimer::SetHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
}

void AppTimer::SetInterval(Millis ms) {
    interval_ = ms;
    if (enabled_) {
        Disarm();
        Arm();
    }
}

void AppTimer::SetEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on) {
        Arm();
    } else {
        Disarm();
    }
}

void AppTimer::Arm() {
    if (VirtualState* vs = Virtual()) {
        std::lock_guard lk(vs->m);
        vs->Unschedule(this);
        vs->Schedule({vs->now + std::max<Millis>(interval_, 1), ++vs->seq, this, {}});
        impl_->vs = vs;
        return;
    }
    if (!impl_->qt) {
        impl_->qt = std::make_unique<QTimer>();
        QObject::connect(impl_->qt.get(), &QTimer::timeout, [this] {
            if (singleShot_) {
                enabled_ = false;
                impl_->qt->stop();
            }
            Fire();
        });
    }
    const double scaled = static_cast<double>(interval_) * TimeScale();
    impl_->qt->start(std::max(1, static_cast<int>(scaled + 0.5)));
}

void AppTimer::Disarm() {
    if (impl_->vs != nullptr) {
        // The clock may be gone already; only touch it while it is installed.
        std::lock_guard install(g_installMutex);
        if (g_virtual == impl_->vs) {
            std::lock_guard lk(impl_->vs->m);
            impl_->vs->Unschedule(this);
        }
        impl_->vs = nullptr;
    }
    if (impl_->qt)
        impl_->qt->stop();
}

void AppTimer::Fire() {
    if (singleShot_)
        enabled_ = false;
    ++fired_;
    if (handler_) {
        // Copy: the handler may replace itself.
        auto handler = handler_;
        handler();
    }
}

// ---- VirtualClock -----------------------------------------------------------

VirtualClock::VirtualClock(Millis start) {
    auto* vs = new VirtualState;
    vs->now = start;
    vs->mainThread = std::this_thread::get_id();
    std::lock_guard lock(g_installMutex);
    g_virtual = vs;
    tl_participant = true;
}

VirtualClock::~VirtualClock() {
    VirtualState* vs;
    {
        std::lock_guard lock(g_installMutex);
        vs = g_virtual;
        g_virtual = nullptr;
    }
    tl_participant = false;
    if (vs != nullptr) {
        std::lock_guard lk(vs->m);
        vs->cv.notify_all();
    }
    delete vs;
}

Millis VirtualClock::Now() const {
    return NowMs();
}

void VirtualClock::RunFor(Millis ms) {
    WaitPumping(ms);
}

void VirtualClock::At(Millis at, std::function<void()> fn) {
    VirtualState* vs = Virtual();
    if (vs == nullptr)
        return;
    std::lock_guard lk(vs->m);
    vs->Schedule({at, ++vs->seq, nullptr, std::move(fn)});
}

bool VirtualClock::Active() {
    return Virtual() != nullptr;
}

const std::atomic<bool>* CurrentThreadStopFlag() {
    return tl_stopFlag;
}

Millis SetThreadDelayForTests(Millis ms) {
    return g_threadDelayMs.exchange(std::max<Millis>(ms, 0));
}

// ---- WorkerThread -----------------------------------------------------------

WorkerThread::~WorkerThread() {
    RequestStop();
    Join();
}

void WorkerThread::Start(std::string_view name, std::function<void(WorkerThread&)> body) {
    if (thread_.joinable())
        Join();
    stop_ = false;
    running_ = true;
    // Count the thread as running before it exists, so virtual time cannot
    // slip past its first step.
    VirtualState* vs = Virtual();
    if (vs != nullptr) {
        std::lock_guard lk(vs->m);
        ++vs->busy;
    }
    const Millis delay = g_threadDelayMs.load();
    thread_ = std::thread([this, vs, delay, name = std::string(name), body = std::move(body)] {
        TestDelay(delay);
        tl_participant = vs != nullptr;
        tl_stopFlag = &stop_;
        DebugLog(name);
        body(*this);
        running_ = false;
        tl_participant = false;
        tl_stopFlag = nullptr;
        WhileInstalled(vs, [](VirtualState& v) {
            --v.busy;
            v.MaybeAdvance();
        });
    });
}

void WorkerThread::RequestStop() {
    stop_ = true;
    InterruptWaits();
}

bool WorkerThread::Sleep(Millis ms) {
    WaitPumping(ms, &stop_);
    return !stop_.load();
}

namespace {

// One call handed to the GUI thread; whichever side comes first decides
// whether it runs.
struct SyncCall {
    enum State { Pending, Running, Done, Dropped };
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;  // guarded by m
    std::function<void()> fn;
    // On the virtual clock the caller waits parked on it; the GUI thread
    // wakes it, counting it running again before time can move on.
    VirtualState* vs = nullptr;
    Waiter* parked = nullptr;  // guarded by vs->m

    // False when the caller gave up first.
    bool Claim() {
        std::lock_guard lk(m);
        if (state != Pending)
            return false;
        state = Running;
        return true;
    }
    void Finish() {
        {
            std::lock_guard lk(m);
            state = Done;
        }
        cv.notify_all();
        if (vs != nullptr) {
            std::lock_guard lk(vs->m);
            if (parked != nullptr && !parked->woken) {
                parked->woken = true;
                if (parked->participant)
                    ++vs->busy;
            }
            vs->cv.notify_all();
        }
    }
    // Done: true. Stopped: false, and a call not started yet never runs.
    std::optional<bool> Outcome(const std::atomic<bool>& stop) {
        std::lock_guard lk(m);
        if (state == Done)
            return true;
        if (stop.load()) {
            if (state == Pending)
                state = Dropped;
            return false;
        }
        return std::nullopt;
    }
};

}  // namespace

bool WorkerThread::Synchronize(std::function<void()> fn) {
    auto call = std::make_shared<SyncCall>();
    call->fn = std::move(fn);
    call->vs = Virtual();
    RunOnMainThread([call] {
        if (!call->Claim())
            return;
        call->fn();
        call->Finish();
    });
    std::optional<bool> outcome;
    if (VirtualState* vs = call->vs) {
        // A clock wait with no deadline of its own: the GUI thread runs the
        // call from its own clock wait at the present time.
        const bool participant = IsParticipant(*vs);
        std::unique_lock lk(vs->m);
        while (!(outcome = call->Outcome(stop_))) {
            Waiter w{kNoDeadline, participant, false, &stop_};
            vs->waiters.push_back(&w);
            call->parked = &w;
            if (participant)
                --vs->busy;
            vs->MaybeAdvance();
            vs->cv.wait(lk, [&] { return w.woken || stop_.load(); });
            std::erase(vs->waiters, &w);
            call->parked = nullptr;
            if (participant && !w.woken)
                ++vs->busy;
            vs->MaybeAdvance();
        }
    } else {
        // A stop only wakes clock waits: look at it again now and then.
        while (!(outcome = call->Outcome(stop_))) {
            std::unique_lock lk(call->m);
            if (call->state != SyncCall::Done)
                call->cv.wait_for(lk, std::chrono::milliseconds(20));
        }
    }
    TestDelay(g_threadDelayMs.load());
    return *outcome;
}

void WorkerThread::Join() {
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    JoinOnClock(thread_);
}

WorkerGroup::WorkerGroup(std::string name) : name_(std::move(name)) {}

WorkerGroup::~WorkerGroup() {
    StopAll();
}

std::vector<std::unique_ptr<WorkerThread>> WorkerGroup::TakeAll() {
    std::lock_guard lock(mutex_);
    return std::move(threads_);
}

void WorkerGroup::StopAndJoin(std::vector<std::unique_ptr<WorkerThread>> threads) {
    for (auto& t : threads)
        t->RequestStop();
    for (auto& t : threads)
        t->Join();
}

// The program's end stops the threads while the application still exists.
void WorkerGroup::HookApplicationQuit() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || quitHooked_ == app)
        return;
    quitHooked_ = app;
    quitContext_ = std::make_unique<QObject>();
    QObject::connect(app, &QCoreApplication::aboutToQuit, quitContext_.get(),
                     [this] { StopAll(); });
}

void WorkerGroup::Start(std::function<void(WorkerThread&)> body) {
    HookApplicationQuit();
    auto thread = std::make_unique<WorkerThread>();
    std::vector<std::unique_ptr<WorkerThread>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (!(*it)->Running()) {
                finished.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        thread->Start(name_, std::move(body));
        threads_.push_back(std::move(thread));
    }
    StopAndJoin(std::move(finished));
}

void WorkerGroup::StopAll() {
    StopAndJoin(TakeAll());
}

int WorkerGroup::Running() const {
    std::lock_guard lock(mutex_);
    int running = 0;
    for (const auto& t : threads_) {
        if (t->Running())
            ++running;
    }
    return running;
}

}  // namespace qz
