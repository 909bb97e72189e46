/*
 * Tests the window-message layer across threads and processes: registered message numbers,
 * procedure chaining, posting and sending, broadcasts, runtime folder checks and the instance
 * lock. Cross-process cases start the peer program with QProcess in register, receive or post mode
 * and read back the lines it prints. While waiting, the test process pumps with WaitPumping so
 * that messages aimed at its own windows are handled. One private environment serves the whole
 * suite, and ResetForTest drops the layer's cached state so that a changed folder or variable is
 * examined again.
 */
#include "platform/winmsg/winmsg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/safefolder/safefolder.h"
#include "tests/support/other_user.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"

namespace {

namespace wm = qz::wm;

class WinMsgTest : public ::testing::Test {
protected:
    // The private environment is made before the reset, so the runtime folder resolves inside it.
    // The application object is ensured once for the pumping waits and QProcess.
    static void SetUpTestSuite() {
        env_ = new qz::test::PrivateEnvironment;
        wm::ResetForTest();
        qz::test::EnsureApplication();
    }
    static void TearDownTestSuite() {
        // State is reset before the environment is deleted, so nothing cached points into a folder
        // about to go.
        wm::ResetForTest();
        delete env_;
        env_ = nullptr;
    }

    // Pumps (as the program's waits do) until `done` or a generous deadline.
    template <class F>
    static bool PumpUntil(F done) {
        // The 15-second bound turns a hung peer into a false result instead of a stuck test.
        const qz::Millis deadline = qz::NowMs() + 15000;
        while (!done()) {
            if (qz::NowMs() > deadline)
                return false;
            qz::WaitPumping(2);
        }
        return true;
    }

    static std::unique_ptr<QProcess> Peer(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(WINMSG_PEER), args);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    // Our pumping may have seen the end already, which waitForFinished
    // reports as false.
    static bool Finish(QProcess& p) {
        return p.state() == QProcess::NotRunning || p.waitForFinished(15000);
    }

    static std::vector<std::string> Lines(QProcess& p) {
        std::vector<std::string> out;
        // Empty pieces are dropped, including the one after the final newline: "1\n2\n" gives
        // {"1", "2"}.
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                out.push_back(line.toStdString());
        }
        return out;
    }

    static qz::test::PrivateEnvironment* env_;
};

qz::test::PrivateEnvironment* WinMsgTest::env_ = nullptr;

// The peer registers "taskbarcreated" in lower case and must get the same number as
// "TaskbarCreated" here, so lookup ignores case across processes.
TEST_F(WinMsgTest, RegisteredNumbersAgreeAcrossProcesses) {
    const wm::Msg taskbar = wm::RegisterWindowMessage("TaskbarCreated");
    const wm::Msg rfoff = wm::RegisterWindowMessage("WLAN_Status_RFOFF");
    ASSERT_GE(taskbar, wm::kFirstRegisteredMessage);
    ASSERT_LE(taskbar, wm::kLastRegisteredMessage);
    EXPECT_NE(taskbar, rfoff);
    EXPECT_EQ(wm::RegisterWindowMessage("TASKBARCREATED"), taskbar);

    auto peer = Peer({"register", "taskbarcreated", "WLAN_Status_RFOFF", "WLAN_Status_Checking"});
    ASSERT_TRUE(Finish(*peer));
    const auto numbers = Lines(*peer);
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0], std::to_string(taskbar));
    EXPECT_EQ(numbers[1], std::to_string(rfoff));
    const wm::Msg checking = static_cast<wm::Msg>(std::stoul(numbers[2]));
    EXPECT_NE(checking, taskbar);
    EXPECT_NE(checking, rfoff);
    // Names registered elsewhere are known here by their first spelling.
    EXPECT_EQ(wm::RegisteredMessageName(checking), "WLAN_Status_Checking");
    EXPECT_EQ(wm::RegisteredMessageName(taskbar), "TaskbarCreated");
    // 1983 was never registered, and kLastRegisteredMessage is in range but unused here, so
    // neither has a name.
    EXPECT_EQ(wm::RegisteredMessageName(1983), std::nullopt);
    EXPECT_EQ(wm::RegisteredMessageName(wm::kLastRegisteredMessage), std::nullopt);

    // An empty name, one with a newline, and one with an embedded NUL each give 0, the failure
    // value, as does a 256-character name.
    for (std::string_view bad :
         {std::string_view(""), std::string_view("a\nb"), std::string_view("a\0b", 3)}) {
        EXPECT_EQ(wm::RegisterWindowMessage(bad), 0u);
    }
    EXPECT_EQ(wm::RegisterWindowMessage(std::string(256, 'x')), 0u);
}

