/*
 * Unit tests for the tray icon component, run against a recording notify backend that keeps every
 * shell call (message, flags, icon, tip, balloon fields) instead of reaching a shell. The helpers
 * send or post window messages to the component's hidden window and dispatch them, so handlers
 * have run by the time a helper returns. Colour reads which solid picture a call carried. Each
 * test starts at shell version 6 with a freshly reset application whose icon is magenta, an empty
 * popup hook and a list of red, green and blue images. TearDown puts the shell version, the hook
 * and the application back, so no test sees another's state.
 */
#include "trayicon/NcTray.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/framework/application.h"
#include "platform/framework/popupmenu.h"

namespace {

using namespace qz::shell;

using qz::wm::WM_ENDSESSION;
using qz::wm::WM_QUERYENDSESSION;
// Magenta differs from every list colour, so a call showing it proves the component fell back to
// the application icon.
const QRgb kAppColour = qRgb(255, 0, 255);
// The fixture adds these in order, so list image i is kListColours[i]; index 2, for example, shows
// blue.
const QRgb kListColours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};

// ARGB32 stores the colour unchanged, and qRgb gives full alpha, so pixel(0, 0) reads back exactly
// the value filled in.
QImage Solid(QRgb colour) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

// The images are solid, so one pixel names the whole picture; 0 stands for a call with no icon and
// matches none of the test colours.
QRgb Colour(const NotifyCall& call) {
    return call.icon.isNull() ? 0 : call.icon.pixel(0, 0);
}

// Delivers the message at once and returns the handler's answer; an empty result becomes -1, a
// value no test expects.
qz::wm::LResult Send(const TNcTrayIcon& tray, qz::wm::Msg msg, qz::wm::WParam wParam,
                     qz::wm::LParam lParam) {
    return qz::wm::SendMessage(tray.Handle(), msg, wParam, lParam).value_or(-1);
}

// As the shell does it: posted, then dispatched by the event loop.
void PostAndDispatch(const TNcTrayIcon& tray, qz::wm::Msg msg, qz::wm::WParam wParam,
                     qz::wm::LParam lParam) {
    // A fatal assertion here returns only from this helper, not from the calling test.
    ASSERT_TRUE(qz::wm::PostMessage(tray.Handle(), msg, wParam, lParam));
    // Posted messages run only when dispatched, so every handler has finished when this returns.
    qz::wm::DispatchPending();
}

// Mouse and balloon notices arrive as the callback message, with the notice in lParam and 0 in
// wParam.
void Click(const TNcTrayIcon& tray, qz::wm::LParam mouseMessage) {
    PostAndDispatch(tray, TNcTrayIcon::CallbackMessage, 0, mouseMessage);
}

// Limited to this process's windows, so only components made by these tests hear it; they react
// once the queue is dispatched.
void BroadcastTaskbarCreated() {
    qz::wm::BroadcastMessage(TNcTrayIcon::TaskbarCreatedMessage(), 0, 0,
                             qz::wm::BroadcastScope::Process);
    qz::wm::DispatchPending();
}

// Reduces the recording to its messages in order, so whole call sequences compare with one
// expectation.
std::vector<std::uint32_t> Messages(const RecordingNotifyBackend& rec) {
    std::vector<std::uint32_t> out;
    for (const NotifyCall& c : rec.calls)
        out.push_back(c.message);
    return out;
}

class TrayTest : public ::testing::Test {
protected:
    // The hidden windows need an application object and a runtime folder of
    // their own, away from any other program's windows.
    static void SetUpTestSuite() {
        // Static because the application object keeps referring to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "nctray_test";
        static char* argv[] = {name, nullptr};
        runtime = new QTemporaryDir;
        setenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit().constData(), 1);
        qz::wm::ResetForTest();
        // Only one application object may exist per process, so one is made only when no earlier
        // suite made it.
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);
    }
    static inline QTemporaryDir* runtime = nullptr;

    void SetUp() override {
        // Version 6 gives the larger record and balloon support; tests needing an older shell set
        // their own version.
        SetShellVersion(6);
        app().ResetForTest();
        // The icon the component falls back to when its list has no image at the index asked for.
        app().SetIcon(Solid(kAppColour));
        qz::PopupMenu::SetPopupHookForTest({});
        // The list is a fresh member per test, so it holds exactly these three images.
        for (QRgb c : kListColours)
            list.Add(Solid(c));
    }
    void TearDown() override {
        // Cleared again because test hooks capture the test's locals by reference, which are gone
        // once the test ends.
        qz::PopupMenu::SetPopupHookForTest({});
        ResetShellVersion();
        app().ResetForTest();
    }
    static qz::Application& app() { return qz::Application::Instance(); }

    // A component as the main window streams it: properties, then Loaded.
    std::unique_ptr<TNcTrayIcon> Loaded(qz::ImageList* icons, int index = 0) {
        // No owner, so the returned pointer alone decides when the component, and with it the
        // icon, goes.
        auto tray = std::make_unique<TNcTrayIcon>();
        tray->BeginLoad();
        tray->SetIconList(icons);
        tray->SetIconIndex(index);
        // Only Loaded adds the icon to the shell; LifecycleCalls shows no NIM_ADD before it.
        tray->Loaded();
        return tray;
    }

    // Replaces the shell for the fixture's life; rec-> reaches the recorder's calls and queued
    // results.
    ScopedRecordingBackend rec;
    qz::ImageList list{16, 16};
};

