/*
 * Tests message boxes three ways: a ScriptedAnswers object that records each Show call and answers
 * from its queue, a real Qt box found on the event loop, and the QZWLAN_MSGBOX_LOG variable, which
 * makes Show write a line to a file instead of showing anything. With no scripted answer left, or
 * in log mode, Show returns the default button's answer, and log failures go to stderr.
 */
#include "platform/msgbox/msgbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"

namespace {

using namespace qz::msgbox;

TEST(MsgBoxTest, ScriptRecordsEachBoxAndAnswersInOrder) {
    // While script is alive, each Show is recorded and answered from the queue in order.
    ScriptedAnswers script;
    script.Answer(IDNO);
    script.Answer(IDCANCEL);
    EXPECT_EQ(Show("Delete it?", "Profile", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(Show("Again?", "Profile", MB_YESNOCANCEL), IDCANCEL);
    // The script has run out: the default button answers.
    EXPECT_EQ(Show("No Item be selected!!", "Error", MB_OK | MB_ICONSTOP), IDOK);
    const auto calls = script.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "Delete it?");
    EXPECT_EQ(calls[0].caption, "Profile");
    // The flag word comes back split into its button set and its icon.
    EXPECT_EQ(calls[0].buttons, static_cast<unsigned>(MB_YESNO));
    EXPECT_EQ(calls[0].icon, static_cast<unsigned>(MB_ICONQUESTION));
    EXPECT_EQ(calls[2].icon, static_cast<unsigned>(MB_ICONSTOP));
    EXPECT_EQ(calls[2].text, "No Item be selected!!");
}

// A box names networks and files as they are: a name that looks like HTML
// is not drawn as HTML.
TEST(MsgBoxTest, BoxShowsItsTextAsPlainText) {
    // A real box needs a QApplication and the log variable unset.
    qz::test::EnsureApplication<QApplication>();
    ::unsetenv("QZWLAN_MSGBOX_LOG");
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    // Show blocks in the box's modal loop, so this zero-delay timer fires while the box is up; it
    // records the box's format and text and accepts the box, which answers IDOK.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                format = box->textFormat();
                text = box->text();
                box->accept();
            }
        }
    });
    EXPECT_EQ(Show("<h1>BIG</h1>&amp;", "Error", MB_OK | MB_ICONSTOP), IDOK);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(text.toStdString(), "<h1>BIG</h1>&amp;");
}

TEST(MsgBoxTest, DefaultAnswerIsTheDefaultButton) {
    struct Row {
        unsigned flags;
        int answer;
    } rows[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
        {MB_RETRYCANCEL, IDRETRY},
        {0x0E, IDOK},  // unknown button set: OK only
    };
    // MB_DEFBUTTONn picks the nth button of the set, and a number past the set's last button falls
    // back to the first.
    for (const Row& row : rows)
        EXPECT_EQ(DefaultAnswer(row.flags), row.answer) << row.flags;
}

TEST(MsgBoxTest, EndToEndRunsLogBoxesInsteadOfShowingThem) {
    qz::test::PrivateEnvironment env;
    const std::string log = env.dir + "/boxes.log";
    ::setenv("QZWLAN_MSGBOX_LOG", log.c_str(), 1);
    EXPECT_EQ(Show("Profile full !!", "Profile", MB_OKCANCEL | MB_ICONSTOP | MB_DEFBUTTON2),
              IDCANCEL);
    ::unsetenv("QZWLAN_MSGBOX_LOG");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The line is the caption, a tab, the text, a tab, the flag word in hex and a newline;
    // IDCANCEL comes from MB_DEFBUTTON2 without any box being shown.
    EXPECT_EQ(text.str(), "Profile\tProfile full !!\t0x111\n");
}

// A log that cannot be opened, or not written, gives the box to stderr.
TEST(MsgBoxTest, BoxGoesToStderrWhenTheLogCannotBeWritten) {
    qz::test::PrivateEnvironment env;
    // A directory cannot be opened as a file, and /dev/full opens but fails every write; both must
    // print an error naming the path and then the log line.
    for (const std::string& log : {env.dir, std::string("/dev/full")}) {
        SCOPED_TRACE(log);
        ::setenv("QZWLAN_MSGBOX_LOG", log.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Show("Profile full !!", "Profile", MB_OKCANCEL), IDOK);
        const std::string err = testing::internal::GetCapturedStderr();
        ::unsetenv("QZWLAN_MSGBOX_LOG");
        EXPECT_NE(err.find("cannot write the message box log " + log), std::string::npos) << err;
        EXPECT_NE(err.find("Profile\tProfile full !!\t0x1\n"), std::string::npos) << err;
    }
}

// The log is never written through a symbolic link left in its place, and
// a new one is private whatever the umask.
TEST(MsgBoxTest, LogIsPrivateAndNeverFollowsALink) {
    qz::test::PrivateEnvironment env;
    const std::string log = env.dir + "/boxes.log";
    const std::string target = env.dir + "/elsewhere";
    std::ofstream(target) << "kept\n";
    // The link standing in the log's place must be refused and its target left as it was.
    ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    ::setenv("QZWLAN_MSGBOX_LOG", log.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Show("Profile full !!", "Profile", MB_OK), IDOK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the message box log " + log), std::string::npos) << err;
    std::stringstream kept;
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "kept\n");

    ASSERT_EQ(::unlink(log.c_str()), 0);
    // Under umask 0 a file created with loose permissions would keep them, so 0600 shows that the
    // mode is set explicitly.
    const mode_t saved = ::umask(0);
    Show("Profile full !!", "Profile", MB_OK);
    ::umask(saved);
    ::unsetenv("QZWLAN_MSGBOX_LOG");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