// SetProc replaces the procedure, and Proc returns the current one so the new one can call it. A
// send therefore yields 5 + 1 = 6. Destroying the window passes WM_DESTROY through the chain to
// the first procedure.
TEST_F(WinMsgTest, ProceduresChainAndHearTheirWindowsEnd) {
    std::vector<wm::Msg> first;
    auto window = std::make_unique<wm::MessageWindow>("Chained", "",
                                                      [&first](wm::Msg m, wm::WParam, wm::LParam) {
                                                          first.push_back(m);
                                                          return wm::LResult{5};
                                                      });
    const wm::WindowProc previous = window->Proc();
    window->SetProc(
        [previous](wm::Msg m, wm::WParam w, wm::LParam l) { return previous(m, w, l) + 1; });
    EXPECT_EQ(wm::SendMessage(window->Handle(), 1979), 6);
    window.reset();
    EXPECT_EQ(first, (std::vector<wm::Msg>{1979, wm::WM_DESTROY}));
}

TEST_F(WinMsgTest, PostToAMissingWindowIsSilent) {
    // A null title means any title. Neither a default Hwnd nor an endpoint with no socket behind
    // it can be reached.
    EXPECT_FALSE(wm::FindWindow("NoSuchClass", std::nullopt));
    EXPECT_FALSE(wm::PostMessage(wm::Hwnd{}, 1979));
    EXPECT_FALSE(wm::PostMessage(wm::Hwnd{"p-1-0000000000000000.sock", 1}, 1979));
    EXPECT_FALSE(wm::SendMessage(wm::Hwnd{"p-1-0000000000000000.sock", 1}, 1979));
    // An endpoint names a file in the runtime folder, never a path.
    EXPECT_FALSE(wm::IsWindow(wm::Hwnd{"../qzwlan/p-1-0000000000000000.sock", 1}));

    // A window whose process was killed is stale: not found, and its listing goes.
    auto peer = Peer({"receive", "Victim", "", "1"});
    // The peer's window is listed asynchronously, so this pumps until it appears. The lookup below
    // uses a lower-case class, matched regardless of case.
    ASSERT_TRUE(PumpUntil([] { return bool(wm::FindWindow("Victim", "")); }));
    const wm::Hwnd victim = wm::FindWindow("victim", std::nullopt);
    peer->kill();
    peer->waitForFinished();
    EXPECT_FALSE(wm::PostMessage(victim, 1979));
    EXPECT_FALSE(wm::IsWindow(victim));
    EXPECT_FALSE(wm::FindWindow("Victim", std::nullopt));
    // This broadcast runs into the stale listing. The loop checks that no file in the runtime
    // folder still carries the endpoint's ten characters from index 2 onward; for
    // "p-1-0000000000000000.sock" that would be "1-00000000".
    wm::BroadcastMessage(wm::WM_DEVICECHANGE, wm::DBT_DEVNODES_CHANGED);
    for (const auto& e : std::filesystem::directory_iterator(wm::RuntimeFolder())) {
        EXPECT_EQ(e.path().filename().string().find(victim.endpoint.substr(2, 10)),
                  std::string::npos)
            << e.path();
    }
}