// ---- lifecycle and records -------------------------------------------------------

TEST_F(TrayTest, LifecycleCalls) {
    // Sequences are cumulative: construction sends one modify, Loaded adds and then modifies, the
    // destructor deletes; under a designer scope nothing reaches the shell at any step.
    struct Case {
        bool designing;
        std::vector<std::uint32_t> afterCreate, afterLoaded, afterDestroy;
    } cases[] = {
        {false,
         {NIM_MODIFY},
         {NIM_MODIFY, NIM_ADD, NIM_MODIFY},
         {NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_DELETE}},
        {true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        rec->calls.clear();
        {
            std::optional<qz::DesignerScope> designer;
            if (c.designing)
                designer.emplace();
            // Declared after the scope, so it is destroyed first, while designing still holds.
            TNcTrayIcon tray;
            EXPECT_EQ(Messages(*rec), c.afterCreate) << c.designing;
            tray.Loaded();
            EXPECT_EQ(Messages(*rec), c.afterLoaded) << c.designing;
            if (!c.designing) {
                // The add already carries the picture the component shows.
                EXPECT_EQ(Colour(rec->calls[1]), kAppColour);
                EXPECT_TRUE(tray.Enabled());
            }
        }
        // Checked after the block, once the destructor has sent, or not sent, its delete.
        EXPECT_EQ(Messages(*rec), c.afterDestroy) << c.designing;
    }
}

TEST_F(TrayTest, RecordSizeAndBalloonSupportFollowTheShellVersion) {
    struct Case {
        std::optional<std::uint32_t> version;
        std::uint32_t cbSize;
        bool balloons;
    } cases[] = {{std::nullopt, 88, false}, {4, 88, false}, {5, 488, true}, {6, 488, true}};
    for (const Case& c : cases) {
        SetShellVersion(c.version);
        rec->calls.clear();
        TNcTrayIcon tray;
        TNcTrayIcon other;
        EXPECT_EQ(tray.SupportBalloonHints(), c.balloons);
        // Each constructor sends exactly one call, so calls[0] is this component's and calls[1]
        // the other's.
        ASSERT_EQ(rec->calls.size(), 2u);
        const NotifyCall& call = rec->calls[0];
        EXPECT_EQ(call.cbSize, c.cbSize);
        EXPECT_EQ(call.extended, c.balloons);
        EXPECT_EQ(call.hWnd, tray.Handle());
        EXPECT_EQ(call.uFlags, NIF_MESSAGE | NIF_ICON);
        EXPECT_EQ(call.uCallbackMessage, 0x2422u);
        EXPECT_NE(call.uID, 0u);
        EXPECT_NE(call.uID, rec->calls[1].uID) << "each component has an identifier of its own";
    }
}

// ---- hint ------------------------------------------------------------------------

TEST_F(TrayTest, HintIsCutToTheRecordsTip) {
    // Longer than either tip size, so the cut shows under every version.
    const std::string longHint(200, 'h');
    struct Case {
        std::optional<std::uint32_t> version;
        std::size_t kept;
    } cases[] = {{6, 127}, {5, 127}, {4, 63}, {std::nullopt, 63}};
    for (const Case& c : cases) {
        SetShellVersion(c.version);
        TNcTrayIcon tray;
        // Cleared after construction so calls[0] is the hint's own modify.
        rec->calls.clear();
        tray.SetHint(longHint);
        ASSERT_EQ(rec->calls.size(), 1u);
        EXPECT_EQ(rec->calls[0].szTip, longHint.substr(0, c.kept));
        EXPECT_EQ(rec->calls[0].uFlags & NIF_TIP, NIF_TIP);
        EXPECT_EQ(tray.Hint(), longHint) << "the property keeps the whole text";
        // A shorter text leaves nothing of the longer one behind it.
        tray.SetHint("abc");
        EXPECT_EQ(rec->calls.back().szTip, "abc");
    }
}

// An empty hint takes the tooltip down with one modify that carries the
// empty tip, and leaves NIF_TIP cleared afterwards.
TEST_F(TrayTest, SameHintMakesNoCallAndEmptyHintClearsTheTip) {
    // Runs under the large and the small record alike.
    for (std::optional<std::uint32_t> version : {std::optional<std::uint32_t>{6}, {4}}) {
        SetShellVersion(version);
        TNcTrayIcon tray;
        rec->calls.clear();
        tray.SetHint("QUENZOR 11n USB Wireless LAN is disconnected");
        tray.SetHint("QUENZOR 11n USB Wireless LAN is disconnected");
        // The repeated text changed nothing, so only the first set reached the shell.
        EXPECT_EQ(rec->calls.size(), 1u);
        tray.SetHint("");
        ASSERT_EQ(rec->calls.size(), 2u);
        EXPECT_EQ(rec->calls[1].uFlags & NIF_TIP, NIF_TIP);
        EXPECT_EQ(rec->calls[1].szTip, "");
        // Update sends the record with its current flags, which is how the test sees what stays
        // set.
        tray.Update();
        ASSERT_EQ(rec->calls.size(), 3u);
        EXPECT_EQ(rec->calls[2].uFlags, NIF_MESSAGE | NIF_ICON);
    }
}

// The tooltip the shell shows once it has had the calls: an add or modify
// with NIF_TIP sets it (an empty text: none); one without leaves it.
std::string ShownTip(const RecordingNotifyBackend& rec) {
    std::string tip;
    for (const NotifyCall& c : rec.calls) {
        // An add replaces the icon whole, so one without NIF_TIP has no tooltip even if an earlier
        // add had one.
        if (c.message == NIM_DELETE || (c.message == NIM_ADD && !(c.uFlags & NIF_TIP)))
            tip.clear();
        else if (c.uFlags & NIF_TIP)
            tip = c.szTip;
    }
    return tip;
}

TEST_F(TrayTest, EmptyHintShowsNoTooltip) {
    for (std::optional<std::uint32_t> version : {std::optional<std::uint32_t>{6}, {4}}) {
        SetShellVersion(version);
        auto tray = Loaded(&list);
        tray->SetHint("Back again");
        EXPECT_EQ(ShownTip(*rec), "Back again");
        tray->SetHint("");
        EXPECT_EQ(ShownTip(*rec), "");
        // Nor later: a new picture, or the icon added again for a new taskbar.
        tray->SetIconIndex(1);
        // The new image's modify and the re-add both come after the empty hint, and neither brings
        // the old text back.
        BroadcastTaskbarCreated();
        EXPECT_EQ(ShownTip(*rec), "");
        tray->SetHint("Here");
        EXPECT_EQ(ShownTip(*rec), "Here");
        // The old component's delete comes after this, when it goes out of scope, and only clears
        // the next round's replay.
        rec->calls.clear();
    }
}

// ---- icon ------------------------------------------------------------------------

TEST_F(TrayTest, IconIndexPicksTheListImageOrTheApplicationIcon) {
    struct Case {
        bool withList;
        int index;
        QRgb shown;
    } cases[] = {
        {true, -1, kAppColour}, {true, 0, kListColours[0]}, {true, 2, kListColours[2]},
        {true, 3, kAppColour},  {true, 1000, kAppColour},   {false, 1, kAppColour},
    };
    for (const Case& c : cases) {
        TNcTrayIcon tray;
        if (c.withList)
            tray.SetIconList(&list);
        // Cleared after SetIconList so only the index change's modify is counted.
        rec->calls.clear();
        tray.SetIconIndex(c.index);
        ASSERT_EQ(rec->calls.size(), 1u);
        EXPECT_EQ(rec->calls[0].message, NIM_MODIFY);
        EXPECT_EQ(Colour(rec->calls[0]), c.shown) << c.index;
        // The property keeps the index as given even when it shows the application icon.
        EXPECT_EQ(tray.IconIndex(), c.index);
    }
}

TEST_F(TrayTest, LoadedWithAnIndexOutsideTheListShowsTheApplicationIcon) {
    for (int index : {-1, 3, 99}) {
        rec->calls.clear();
        auto tray = Loaded(&list, index);
        ASSERT_FALSE(rec->calls.empty());
        // The last call at load already carries the fallback picture.
        EXPECT_EQ(Colour(rec->calls.back()), kAppColour) << index;
        EXPECT_EQ(tray->IconIndex(), index);
    }
    auto tray = Loaded(&list, 2);
    EXPECT_EQ(Colour(rec->calls.back()), kListColours[2]);
}

// The component follows its list: replacing the image it shows sends one modify with the new
// picture.
TEST_F(TrayTest, ImageListChangeShowsTheNewImage) {
    auto tray = Loaded(&list, 1);
    rec->calls.clear();
    list.Replace(1, Solid(qRgb(10, 20, 30)));
    ASSERT_EQ(rec->calls.size(), 1u);
    EXPECT_EQ(Colour(rec->calls[0]), qRgb(10, 20, 30));
    // A list the component no longer uses is not followed.
    tray->SetIconList(nullptr);
    rec->calls.clear();
    list.Replace(1, Solid(qRgb(1, 2, 3)));
    EXPECT_TRUE(rec->calls.empty());
}

// Destroying the list or the menu makes the component drop its pointer to it.
TEST_F(TrayTest, RemovedListAndMenuAreForgotten) {
    auto icons = std::make_unique<qz::ImageList>();
    icons->Add(Solid(qRgb(1, 1, 1)));
    auto menu = std::make_unique<qz::PopupMenu>();
    auto tray = Loaded(icons.get());
    tray->SetPopupMenu(menu.get());
    rec->calls.clear();
    icons.reset();
    menu.reset();
    EXPECT_EQ(tray->Icons(), nullptr);
    EXPECT_EQ(tray->PopupMenu(), nullptr);
    // One call between the two: the lost list sends a modify back to the application icon, the
    // lost menu nothing.
    ASSERT_EQ(rec->calls.size(), 1u);
    EXPECT_EQ(Colour(rec->calls[0]), kAppColour);
    Click(*tray, WM_RBUTTONUP);  // no menu to show any more
}

// ---- enabled and taskbar re-creation --------------------------------------------

TEST_F(TrayTest, EnabledAddsAndDeletesTheIcon) {
    auto tray = Loaded(&list);
    rec->calls.clear();
    tray->SetEnabled(true);  // unchanged: nothing
    EXPECT_TRUE(rec->calls.empty());
    tray->SetEnabled(false);
    tray->SetEnabled(true);
    // Disabling deletes the icon and enabling adds it again, with the current image at index 0,
    // red.
    EXPECT_EQ(Messages(*rec), (std::vector<std::uint32_t>{NIM_DELETE, NIM_ADD}));
    EXPECT_TRUE(tray->Enabled());
    EXPECT_EQ(Colour(rec->calls[1]), kListColours[0]);
}

TEST_F(TrayTest, FailingAddTurnsEnabledOff) {
    // The queued failure is spent by Loaded's add, so the later add succeeds.
    rec->QueueResult(NIM_ADD, false);
    auto tray = Loaded(&list);
    EXPECT_FALSE(tray->Enabled());
    rec->calls.clear();
    tray->SetEnabled(true);
    // A single add, with no delete before it, since the shell never took the icon.
    EXPECT_EQ(Messages(*rec), std::vector<std::uint32_t>{NIM_ADD});
    EXPECT_TRUE(tray->Enabled());
}

TEST_F(TrayTest, TaskbarCreatedAddsAnEnabledIconAgain) {
    auto shown = Loaded(&list);
    auto hidden = Loaded(&list);
    hidden->SetEnabled(false);
    rec->calls.clear();
    BroadcastTaskbarCreated();
    // Only the enabled component is added again; the disabled one sends nothing.
    ASSERT_EQ(Messages(*rec), std::vector<std::uint32_t>{NIM_ADD});
    EXPECT_EQ(rec->calls[0].hWnd, shown->Handle());
    // A failing re-add leaves the component disabled and the flag cleared.
    rec->QueueResult(NIM_ADD, false);
    BroadcastTaskbarCreated();
    EXPECT_FALSE(shown->Enabled());
    rec->calls.clear();
    shown->SetEnabled(false);
    // Already disabled, SetEnabled(false) finds nothing to change and sends no delete.
    EXPECT_TRUE(rec->calls.empty());
}

// ---- clicks ----------------------------------------------------------------------

TEST_F(TrayTest, ClicksRouteToRestoreMenuAndEventInThatOrder) {
    // For each mouse notice, every mix of restore-on and popup-on is tried; whatever fires,
    // restore comes before the menu and the menu before the event.
    struct Kind {
        qz::wm::LParam message;
        TNcTrayIconClicks click;
        // A member pointer picks the event slot, so one loop covers all six notices.
        TNcTrayIcon::TNotifyEvent TNcTrayIcon::*event;
    } kinds[] = {
        {WM_LBUTTONDOWN, ticLeftClick, &TNcTrayIcon::OnLButtonDown},
        {WM_LBUTTONUP, ticLeftClickUp, &TNcTrayIcon::OnLButtonUp},
        {WM_LBUTTONDBLCLK, ticLeftDblClick, &TNcTrayIcon::OnLButtonDblClick},
        {WM_RBUTTONDOWN, ticRightClick, &TNcTrayIcon::OnRButtonDown},
        {WM_RBUTTONUP, ticRightClickUp, &TNcTrayIcon::OnRButtonUp},
        {WM_RBUTTONDBLCLK, ticRightDblClick, &TNcTrayIcon::OnRButtonDblClick},
    };
    qz::PopupMenu menu;
    std::vector<std::string> log;
    // Stands in for showing the menu, so the test only logs that it would pop up.
    qz::PopupMenu::SetPopupHookForTest([&](qz::PopupMenu&, int, int) { log.push_back("menu"); });
    for (const Kind& k : kinds) {
        struct Setting {
            bool restore, popup;
            std::vector<std::string> expected;
        } settings[] = {
            {true, true, {"restore", "menu", "event"}},
            {true, false, {"restore", "event"}},
            {false, true, {"menu", "event"}},
            {false, false, {"event"}},
        };
        for (const Setting& s : settings) {
            // A fresh component per setting, so no handler from an earlier round lingers.
            TNcTrayIcon tray;
            tray.SetPopupMenu(&menu);
            // ticNone ties the action to no click at all.
            tray.SetRestoreOn(s.restore ? k.click : ticNone);
            tray.SetPopupMenuOn(s.popup ? k.click : ticNone);
            tray.OnRestoreApp = [&](qz::Component*) { log.push_back("restore"); };
            tray.*(k.event) = [&](qz::Component* sender) {
                EXPECT_EQ(sender, &tray);
                log.push_back("event");
            };
            log.clear();
            Click(tray, k.message);
            EXPECT_EQ(log, s.expected) << "message " << k.message;
        }
    }
}

TEST_F(TrayTest, DefaultsRestoreOnLeftDoubleClickAndShowTheMenuOnRightRelease) {
    qz::PopupMenu menu;
    int menus = 0;
    qz::PopupMenu::SetPopupHookForTest([&](qz::PopupMenu&, int, int) { ++menus; });
    TNcTrayIcon tray;
    tray.SetPopupMenu(&menu);
    int restores = 0;
    tray.OnRestoreApp = [&](qz::Component*) { ++restores; };
    // None of these is tied to a default action; the two raw values also produce nothing.
    for (qz::wm::LParam m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK,
                             qz::wm::LParam{0x200}, qz::wm::LParam{0x402}}) {
        Click(tray, m);
    }
    EXPECT_EQ(restores, 0);
    EXPECT_EQ(menus, 0);
    Click(tray, WM_LBUTTONDBLCLK);
    EXPECT_EQ(restores, 1);
    Click(tray, WM_RBUTTONUP);
    EXPECT_EQ(menus, 1);
}

