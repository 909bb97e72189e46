// The built QzWlan and qzwlan-host as real processes, each run with a private
// registry and runtime folder.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "platform/winmsg/winmsg.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"

namespace {

namespace wm = qz::wm;

// The text both the single-instance lock is taken under and the utility's application window is
// titled with; LockHeld and the FindWindow lookups use this exact string.
constexpr char kTitle[] = "QUENZOR 11n USB Wireless LAN Utility";
// The class of the window the host's launcher listener registers; the tests find that window by
// this class alone, with no title.
constexpr char kLauncherClass[] = "ZPD-LAUNCHER-{186D85F0-7453-4e4a-8CAE-F460E6EB47DD}";

template <class F>
bool Eventually(F done) {
    // Polls every 5 ms for up to 20000 ms of qz::NowMs time and returns false on timeout, so
    // callers can ASSERT on it. `done` is always called once, and a condition that already holds
    // returns true without sleeping.
    const qz::Millis deadline = qz::NowMs() + 20000;
    while (!done()) {
        if (qz::NowMs() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class StartupE2ETest : public ::testing::Test {
protected:
    // One started child process, plus the path of the file its standard error is written to; every
    // log check in these tests searches that file.
    struct Run {
        std::unique_ptr<QProcess> process;
        std::string log;
        // Reads the whole file again on each call, so a polling caller sees lines written since
        // the last read. A file that cannot be opened yet reads as an empty string.
        std::string Log() const {
            QFile f(QString::fromStdString(log));
            return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
        }
    };

    static void SetUpTestSuite() { qz::test::EnsureApplication(); }

    // The variables are set in this process before any Start, so every child started later
    // inherits the debug setting and the offscreen Qt platform. The window and registry layers are
    // reset so a test starts from nothing the previous one left.
    void SetUp() override {
        ::setenv("QZWLAN_DEBUG", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        wm::ResetForTest();
        qz::reg::ResetForTest();
    }
    void TearDown() override {
        // Children still running are killed and reaped before the layers are reset. Without this,
        // a test that failed early could leave a utility holding the lock or a listener window for
        // the next test.
        for (Run& r : runs_) {
            if (r.process->state() != QProcess::NotRunning) {
                r.process->kill();
                r.process->waitForFinished();
            }
        }
        runs_.clear();
        wm::ResetForTest();
        qz::reg::ResetForTest();
    }

    Run& Start(const QString& program, const QStringList& args) {
        Run r;
        // The file name counts the runs so far, so each child of a test gets its own log: log0,
        // log1 and so on in the private folder.
        r.log = env_.dir + "/log" + std::to_string(runs_.size());
        r.process = std::make_unique<QProcess>();
        r.process->setStandardErrorFile(QString::fromStdString(r.log));
        // A test that crashes takes its programs with it.
        r.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        r.process->start(program, args);
        // A failed start is recorded rather than asserted, so the Run is still kept and TearDown
        // still sees it.
        EXPECT_TRUE(r.process->waitForStarted());
        runs_.push_back(std::move(r));
        return runs_.back();
    }
    Run& Utility(const QStringList& args = {}) { return Start(QStringLiteral(QZWLAN_BIN), args); }

    // Waits up to 20 s for a child still running. It gives that child's exit code once it has
    // ended, or -1 if it is still running, so a hang fails the caller's comparison with 0 instead
    // of blocking.
    static int Finish(Run& r) {
        if (r.process->state() != QProcess::NotRunning)
            r.process->waitForFinished(20000);
        return r.process->state() == QProcess::NotRunning ? r.process->exitCode() : -1;
    }

    // The main window answers once start-up is over and the loop runs.
    static bool Ready() {
        // The send waits at most 500 ms, and an empty result means no answer. A window that exists
        // but whose loop is not yet running therefore counts as not ready.
        const wm::Hwnd main = wm::FindWindow("TMain_Form", std::nullopt);
        return main && wm::SendMessage(main, wm::WM_NULL, 0, 0, 500).has_value();
    }

    // Everything sent to the utility before this has been handled once the
    // marker shows in its log: one queue, in order.
    static bool Settled(const Run& utility, int marker) {
        // The marker travels as the wParam of message 1984, and the log line that message produces
        // is searched for by its wParam text. Eventually gives it up to 20 s to appear.
        wm::PostMessage(wm::FindWindow("TMain_Form", std::nullopt), 1984, marker);
        return Eventually([&] {
            return utility.Log().find("message 1984 wParam " + std::to_string(marker)) !=
                   std::string::npos;
        });
    }

    // The utility's answer to `qzwlan-host ask`, or "no answer".
    static std::string Ask(const char* what) {
        QProcess ask;
        // The host waits 2000 ms for an answer itself. waitForFinished's default 30 s limit covers
        // that, and "(host hung)" can never be confused with a real answer.
        ask.start(QStringLiteral(QZWLAN_HOST_BIN), {"ask", what, "--timeout", "2000"});
        if (!ask.waitForFinished())
            return "(host hung)";
        std::string out = ask.readAllStandardOutput().toStdString();
        // Trailing newlines are stripped so callers can compare bare words such as
        // "WLAN_Status_Checking".
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // A null result from TryTake means some other process holds the lock under kTitle.
    static bool LockHeld() { return wm::InstanceLock::TryTake(kTitle) == nullptr; }

    qz::test::PrivateEnvironment env_;
    std::deque<Run> runs_;  // references stay valid as runs are added
};

TEST_F(StartupE2ETest, QuitSwitchEndsBeforeTheLockAndDoesNotRaiseTheFirst) {
    // Both spellings of the switch are tried with no instance running, and each must end with exit
    // code 0.
    for (const char* q : {"/q", "/Q"}) {
        Run& quit = Utility({q});
        EXPECT_EQ(Finish(quit), 0);
    }
    // Neither took the lock nor touched the registry.
    EXPECT_FALSE(LockHeld());
    // The user's key is one a real start would create. Failing to open it shows that the quitting
    // starts wrote nothing to the registry.
    qz::reg::HKey key;
    EXPECT_NE(qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser, "SOFTWARE\\HZX7300Sta", key),
              qz::reg::ERROR_SUCCESS);

    Run& first = Utility();
    ASSERT_TRUE(Eventually(Ready));
    // The same switches again, now with a running first instance.
    for (const char* q : {"/q", "/Q"}) {
        Run& quit = Utility({q});
        EXPECT_EQ(Finish(quit), 0);
    }
    // Settling after the quit runs makes sure anything they sent to the first instance was handled
    // before its log is searched. A raise would have logged TApplication lines, as the next test
    // checks.
    ASSERT_TRUE(Settled(first, 1));
    EXPECT_EQ(first.Log().find("TApplication"), std::string::npos) << first.Log();
    EXPECT_EQ(first.process->state(), QProcess::Running);
}

TEST_F(StartupE2ETest, SecondStartRaisesTheFirstAndEnds) {
    Run& first = Utility();
    ASSERT_TRUE(Eventually(Ready));
    Run& second = Utility();
    EXPECT_EQ(Finish(second), 0);
    ASSERT_TRUE(Settled(first, 2));
    const std::string log = first.Log();
    // The three steps are compared by their offsets in the log, so they must occur in this order:
    // the iconic check, then bring to top, then set foreground.
    const auto iconic = log.find("window TApplication: is iconic");
    const auto top = log.find("window TApplication: bring to top");
    const auto foreground = log.find("window TApplication: set foreground");
    ASSERT_NE(iconic, std::string::npos) << log;
    ASSERT_NE(top, std::string::npos) << log;
    ASSERT_NE(foreground, std::string::npos) << log;
    EXPECT_LT(iconic, top);
    EXPECT_LT(top, foreground);
    EXPECT_EQ(first.process->state(), QProcess::Running);

    // The first start counted the installation and marked this user's share.
    using namespace qz::reg;
    // Reads a string value into a 32-byte zeroed buffer while offering only 31 bytes, so the last
    // byte stays 0 and the text is always terminated. Any failure to open or query gives
    // "(missing)", which makes the comparison show why it failed.
    auto text = [](Hive hive, const std::string& path, const char* name) {
        HKey key;
        char data[32] = {};
        std::uint32_t size = sizeof data - 1;
        if (RegOpenKeyEx(hive, path, key) != ERROR_SUCCESS ||
            RegQueryValueEx(key, name, nullptr, data, &size) != ERROR_SUCCESS) {
            return std::string("(missing)");
        }
        return std::string(data);
    };
    // These values are the ones written by the first start, not the second.
    EXPECT_EQ(text(Hive::LocalMachine, "SOFTWARE\\QnzWake", "FirstTime"), "0");
    EXPECT_EQ(text(Hive::LocalMachine, "SOFTWARE\\HZX7300UISta", "InstallCount"), "1");
    EXPECT_EQ(
        text(Hive::CurrentUser, "SOFTWARE\\HZX7300Sta\\" + qz::osinfo::UserName(), "BackCount"),
        "1");
}

TEST_F(StartupE2ETest, AfterTheFirstIsKilledANewStartRuns) {
    Run& first = Utility();
    ASSERT_TRUE(Eventually(Ready));
    // The pid is read before the kill. SIGKILL gives the utility no chance to release anything
    // itself, so the LockHeld check that follows shows the lock goes away with the dead process.
    const auto firstPid = first.process->processId();
    ::kill(static_cast<pid_t>(firstPid), SIGKILL);
    first.process->waitForFinished();
    EXPECT_FALSE(LockHeld());

    Run& next = Utility();
    ASSERT_TRUE(Eventually(Ready));
    EXPECT_TRUE(LockHeld());
    const wm::Hwnd app = wm::FindWindow("TApplication", kTitle);
    ASSERT_TRUE(app);
    // rfind with position 0 is a starts-with test: the application window's endpoint must begin
    // with "p-<pid>-" of the new process, not the killed one.
    EXPECT_EQ(app.endpoint.rfind("p-" + std::to_string(next.process->processId()) + "-", 0), 0u);
}

TEST_F(StartupE2ETest, HostTalksToTheUtility) {
    const QString host = QStringLiteral(QZWLAN_HOST_BIN);
    // Nobody to ask yet.
    QProcess ask;
    // With no utility running, ask waits its 100 ms, exits with 1 and prints "no answer".
    ask.start(host, {"ask", "status", "--timeout", "100"});
    ASSERT_TRUE(ask.waitForFinished());
    EXPECT_EQ(ask.exitCode(), 1);
    EXPECT_EQ(ask.readAllStandardOutput().toStdString(), "no answer\n");

    Run& utility = Utility();
    ASSERT_TRUE(Eventually(Ready));
    // Once the adapter is up the status question is answered.
    EXPECT_TRUE(Eventually([&] { return Ask("status") == "WLAN_Status_Checking"; }));

    // Each row pairs the host's arguments with the line the utility logs when it receives what the
    // host delivers.
    struct Row {
        QStringList args;
        std::string logged;
    } rows[] = {
        {{"post", "1981", "5", "6"}, "message 1981 wParam 5 lParam 6"},
        {{"event", "suspend"}, "message 536 wParam 4 lParam 0"},
        {{"event", "query-suspend"}, "message 536 wParam 0 lParam 0"},
        {{"event", "query-suspend-failed"}, "message 536 wParam 2 lParam 0"},
        {{"event", "resume"}, "message 536 wParam 7 lParam 0"},
        {{"event", "display"}, "message 126 wParam 32"},
        {{"event", "device"}, "message 537 wParam 7 lParam 0"},
        {{"event", "console-disconnect"}, "message 689 wParam 2 lParam 1"},
        {{"event", "console-connect"}, "message 689 wParam 1 lParam 1"},
        {{"event", "console-disconnect", "--session", "7"}, "message 689 wParam 2 lParam 7"},
    };
    // Every host run must exit with 0. The row's expected line is printed only to identify a
    // failing row.
    for (const Row& row : rows) {
        QProcess p;
        p.start(host, row.args);
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitCode(), 0) << row.logged;
    }
    ASSERT_TRUE(Settled(utility, 3));
    const std::string log = utility.Log();
    // The search starts at the first "message 1983" line, and each row is searched for after the
    // previous match, so the rows must appear in the order they were sent. A missing row leaves
    // `at` unchanged, so the later rows are still checked.
    std::size_t at = log.find("message 1983");
    EXPECT_NE(at, std::string::npos);
    for (const Row& row : rows) {
        const std::size_t next = log.find(row.logged, at);
        EXPECT_NE(next, std::string::npos) << row.logged << "\n" << log;
        at = next == std::string::npos ? at : next;
    }

    // An unknown event name and a --session option on the suspend event are both refused with exit
    // code 2, while the console events above accept --session.
    for (const QStringList& args :
         {QStringList{"event", "reboot"}, QStringList{"event", "suspend", "--session", "2"}}) {
        QProcess bad;
        bad.start(host, args);
        ASSERT_TRUE(bad.waitForFinished());
        EXPECT_EQ(bad.exitCode(), 2);
    }
}

TEST_F(StartupE2ETest, TheHostProductFollowsTheAdapter) {
    // An air file to edit while the program runs, and a fast clock.
    const std::string air = env_.dir + "/air.json";
    // Truncates and rewrites the whole file each time: one adapter whose present flag is the
    // argument, and one open network. The ASSERT inside the lambda returns only from the lambda.
    auto writeAir = [&](bool present) {
        QFile f(QString::fromStdString(air));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(
            std::string(R"({"adapters": [{"name": "QNZ Adapter", "guid": )") +
            R"("{3F9A6C12-7B4E-4D21-9A8C-2E5B7D1F0C43}", "mac": "00:1D:0F:A3:5C:72", "present": )" +
            (present ? "true" : "false") +
            R"(}], "networks": [{"ssid": "Open", "bssid": "00:14:6C:2A:91:0E", "channel": 1, "signal": 60}]})"));
    };
    writeAir(true);
    ::setenv("QZWLAN_AIR", air.c_str(), 1);
    ::setenv("QZWLAN_TIME_SCALE", "0.05", 1);
    // The two variables are set only around this start: the utility inherits them when it is
    // launched, and unsetting them afterwards keeps them from the host processes started later.
    Run& utility = Utility();
    ::unsetenv("QZWLAN_AIR");
    ::unsetenv("QZWLAN_TIME_SCALE");
    ASSERT_TRUE(Eventually(Ready));
    EXPECT_TRUE(Eventually([&] { return Ask("status") == "WLAN_Status_Checking"; }));
    EXPECT_EQ(Ask("compare"), "MarvokZPDLauncher_WLANCompare_No");

    // The radio requests reach the ACPI service.
    const QString host = QStringLiteral(QZWLAN_HOST_BIN);
    Run& acpi = Start(host, {"acpi"});
    ASSERT_TRUE(Eventually([] { return bool(wm::FindWindow(std::nullopt, "MarvokAcpiService")); }));
    std::string printed;
    // Runs the host with "post" and the given message text, and expects exit code 0.
    const auto post = [&](const char* msg) {
        QProcess p;
        p.start(host, {"post", msg});
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitCode(), 0);
    };
    // Reads what the service printed until it ends with `last` or `within`
    // milliseconds have gone.
    const auto acpiPrinted = [&](const std::string& last, qz::Millis within) {
        const qz::Millis deadline = qz::NowMs() + within;
        // do-while reads at least once even after the deadline has passed. Output collects in
        // `printed` across calls, so each later check sees everything printed so far.
        do {
            acpi.process->waitForReadyRead(10);
            printed += acpi.process->readAllStandardOutput().toStdString();
        } while (!printed.ends_with(last) && qz::NowMs() <= deadline);
        return printed.ends_with(last);
    };
    // The first request must show up as "1988" within 20 s.
    post("1980");
    EXPECT_TRUE(acpiPrinted("1988\n", 20000)) << printed;
    // The radio-off request posts to the service before its pumped wait, and a
    // request that arrives inside that wait is dropped, so the host asks again
    // until the service hears the radio go on (a slow answer may be heard twice).
    const qz::Millis deadline = qz::NowMs() + 20000;
    // Each round posts once and then waits up to 2 s for "1989\n". The outer 20 s deadline bounds
    // how many rounds are tried.
    do
        post("1981");
    while (!acpiPrinted("1989\n", 2000) && qz::NowMs() <= deadline);
    // "1988" must be followed by "1989", and searching from offset 1 must find no second "1988":
    // the first request was heard exactly once, while "1989" may repeat.
    EXPECT_TRUE(printed.starts_with("1988\n1989\n")) << printed;
    EXPECT_EQ(printed.find("1988", 1), std::string::npos) << printed;

    // The adapter leaves and comes back.
    writeAir(false);
    EXPECT_TRUE(Eventually([&] { return Ask("status") == "WLAN_Status_NoCard"; }));
    writeAir(true);
    EXPECT_TRUE(Eventually([&] { return Ask("status") == "WLAN_Status_Checking"; }))
        << utility.Log();
}

TEST_F(StartupE2ETest, HostPrintsWhatTheLauncherAndTheAcpiServiceReceive) {
    const QString host = QStringLiteral(QZWLAN_HOST_BIN);
    // Both listeners run as host children, so TearDown kills them if the test stops early.
    Run& launcher = Start(host, {"launcher"});
    Run& acpi = Start(host, {"acpi"});
    wm::Hwnd launcherWindow, acpiWindow;
    // Both windows are looked up in each poll, and the lambda stores them by reference for the
    // posts below.
    ASSERT_TRUE(Eventually([&] {
        launcherWindow = wm::FindWindow(kLauncherClass, std::nullopt);
        acpiWindow = wm::FindWindow(std::nullopt, "MarvokAcpiService");
        return launcherWindow && acpiWindow;
    }));
    // The registered message is posted to the launcher window, and the text the launcher prints
    // for it is that same string.
    const wm::Msg yes = wm::RegisterWindowMessage("MarvokZPDLauncher_WLANCompare_YES");
    ASSERT_TRUE(wm::PostMessage(launcherWindow, yes));
    ASSERT_TRUE(wm::PostMessage(launcherWindow, wm::RegisterWindowMessage("WLAN_Status_RFOFF")));
    ASSERT_TRUE(wm::PostMessage(acpiWindow, 1988));
    ASSERT_TRUE(wm::PostMessage(acpiWindow, 1989));
    // A send is answered after the posts before it were printed.
    wm::SendMessage(launcherWindow, wm::WM_NULL);
    wm::SendMessage(acpiWindow, wm::WM_NULL);
    // Both are asked to end, must exit with 0, and their whole output is compared: the posted
    // messages in order, then a final "0" line.
    launcher.process->terminate();
    acpi.process->terminate();
    EXPECT_EQ(Finish(launcher), 0);
    EXPECT_EQ(Finish(acpi), 0);
    EXPECT_EQ(launcher.process->readAllStandardOutput().toStdString(),
              "MarvokZPDLauncher_WLANCompare_YES\nWLAN_Status_RFOFF\n0\n");
    EXPECT_EQ(acpi.process->readAllStandardOutput().toStdString(), "1988\n1989\n0\n");
    // A listener that ended is gone from the runtime folder.
    EXPECT_FALSE(wm::FindWindow(kLauncherClass, std::nullopt));
}

}  // namespace

namespace {

// A runtime folder other users can write is refused: the program says which
// folder and what to do, and its exit tells the caller it did not run.
TEST_F(StartupE2ETest, UnsafeRuntimeFolderEndsWithItsNameAndAFailure) {
    // The folder is created under the private runtime directory. chmod follows mkdir because
    // mkdir's mode is reduced by the umask, while chmod sets 0777 exactly.
    const std::string folder = env_.runtime + "/qzwlan";
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0777);
    // The variable is set only around this start, so the utility writes its message box texts to
    // this file.
    const std::string boxes = env_.dir + "/boxes";
    ::setenv("QZWLAN_MSGBOX_LOG", boxes.c_str(), 1);
    Run& run = Utility();
    // Finish returns -1 if the utility is still running after 20 s, which also satisfies the
    // nonzero check below.
    const int status = Finish(run);
    ::unsetenv("QZWLAN_MSGBOX_LOG");
    ::chmod(folder.c_str(), 0700);
    EXPECT_NE(status, 0);
    QFile f(QString::fromStdString(boxes));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string text = f.readAll().toStdString();
    // The box text must name the refused folder and tell the user the chmod command to run.
    EXPECT_NE(text.find(folder), std::string::npos) << text;
    EXPECT_NE(text.find("chmod 700"), std::string::npos) << text;
}

}  // namespace
