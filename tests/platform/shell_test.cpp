/*
 * Tests the tray-notification layer from record to backend. ToCall turns either the extended or
 * the basic notify-icon record into a NotifyCall value, and resolves the icon handle to its
 * picture. Icon handles live only as long as their picture. NotifyIcon passes each call to the
 * backend that is set: a recording backend answers from results queued per message, and with no
 * backend every call is refused. The shell version comes from QZWLAN_SHELLVERSION unless a test
 * sets it, and the Qt backend maps activations to mouse message codes, balloon flags to Qt icons
 * and pictures to reused icons.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#include "platform/framework/imagelist.h"
#include "platform/shell/notifyicon.h"
#include "platform/shell/qtnotifybackend.h"
#include "tests/support/qt_app.h"

namespace {

using namespace qz::shell;

// Every text field is filled to its last byte with no terminator, so the conversion must stop at
// each field's size: 128, 256 and 64 characters. The same check covers both record sizes, 488 for
// the extended record and 88 for the basic one.
TEST(ShellTest, CallCopiesFieldsAndReadsTextsOnlyWithinTheirFields) {
    qz::Icon icon;
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(qRgb(1, 2, 3));
    icon.SetImage(img);

    NotifyIconData ext{};
    ext.cbSize = kNotifyIconDataSize;
    ext.hWnd = qz::wm::Hwnd{"endpoint", 7};
    ext.uID = 9;
    ext.uFlags = NIF_INFO | NIF_TIP;
    ext.hIcon = icon.Handle();
    // With no NUL anywhere, a reader that scanned for a terminator would run on into the next
    // field; the exact lengths expected below rule that out.
    std::memset(ext.szTip, 'a', sizeof ext.szTip);  // no terminator anywhere
    std::memset(ext.szInfo, 'b', sizeof ext.szInfo);
    std::memset(ext.szInfoTitle, 'c', sizeof ext.szInfoTitle);
    ext.uTimeout = 5000;
    ext.dwInfoFlags = NIIF_ERROR;
    NotifyCall call = ToCall(NIM_MODIFY, ext);
    EXPECT_EQ(call.message, NIM_MODIFY);
    // cbSize is copied as given, so this also fixes kNotifyIconDataSize at 488 bytes.
    EXPECT_EQ(call.cbSize, 488u);
    EXPECT_EQ(call.hWnd, (qz::wm::Hwnd{"endpoint", 7}));
    EXPECT_EQ(call.uID, 9u);
    // The extended record gives extended = true; the basic record below gives false.
    EXPECT_TRUE(call.extended);
    EXPECT_EQ(call.szTip, std::string(128, 'a'));
    EXPECT_EQ(call.szInfo, std::string(256, 'b'));
    EXPECT_EQ(call.szInfoTitle, std::string(64, 'c'));
    EXPECT_EQ(call.uTimeout, 5000u);
    EXPECT_EQ(call.dwInfoFlags, NIIF_ERROR);
    // The handle is looked up when the call is made, so the call carries the picture's pixels and
    // not just the handle number.
    EXPECT_EQ(call.icon.pixel(0, 0), qRgb(1, 2, 3));

    NotifyIconDataBasic basic{};
    basic.cbSize = kNotifyIconDataBasicSize;
    // Four bytes are copied so the terminator comes along; the rest of szTip stays zero from the
    // value-initialization above.
    std::memcpy(basic.szTip, "tip", 4);
    call = ToCall(NIM_ADD, basic);
    EXPECT_FALSE(call.extended);
    EXPECT_EQ(call.cbSize, 88u);
    EXPECT_EQ(call.szTip, "tip");
    // hIcon is still zero from value-initialization, so there is no picture to resolve.
    EXPECT_TRUE(call.icon.isNull());
}

TEST(ShellTest, IconHandlesFollowThePicture) {
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    qz::Icon a;
    // An icon with no picture has handle 0.
    EXPECT_EQ(a.Handle(), 0u);
    a.SetImage(img);
    const qz::IconHandle first = a.Handle();
    EXPECT_NE(first, 0u);
    qz::Icon b;
    b.Assign(a);
    // Assign gives b a handle of its own rather than sharing a's.
    EXPECT_NE(b.Handle(), first);
    a.Clear();
    // After Clear, a's old handle resolves to a null image, while b's copy still shows the red
    // pixels.
    EXPECT_TRUE(qz::IconImage(first).isNull()) << "a handle dies with its picture";
    EXPECT_EQ(qz::IconImage(b.Handle()).pixel(0, 0), QColor(Qt::red).rgb());
}

// Results are taken per message in the order queued; a message with nothing queued answers true.
// The first MODIFY therefore succeeds, ADD gives false then true, and the third ADD finds its
// queue empty and succeeds. Every call is recorded, five in all.
TEST(ShellTest, RecordingBackendAnswersQueuedResultsInOrder) {
    ScopedRecordingBackend rec;
    rec->QueueResult(NIM_ADD, false);
    rec->QueueResult(NIM_ADD, true);
    rec->QueueResult(NIM_DELETE, false);
    NotifyIconDataBasic d{};
    EXPECT_TRUE(NotifyIcon(NIM_MODIFY, d));
    EXPECT_FALSE(NotifyIcon(NIM_ADD, d));
    EXPECT_TRUE(NotifyIcon(NIM_ADD, d));
    EXPECT_TRUE(NotifyIcon(NIM_ADD, d));
    EXPECT_FALSE(NotifyIcon(NIM_DELETE, d));
    EXPECT_EQ(rec->calls.size(), 5u);
}

TEST(ShellTest, WithoutADisplayTheShellRefusesIcons) {
    // With no backend set, every NotifyIcon call is refused.
    SetNotifyBackend(nullptr);
    NotifyIconDataBasic d{};
    EXPECT_FALSE(NotifyIcon(NIM_ADD, d));
}

// Unset gives 6, "missing" gives no version, "4" and "5" give those numbers, and unreadable text
// such as "junk" falls back to 6. ResetShellVersion is called before each read so that each case's
// environment value is the one reported.
TEST(ShellTest, ShellVersionComesFromTheEnvironmentOrATest) {
    struct Case {
        const char* env;
        std::optional<std::uint32_t> version;
    } cases[] = {{nullptr, 6}, {"missing", std::nullopt}, {"4", 4}, {"5", 5}, {"junk", 6}};
    for (const Case& c : cases) {
        if (c.env != nullptr) {
            setenv("QZWLAN_SHELLVERSION", c.env, 1);
        } else {
            unsetenv("QZWLAN_SHELLVERSION");
        }
        ResetShellVersion();
        EXPECT_EQ(ShellVersion(), c.version) << (c.env ? c.env : "(unset)");
    }
    // A value set by a test overrides the environment. The final unset and reset leave later tests
    // with the unset-environment answer.
    SetShellVersion(std::nullopt);
    EXPECT_EQ(ShellVersion(), std::nullopt);
    unsetenv("QZWLAN_SHELLVERSION");
    ResetShellVersion();
}

TEST(ShellTest, QtActivationsMapToTheShellsMouseMessages) {
    using V = std::vector<qz::wm::LParam>;
    // One activation can map to a pair of messages, a double click maps to one, and a middle click
    // maps to none.
    EXPECT_EQ(QtNotifyBackend::MouseMessagesFor(QSystemTrayIcon::Trigger), (V{0x201, 0x202}));
    EXPECT_EQ(QtNotifyBackend::MouseMessagesFor(QSystemTrayIcon::DoubleClick), (V{0x203}));
    EXPECT_EQ(QtNotifyBackend::MouseMessagesFor(QSystemTrayIcon::Context), (V{0x204, 0x205}));
    EXPECT_EQ(QtNotifyBackend::MouseMessagesFor(QSystemTrayIcon::MiddleClick), V{});
    EXPECT_EQ(QtNotifyBackend::BalloonIconFor(NIIF_NONE), QSystemTrayIcon::NoIcon);
    EXPECT_EQ(QtNotifyBackend::BalloonIconFor(NIIF_INFO), QSystemTrayIcon::Information);
    EXPECT_EQ(QtNotifyBackend::BalloonIconFor(NIIF_WARNING), QSystemTrayIcon::Warning);
    EXPECT_EQ(QtNotifyBackend::BalloonIconFor(NIIF_ERROR), QSystemTrayIcon::Critical);
}

// A tray icon whose picture goes back and forth (a signal meter) shows one
// pixmap per picture, whatever copy of the picture it is given.
TEST(ShellTest, QtTrayIconsAreMadeOncePerPicture) {
    // Icons and pixmaps need a GUI application object to exist first.
    qz::test::EnsureApplication<QGuiApplication>();
    QtNotifyBackend backend;
    std::vector<QImage> levels;
    for (int i = 0; i < 6; ++i) {
        levels.emplace_back(16, 16, QImage::Format_ARGB32);
        levels.back().fill(qRgb(40 * i, 0, 0));
    }
    std::vector<qint64> first;
    for (const QImage& level : levels)
        first.push_back(backend.IconFor(level).cacheKey());
    for (int round = 0; round < 50; ++round) {
        // Because 7 leaves 1 modulo 6, i equals round % 6 and steps through every level in turn.
        // For example, round 8 gives 56 % 6 = 2. Each round passes a fresh copy, and the matching
        // cacheKey shows the backend hands back the same icon.
        const std::size_t i = static_cast<std::size_t>(round * 7 % 6);
        const QImage copy = levels[i];
        EXPECT_EQ(backend.IconFor(copy).cacheKey(), first[i]) << "round " << round;
    }
    EXPECT_NE(first[0], first[1]);
    // Level 2 was filled with red 40 × 2 = 80.
    EXPECT_EQ(backend.IconFor(levels[2]).pixmap(16, 16).toImage().pixel(0, 0), qRgb(80, 0, 0));
    // Null images also map to a single reused icon.
    EXPECT_EQ(backend.IconFor(QImage()).cacheKey(), backend.IconFor(QImage()).cacheKey());
}

}  // namespace