// A runtime folder others can write is refused, and the caller can say why;
// one only others can read is made private.
TEST_F(WinMsgTest, RuntimeFolderOthersCanWriteIsRefusedAndNamed) {
    // Each case resets the cached state after chmod so that RuntimeFolder checks the folder again.
    // 0700 and 0750 are used, and 0750 is narrowed to owner-only. Group-write 0770 and other-write
    // 0702 are refused.
    const std::string folder = env_->runtime + "/qzwlan";
    const struct {
        mode_t mode;
        bool refused;
    } cases[] = {{0700, false}, {0750, false}, {0770, true}, {0702, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        wm::ResetForTest();
        if (!c.refused) {
            EXPECT_EQ(wm::RuntimeFolder(), folder);
            EXPECT_EQ(wm::RuntimeFolderError(), "");
            EXPECT_EQ(std::filesystem::status(folder).permissions(),
                      std::filesystem::perms::owner_all);
            continue;
        }
        EXPECT_EQ(wm::RuntimeFolder(), "");
        const std::string why = wm::RuntimeFolderError();
        EXPECT_NE(why.find("the runtime folder " + folder + " can be written by other users"),
                  std::string::npos)
            << why;
        EXPECT_NE(why.find("chmod 700 " + folder), std::string::npos) << why;
        // With the folder refused, registering a message also fails and returns 0.
        EXPECT_EQ(wm::RegisterWindowMessage("Refused"), 0u);
    }
    // Restoring 0700 leaves a usable folder for the tests that follow.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    wm::ResetForTest();
    EXPECT_EQ(wm::RuntimeFolder(), folder);
}

// A runtime folder that other users could change, itself or through a
// folder on the way to it from the root, is refused with the folder at
// fault, its owner and mode, and what to do; so is one this user cannot
// write. A sticky folder on the way, as /tmp, is fine.
TEST_F(WinMsgTest, UnsafeOrUnwritableRuntimeFoldersSayWhichAndWhatToDo) {
    const std::string d = env_->dir + "/t";
    const std::string me = qz::safefolder::UserName(::geteuid());
    const qz::test::User bound = qz::test::ModeBoundUser();
    std::string noOther;
    const auto other = qz::test::OtherUser(&noOther);
    // Mode 0711 lets another user pass through the environment folder without listing it.
    ASSERT_EQ(::chmod(env_->dir.c_str(), 0711), 0);  // another user reaches its rows' folders
    const struct {
        const char* name;
        bool needsOtherUser;
        bool modeBound;                     // runs as a user that mode bits bind
        std::function<std::string()> make;  // the tree under d; gives $XDG_RUNTIME_DIR
        std::vector<std::string> said;      // empty: the folder is used
    } rows[] = {
        {"a parent reached through a link belongs to another user",
         true,
         false,
         [&] {
             ::mkdir((d + "/theirs").c_str(), 0755);
             ::mkdir((d + "/theirs/run").c_str(), 0700);
             ::lchown((d + "/theirs").c_str(), other->uid, other->gid);
             ::symlink((d + "/theirs/run").c_str(), (d + "/link").c_str());
             return d + "/link";
         },
         {"the runtime folder " + d + "/link/qzwlan is not safe: " + d +
              "/theirs belongs to nobody (mode 0755)",
          "set XDG_RUNTIME_DIR to a private folder"}},
        {"a parent others can write",
         false,
         false,
         [&] {
             ::mkdir((d + "/open").c_str(), 0700);
             ::chmod((d + "/open").c_str(), 0777);
             return d + "/open";
         },
         {"the runtime folder " + d + "/open/qzwlan is not safe: " + d +
              "/open can be written by other users (owner " + me + ", mode 0777)",
          "make it private with \"chmod go-w " + d + "/open\""}},
        {"a sticky parent, as /tmp",
         false,
         false,
         [&] {
             ::mkdir((d + "/shared").c_str(), 0700);
             ::chmod((d + "/shared").c_str(), 01777);
             return d + "/shared";
         },
         {}},
        {"the folder is a symbolic link",
         false,
         false,
         [&] {
             ::mkdir((d + "/run").c_str(), 0700);
             ::mkdir((d + "/elsewhere").c_str(), 0700);
             ::symlink((d + "/elsewhere").c_str(), (d + "/run/qzwlan").c_str());
             return d + "/run";
         },
         {"the runtime folder " + d + "/run/qzwlan is a symbolic link (to " + d + "/elsewhere)",
          "remove it with \"rm " + d + "/run/qzwlan\""}},
        {"the folder is not writable",
         false,
         true,
         [&] {
             ::mkdir((d + "/run").c_str(), 0700);
             ::mkdir((d + "/run/qzwlan").c_str(), 0500);
             return d + "/run";
         },
         {"the runtime folder " + d + "/run/qzwlan cannot be written by this user (owner " +
              qz::safefolder::UserName(bound.uid) + ", mode 0500)",
          "make it writable with \"chmod 700 " + d + "/run/qzwlan\""}},
    };
    // The probe resets state and returns the folder and its error joined by a newline, so it can
    // run as another user via RunAs and be split below.
    const auto probe = [] {
        wm::ResetForTest();
        return wm::RuntimeFolder() + "\n" + wm::RuntimeFolderError();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsOtherUser && !other) {
            std::printf("skipped \"%s\": %s\n", row.name, noOther.c_str());
            continue;
        }
        // Rows reuse names such as "run", so the tree is rebuilt from scratch for each one.
        std::filesystem::remove_all(d);
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
        const std::string run = row.make();
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        std::string answer;
        if (row.modeBound) {
            // A user that mode bits do not bind could write a 0500 folder, so this row runs as one
            // that they bind, after it is given the tree.
            qz::test::GiveTo(d, bound);
            answer = qz::test::RunAs(bound, probe);
        } else {
            answer = probe();
        }
        const std::string folder = answer.substr(0, answer.find('\n'));
        const std::string why = answer.substr(answer.find('\n') + 1);
        // An empty said list means the folder must be accepted with no error. Otherwise the folder
        // is "" and every listed part must appear in the message.
        if (row.said.empty()) {
            EXPECT_EQ(folder, run + "/qzwlan");
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_EQ(folder, "");
        for (const std::string& part : row.said)
            EXPECT_NE(why.find(part), std::string::npos) << why;
    }
    ::setenv("XDG_RUNTIME_DIR", env_->runtime.c_str(), 1);
    wm::ResetForTest();
    EXPECT_EQ(wm::RuntimeFolder(), env_->runtime + "/qzwlan");
}

// Each start clears what killed instances left behind: their sockets and
// listings no longer pile up until some broadcast finds them.
TEST_F(WinMsgTest, StaleSocketsOfAKilledInstanceAreGoneAfterTheNextStart) {
    const std::string folder = wm::RuntimeFolder();
    ASSERT_NE(folder, "");
    // A name matches a pid when "-pid-" starts at its second character: pid 4242 matches
    // "p-4242-…". A receiving peer owns two files, its socket and its window's listing.
    const auto filesOf = [&](qint64 pid) {
        std::vector<std::string> names;
        const std::string mark = "-" + std::to_string(pid) + "-";
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // A listing being written is not there yet: it appears by rename.
            if (name.compare(1, mark.size(), mark) == 0 && !name.ends_with(".tmp"))
                names.push_back(name);
        }
        return names;
    };
    std::vector<qint64> killed;
    for (int i = 0; i < 3; ++i) {
        // Each victim is killed only after both of its files exist, so what is left behind is
        // known to be exactly two files.
        auto victim = Peer({"receive", "Victim", "", "1"});
        const qint64 pid = victim->processId();
        ASSERT_TRUE(PumpUntil([&] { return filesOf(pid).size() == 2; }));
        victim->kill();
        victim->waitForFinished();
        EXPECT_EQ(filesOf(pid).size(), 2u) << "its socket and its window's listing stay behind";
        killed.push_back(pid);
    }
    // Only starting a new instance clears the three victims' files, with no broadcast in between.
    auto next = Peer({"receive", "Next", "", "1"});
    ASSERT_TRUE(PumpUntil([&] { return filesOf(next->processId()).size() == 2; }));
    for (qint64 pid : killed)
        EXPECT_EQ(filesOf(pid), std::vector<std::string>{}) << pid;
    // The peer was started to expect one message, so this single post lets it exit with code 0.
    ASSERT_TRUE(wm::PostMessage(wm::FindWindow("Next", std::nullopt), 1979));
    ASSERT_TRUE(Finish(*next));
    EXPECT_EQ(next->exitCode(), 0);
}