// While the menu is up, RestoreApp neither fires OnRestoreApp nor asks the application for
// anything.
TEST_F(TrayTest, RestoreFromInsideTheMenuDoesNothing) {
    qz::PopupMenu menu;
    TNcTrayIcon tray;
    tray.SetPopupMenu(&menu);
    int restores = 0;
    tray.OnRestoreApp = [&](qz::Component*) { ++restores; };
    // Minimised first so a restore would have work to do; the cleared requests then show that none
    // was made.
    app().Minimize();
    app().ClearRequests();
    qz::PopupMenu::SetPopupHookForTest([&](qz::PopupMenu&, int, int) { tray.RestoreApp(); });
    // The hook runs inside ShowMenu, so RestoreApp is called while the menu counts as up.
    tray.ShowMenu();
    EXPECT_EQ(restores, 0);
    EXPECT_TRUE(app().Requests().empty());
    // Once the menu is closed, restore works again.
    tray.RestoreApp();
    EXPECT_EQ(restores, 1);
}

TEST_F(TrayTest, BalloonNoticesFireTheirEvents) {
    TNcTrayIcon tray;
    std::vector<std::string> log;
    tray.OnBalloonHintHide = [&](qz::Component*) { log.push_back("hide"); };
    tray.OnBalloonHintClose = [&](qz::Component*) { log.push_back("close"); };
    tray.OnBalloonHintClick = [&](qz::Component*) { log.push_back("click"); };
    for (qz::wm::LParam n : {0x403, 0x404, 0x405, 0x402})
        Click(tray, n);
    // Sent in that order, the first three fire hide, close and click; the fourth fires none of
    // them.
    EXPECT_EQ(log, (std::vector<std::string>{"hide", "close", "click"}));
}