TEST_F(WinMsgTest, PostsArriveInOrderAndSendAnswersAcrossProcesses) {
    constexpr int kCount = 300;
    // The peer expects kCount + 1 messages: 300 posts and one send.
    auto peer = Peer({"receive", "Receiver", "Order", QString::number(kCount + 1)});
    wm::Hwnd target;
    ASSERT_TRUE(PumpUntil([&] { return bool(target = wm::FindWindow("Receiver", "order")); }));
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(wm::PostMessage(target, 1983, i, -i));
    // A send queues behind the posts and answers with the procedure's result.
    EXPECT_EQ(wm::SendMessage(target, 1000, 7, 0), 1007);
    ASSERT_TRUE(Finish(*peer));
    EXPECT_EQ(peer->exitCode(), 0);
    const auto lines = Lines(*peer);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCount + 1));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(lines[i], "1983 " + std::to_string(i) + " " + std::to_string(-i));
    }
    EXPECT_EQ(lines.back(), "1000 7 0");
}

// The peer posts 0x500 three times with wParam 0, 1 and 2. The handler for 0 pumps until another
// message arrives, so the second one must be dispatched inside the first.
TEST_F(WinMsgTest, MessagesArriveWhileTheReceiverWaitsInWaitPumpingMessages) {
    std::vector<wm::WParam> seen;
    bool secondArrivedInsideFirst = false;
    wm::MessageWindow window("Waiter", "Nested", [&](wm::Msg, wm::WParam w, wm::LParam) {
        seen.push_back(w);
        if (w == 0) {
            // The first handler waits; the second message is dispatched inside.
            const qz::Millis deadline = qz::NowMs() + 15000;
            while (seen.size() < 2 && qz::NowMs() < deadline)
                qz::WaitPumping(2);
            secondArrivedInsideFirst = seen.size() >= 2;
        }
        return wm::LResult{0};
    });
    auto peer = Peer({"post", "Waiter", "Nested", "0x500", "3"});
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
    EXPECT_TRUE(secondArrivedInsideFirst);
    EXPECT_EQ(seen, (std::vector<wm::WParam>{0, 1, 2}));
    ASSERT_TRUE(Finish(*peer));
    EXPECT_EQ(peer->exitCode(), 0);
}

TEST_F(WinMsgTest, SendGivesUpWhenTheReceiverDoesNotAnswer) {
    auto peer = Peer({"receive", "Sleeper", "", "1"});
    wm::Hwnd target;
    ASSERT_TRUE(PumpUntil([&] { return bool(target = wm::FindWindow("Sleeper", std::nullopt)); }));
    ::kill(static_cast<pid_t>(peer->processId()), SIGSTOP);
    EXPECT_EQ(wm::SendMessage(target, 1, 2, 3, 50), std::nullopt);
    ::kill(static_cast<pid_t>(peer->processId()), SIGCONT);
    // The message that timed out is still delivered, once.
    ASSERT_TRUE(Finish(*peer));
    EXPECT_EQ(Lines(*peer), (std::vector<std::string>{"1 2 3"}));
}

TEST_F(WinMsgTest, WindowsOfOneProcess) {
    struct Got {
        wm::Msg msg;
        wm::WParam w;
        std::thread::id thread;
    };
    std::vector<Got> main, hidden;
    wm::MessageWindow mainWindow("TMain", "Title", [&](wm::Msg m, wm::WParam w, wm::LParam) {
        main.push_back({m, w, std::this_thread::get_id()});
        return wm::LResult(42);
    });
    mainWindow.SetSessionNotification(true);
    wm::MessageWindow hiddenWindow("Hidden", "", [&](wm::Msg m, wm::WParam w, wm::LParam) {
        hidden.push_back({m, w, std::this_thread::get_id()});
        return wm::LResult{0};
    });

    // Class and title are matched regardless of case. A null class with title "" finds the hidden
    // window, the only one titled "".
    EXPECT_EQ(wm::FindWindow("tmain", "TITLE"), mainWindow.Handle());
    EXPECT_EQ(wm::FindWindow(std::nullopt, ""), hiddenWindow.Handle());
    // After the title is cleared, only a null title (any title) still finds the main window.
    mainWindow.SetTitle("");
    EXPECT_FALSE(wm::FindWindow("TMain", "Title"));
    EXPECT_EQ(wm::FindWindow("TMain", std::nullopt), mainWindow.Handle());

    // From the GUI thread a send runs the procedure at once.
    EXPECT_EQ(wm::SendMessage(mainWindow.Handle(), 5), 42);
    ASSERT_EQ(main.size(), 1u);

    // Posts from a worker thread, and a send, are handled on the GUI thread.
    std::optional<wm::LResult> sent;
    // The worker's send blocks until the GUI thread pumps, so PumpUntil must run before join. Both
    // messages are recorded with the test thread's id.
    std::thread worker([&] {
        wm::PostMessage(mainWindow.Handle(), 6, 1);
        sent = wm::SendMessage(mainWindow.Handle(), 7, 2);
    });
    ASSERT_TRUE(PumpUntil([&] { return main.size() == 3; }));
    worker.join();
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(main[1].msg, 6u);
    EXPECT_EQ(main[2].msg, 7u);
    EXPECT_EQ(main[1].thread, std::this_thread::get_id());

    // A broadcast reaches every window; a session change only those that asked.
    main.clear();
    // Process scope reaches both windows. The User-scope session change reaches only the main
    // window, which asked for session notification, so main gets two messages and hidden gets one.
    wm::BroadcastMessage(wm::WM_POWERBROADCAST, wm::PBT_APMSUSPEND, 0, wm::BroadcastScope::Process);
    wm::BroadcastMessage(wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_DISCONNECT, 1,
                         wm::BroadcastScope::User);
    ASSERT_TRUE(PumpUntil([&] { return main.size() == 2; }));
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].msg, wm::WM_POWERBROADCAST);
    EXPECT_EQ(main[1].msg, wm::WM_WTSSESSION_CHANGE);
    EXPECT_EQ(main[1].w, wm::WTS_CONSOLE_DISCONNECT);

    // A window that is gone gets nothing.
    const wm::Hwnd gone = hiddenWindow.Handle();
    {
        // A window made without a procedure exists while in scope. Once its scope ends, it can no
        // longer be found.
        wm::MessageWindow temporary("Temp", "");
        EXPECT_TRUE(wm::IsWindow(temporary.Handle()));
    }
    EXPECT_TRUE(wm::IsWindow(gone));
    EXPECT_FALSE(wm::FindWindow("Temp", std::nullopt));
}

TEST_F(WinMsgTest, InstanceLockIsExclusiveUntilReleased) {
    // Each title has its own lock: a second take of the same title fails, another title succeeds,
    // and reset releases the first. The lock taken at 611 is a temporary and is released at once.
    auto first = wm::InstanceLock::TryTake("QzWlan Test Title");
    ASSERT_TRUE(first);
    EXPECT_FALSE(wm::InstanceLock::TryTake("QzWlan Test Title"));
    EXPECT_TRUE(wm::InstanceLock::TryTake("Another/Title"));
    first.reset();
    EXPECT_TRUE(wm::InstanceLock::TryTake("QzWlan Test Title"));
}

}  // namespace