// ---- session end -----------------------------------------------------------------

TEST_F(TrayTest, QueryEndSessionAnswersWhatTheHandlerAllows) {
    TNcTrayIcon tray;
    // With no handler the answer is 1, allowing the session to end.
    EXPECT_EQ(Send(tray, WM_QUERYENDSESSION, 0, 0), 1);
    tray.OnQueryEndSession = [&](qz::Component* sender, bool& allow) {
        EXPECT_EQ(sender, &tray);
        // The handler receives allow already true and may only veto; setting it false makes the
        // answer 0.
        EXPECT_TRUE(allow);
        allow = false;
    };
    EXPECT_EQ(Send(tray, WM_QUERYENDSESSION, 0, 0), 0);
}

TEST_F(TrayTest, EndSessionDeletesTheIconOnlyWhenTheSessionEnds) {
    auto tray = Loaded(&list);
    int ended = 0;
    tray->OnEndSession = [&](qz::Component*) { ++ended; };
    rec->calls.clear();
    // OnEndSession fires whatever wParam says; with 0 the session goes on and the icon stays.
    Send(*tray, WM_ENDSESSION, 0, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(rec->calls.empty());
    Send(*tray, WM_ENDSESSION, 1, 0);
    EXPECT_EQ(ended, 2);
    // A nonzero wParam means the session ends, and only then is the icon deleted.
    EXPECT_EQ(Messages(*rec), std::vector<std::uint32_t>{NIM_DELETE});
}

// ---- minimise and restore --------------------------------------------------------

TEST_F(TrayTest, MinimizeAndRestoreFireTheirEventsOnce) {
    auto tray = Loaded(&list);
    int minimized = 0;
    int restored = 0;
    tray->OnMinimizeApp = [&](qz::Component*) { ++minimized; };
    tray->OnRestoreApp = [&](qz::Component*) { ++restored; };

    tray->MinimizeApp();
    // One event, though MinimizeApp's own Minimize request also reaches the component through the
    // application's notification.
    EXPECT_EQ(minimized, 1);
    // Hiding the window takes the program off the taskbar, leaving only the tray icon to bring it
    // back.
    EXPECT_EQ(app().Requests(), (std::vector<std::string>{"Minimize", "HideWindow"}));
    EXPECT_TRUE(app().WindowHidden());

    app().ClearRequests();
    tray->RestoreApp();
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(app().Requests(),
              (std::vector<std::string>{"Restore", "RestoreWindow", "SetForeground"}));
    EXPECT_FALSE(app().WindowHidden());

    // The application minimised and restored by the user reaches the
    // component through the application's notifications, once each.
    app().Minimize();
    // The application's Minimize alone also hides the window through the component.
    EXPECT_EQ(minimized, 2);
    EXPECT_TRUE(app().WindowHidden());
    app().Restore();
    EXPECT_EQ(restored, 2);
}

TEST_F(TrayTest, TaskbarPresenceStaysWhenDisabledOrNotHidingOnMinimize) {
    struct Case {
        bool enabled, hideOnMinimize;
        std::vector<std::string> minimize, restore;
    } cases[] = {
        {true, true, {"Minimize", "HideWindow"}, {"Restore", "RestoreWindow", "SetForeground"}},
        {true, false, {"Minimize"}, {"Restore", "RestoreWindow", "SetForeground"}},
        {false, true, {"Minimize"}, {"Restore"}},
    };
    for (const Case& c : cases) {
        auto tray = Loaded(&list);
        tray->SetEnabled(c.enabled);
        tray->SetHideOnMinimize(c.hideOnMinimize);
        // Reset after setup, so only MinimizeApp's and RestoreApp's own requests are compared.
        app().ResetForTest();
        tray->MinimizeApp();
        EXPECT_EQ(app().Requests(), c.minimize);
        app().ClearRequests();
        tray->RestoreApp();
        EXPECT_EQ(app().Requests(), c.restore);
    }
}

TEST_F(TrayTest, ApplicationNotificationsDoNotOutliveTheComponent) {
    {
        TNcTrayIcon tray;
        // Construction alone registers both notifications, without Loaded.
        EXPECT_TRUE(app().HasOnMinimize());
        EXPECT_TRUE(app().HasOnRestore());
    }
    EXPECT_FALSE(app().HasOnMinimize());
    EXPECT_FALSE(app().HasOnRestore());
    // Must reach no freed component now that the handlers are gone.
    app().Minimize();
    app().Restore();
}

// ---- handlers that free the component --------------------------------------------

// A handler of any event may free the component, whatever road fires the
// event: nothing of the component is read or written afterwards (the
// sanitizer build watches the memory; each handler below touches its own
// closure after freeing), the shell hears nothing after the destructor's
// delete, and no later event of it fires.
TEST_F(TrayTest, HandlersMayFreeTheirComponent) {
    using Tray = std::unique_ptr<TNcTrayIcon>;
    using Road = std::function<void(Tray&)>;
    // A road is one way to fire the event; this one posts a tray notice through the callback
    // message.
    auto callback = [](qz::wm::LParam m) -> Road { return [m](Tray& t) { Click(*t, m); }; };
    auto endSession = [](qz::wm::WParam w) -> Road {
        return [w](Tray& t) { Send(*t, WM_ENDSESSION, w, 0); };
    };
    // Minimises the application first, so the restore roads that follow have a minimised state to
    // undo.
    auto minimized = [](Road road) -> Road {
        return [road](Tray& t) {
            app().Minimize();
            road(t);
        };
    };
    // The case frees the component from OnRestoreApp, so it goes inside RestoreApp nested in
    // MinimizeApp; t is captured by reference to reach the owning pointer.
    const Road restoreFromMinimize = [](Tray& t) {
        t->OnMinimizeApp = [&t](qz::Component*) { t->RestoreApp(); };
        t->MinimizeApp();
    };
    struct Case {
        const char* event;
        TNcTrayIcon::TNotifyEvent TNcTrayIcon::*slot;  // null: OnQueryEndSession
        const char* road;
        Road fire;
    } cases[] = {
        {"OnLButtonDown", &TNcTrayIcon::OnLButtonDown, "callback", callback(WM_LBUTTONDOWN)},
        {"OnLButtonUp", &TNcTrayIcon::OnLButtonUp, "callback", callback(WM_LBUTTONUP)},
        {"OnLButtonDblClick", &TNcTrayIcon::OnLButtonDblClick, "callback",
         callback(WM_LBUTTONDBLCLK)},
        {"OnRButtonDown", &TNcTrayIcon::OnRButtonDown, "callback", callback(WM_RBUTTONDOWN)},
        {"OnRButtonUp", &TNcTrayIcon::OnRButtonUp, "callback", callback(WM_RBUTTONUP)},
        {"OnRButtonDblClick", &TNcTrayIcon::OnRButtonDblClick, "callback",
         callback(WM_RBUTTONDBLCLK)},
        {"OnBalloonHintHide", &TNcTrayIcon::OnBalloonHintHide, "callback",
         callback(NIN_BALLOONHIDE)},
        {"OnBalloonHintClose", &TNcTrayIcon::OnBalloonHintClose, "callback",
         callback(NIN_BALLOONTIMEOUT)},
        {"OnBalloonHintClick", &TNcTrayIcon::OnBalloonHintClick, "callback",
         callback(NIN_BALLOONUSERCLICK)},
        {"OnMinimizeApp", &TNcTrayIcon::OnMinimizeApp, "MinimizeApp",
         [](Tray& t) { t->MinimizeApp(); }},
        {"OnMinimizeApp", &TNcTrayIcon::OnMinimizeApp, "the application's minimise",
         [](Tray&) { app().Minimize(); }},
        {"OnMinimizeApp", &TNcTrayIcon::OnMinimizeApp, "the window manager's minimise",
         [](Tray&) { app().WindowMinimizedByUser(); }},
        {"OnRestoreApp", &TNcTrayIcon::OnRestoreApp, "RestoreApp",
         minimized([](Tray& t) { t->RestoreApp(); })},
        {"OnRestoreApp", &TNcTrayIcon::OnRestoreApp, "the application's restore",
         minimized([](Tray&) { app().Restore(); })},
        {"OnRestoreApp", &TNcTrayIcon::OnRestoreApp, "the window manager's restore",
         [](Tray&) {
             // No minimised wrapper: this first call minimises the application itself.
             app().WindowMinimizedByUser();
             app().WindowRestoredByUser();
         }},
        {"OnRestoreApp", &TNcTrayIcon::OnRestoreApp, "a double click on the icon",
         minimized(callback(WM_LBUTTONDBLCLK))},
        {"OnRestoreApp", &TNcTrayIcon::OnRestoreApp, "RestoreApp from OnMinimizeApp",
         restoreFromMinimize},
        {"OnEndSession", &TNcTrayIcon::OnEndSession, "the session goes on", endSession(0)},
        {"OnEndSession", &TNcTrayIcon::OnEndSession, "the session ends", endSession(1)},
        {"OnQueryEndSession", nullptr, "WM_QUERYENDSESSION",
         [](Tray& t) { EXPECT_EQ(Send(*t, WM_QUERYENDSESSION, 0, 0), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + ", " + c.road);
        app().ResetForTest();
        // Reset before each load, so no notification from an earlier round is left registered.
        Tray tray = Loaded(&list);
        int fired = 0;
        std::size_t callsWhenFreed = 0;
        auto freeIt = [&tray, &fired, &callsWhenFreed, this] {
            tray.reset();
            // Counted right after the destructor ran: its delete must be the last call the shell
            // hears.
            callsWhenFreed = rec->calls.size();
            ++fired;
        };
        if (c.slot) {
            (*tray).*(c.slot) = [freeIt](qz::Component*) { freeIt(); };
        } else {
            // Writes allow after freeing, touching only its own reference; the answer is then 0.
            tray->OnQueryEndSession = [freeIt](qz::Component*, bool& allow) {
                freeIt();
                allow = false;
            };
        }
        // The owning pointer goes by reference, so the handler's reset is seen here.
        c.fire(tray);
        ASSERT_EQ(tray, nullptr);
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(rec->calls.size(), callsWhenFreed);
        EXPECT_EQ(rec->calls.back().message, NIM_DELETE);
        EXPECT_FALSE(app().HasOnMinimize());
        EXPECT_FALSE(app().HasOnRestore());
        // With the component gone these reach no handler, so fired stays at 1.
        app().Minimize();
        app().Restore();
        EXPECT_EQ(fired, 1);
    }
}

// The application's notifications reach the newest component, whose handler
// may free an older one while that one minimises or restores.
TEST_F(TrayTest, AnotherComponentsHandlerMayFreeIt) {
    for (const bool minimize : {true, false}) {
        SCOPED_TRACE(minimize ? "minimise" : "restore");
        app().ResetForTest();
        auto older = Loaded(&list);
        auto newer = Loaded(&list);
        int fired = 0;
        auto freeOlder = [&](qz::Component*) {
            older.reset();
            ++fired;
        };
        if (minimize) {
            newer->OnMinimizeApp = freeOlder;
            // The older component's minimise reaches the newer handler through the application,
            // which frees the older one mid-call.
            older->MinimizeApp();
        } else {
            // Minimised first, so the older component's restore has something to undo.
            app().Minimize();
            newer->OnRestoreApp = freeOlder;
            older->RestoreApp();
        }
        EXPECT_EQ(older, nullptr);
        EXPECT_EQ(fired, 1);
        EXPECT_TRUE(app().HasOnMinimize()) << "the newer component's stay";
    }
}

// ---- balloon tips ----------------------------------------------------------------

TEST_F(TrayTest, BalloonHintWithSupport) {
    auto tray = Loaded(&list);
    rec->calls.clear();
    // Fifteen seconds become 15000 ms; the 80-character title is cut to 63 and the 300-character
    // text to 255.
    tray->ShowBalloonHint(std::string(80, 't'), std::string(300, 'b'), bhiWarning, 15);
    ASSERT_EQ(rec->calls.size(), 2u);
    const NotifyCall& hide = rec->calls[0];
    EXPECT_EQ(hide.uFlags & NIF_INFO, NIF_INFO);
    // A hide with empty info goes first, taking down any balloon already up.
    EXPECT_EQ(hide.szInfo, "");
    const NotifyCall& show = rec->calls[1];
    // The show sends NIF_INFO alone, not the message, icon or tip.
    EXPECT_EQ(show.uFlags, NIF_INFO);
    EXPECT_EQ(show.szInfo, std::string(255, 'b'));
    EXPECT_EQ(show.szInfoTitle, std::string(63, 't'));
    EXPECT_EQ(show.uTimeout, 15000u);
    EXPECT_EQ(show.dwInfoFlags, NIIF_WARNING);
    // Afterwards the flags are message, icon and tip, with the hint empty.
    rec->calls.clear();
    tray->Update();
    ASSERT_EQ(rec->calls.size(), 1u);
    EXPECT_EQ(rec->calls[0].uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_EQ(rec->calls[0].szTip, "");

    struct IconCase {
        TNcBalloonHintIcon icon;
        std::uint32_t flags;
    } icons[] = {{bhiNone, NIIF_NONE},
                 {bhiInfo, NIIF_INFO},
                 {bhiWarning, NIIF_WARNING},
                 {bhiError, NIIF_ERROR}};
    // Each balloon icon maps to one shell info flag; the last call of each show carries it.
    for (const IconCase& c : icons) {
        tray->ShowBalloonHint("t", "b", c.icon, 1);
        EXPECT_EQ(rec->calls.back().dwInfoFlags, c.flags);
    }
    // Hiding keeps NIF_INFO set afterwards.
    rec->calls.clear();
    // Hiding sends nothing visible here; the Update after shows that NIF_INFO stays set.
    tray->HideBalloonHint();
    tray->Update();
    EXPECT_EQ(rec->calls.back().uFlags & NIF_INFO, NIF_INFO);
}

TEST_F(TrayTest, BalloonHintWithoutSupportDoesNothing) {
    // Version 4 gives no balloon support, so neither show nor hide reaches the shell.
    SetShellVersion(4);
    auto tray = Loaded(&list);
    rec->calls.clear();
    tray->ShowBalloonHint("title", "hint", bhiInfo, 10);
    tray->HideBalloonHint();
    EXPECT_TRUE(rec->calls.empty());
    EXPECT_FALSE(tray->SupportBalloonHints());
}

// ---- animation -------------------------------------------------------------------

TEST_F(TrayTest, AnimationWrapsAroundTheList) {
    // The virtual clock drives the animation timer; RunFor(500) advances exactly one tick at the
    // 500 ms interval.
    qz::VirtualClock clock;
    auto tray = Loaded(&list);
    EXPECT_EQ(tray->GetInterval(), 1000);
    tray->SetInterval(500);
    tray->SetAnimate(true);
    EXPECT_TRUE(tray->GetAnimate());
    std::vector<int> seen{tray->IconIndex()};
    rec->calls.clear();
    for (int i = 0; i < 3; ++i) {
        clock.RunFor(500);
        seen.push_back(tray->IconIndex());
    }
    // Three ticks go 0, 1, 2 and wrap past the last image back to 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
    ASSERT_EQ(rec->calls.size(), 3u);
    // One modify per tick; the third carries image 0, red.
    EXPECT_EQ(Colour(rec->calls[2]), kListColours[0]);

    // 7 lies outside the list, so the next tick starts over at 0 rather than counting on to 8.
    tray->SetIconIndex(7);
    clock.RunFor(500);
    EXPECT_EQ(tray->IconIndex(), 0);
    tray->SetAnimate(false);
    // 2000 ms is four intervals; a stopped animation leaves the index where it is.
    clock.RunFor(2000);
    EXPECT_EQ(tray->IconIndex(), 0);
}

}  // namespace
