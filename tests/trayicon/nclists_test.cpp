// The shared blink timer on the virtual clock, the custom colours and their
// round trips through both stores, and the dialog component's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/framework/componentmessage.h"
#include "platform/graphics/exceptions.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcCommon.h"

namespace {

// A control that blinks while `blinking`, recording each state it is told
// and when; `onState` runs after recording.
class BlinkProbe : public QWidget {
public:
    // The value given here is the control's only answer to CM_NCBLINKQUERY: 1 when true, 0 when
    // false. In the first test, quiet answers 0 and records no state.
    explicit BlinkProbe(bool blinking) : blinking_(blinking) {}
    // Each entry pairs the time of one CM_NCBLINKSTATE with its WParam. A test can then compare
    // the whole timeline with a single EXPECT_EQ.
    std::vector<std::pair<qz::Millis, int>> states;
    // An optional hook, run after the state is recorded. Tests use it to remove or destroy
    // controls from inside a tick.
    std::function<void()> onState;

protected:
    // Only ComponentMessage events are handled here; every other event goes to QWidget::event. Any
    // component message, including one with another Msg, is marked handled by returning true.
    bool event(QEvent* e) override {
        if (e->type() != qz::ComponentMessage::EventType())
            return QWidget::event(e);
        auto* m = static_cast<qz::ComponentMessage*>(e);
        if (m->Msg() == CM_NCBLINKQUERY) {
            m->Result = blinking_ ? 1 : 0;
        } else if (m->Msg() == CM_NCBLINKSTATE) {
            // The state arrives in WParam, and the list is expected to leave LParam at zero.
            EXPECT_EQ(m->LParam(), 0);
            // The expected timelines start at 0 and step with clock_.RunFor, so NowMs reads the
            // fixture's virtual clock here.
            states.emplace_back(qz::NowMs(), static_cast<int>(m->WParam()));
            if (onState)
                onState();
        }
        return true;
    }

private:
    bool blinking_;
};

// Widgets need a QApplication, so SetUp makes sure one exists. The list's timer is then driven by
// clock_.RunFor instead of real time.
class Blink : public ::testing::Test {
protected:
    void SetUp() override { qz::test::EnsureApplication<QApplication>(); }
    qz::VirtualClock clock_;
};

TEST_F(Blink, TicksAlternateWithTheirIntervalsAndReachOnlyBlinkingControls) {
    TNcBlinkingControlsList list;
    EXPECT_EQ(list.BlinkState(), bsOff);
    EXPECT_TRUE(list.Timer().Enabled());
    EXPECT_EQ(list.Timer().Interval(), 500);
    // The timer is already running at its initial 500 ms. It still fires first at 500, and only
    // after that do the on and off lengths come from these two intervals.
    list.SetFirstInterval(200);
    list.SetSecondInterval(700);
    BlinkProbe blinking(true), quiet(false);
    list.Add(&quiet);
    list.Add(&blinking);
    EXPECT_EQ(list.GetCount(), 2);

    // Trace: at 500 the state goes on. After the first interval of 200 it goes off at 700. After
    // the second interval of 700 it comes on at 1400, then off at 1600. The next switch would be
    // at 2300, past 1700, so the state ends off.
    clock_.RunFor(1700);
    // First tick (at the initial 500) switches on, then on lasts the first
    // interval and off the second.
    const std::vector<std::pair<qz::Millis, int>> want{
        {500, bsOn}, {700, bsOff}, {1400, bsOn}, {1600, bsOff}};
    EXPECT_EQ(blinking.states, want);
    EXPECT_TRUE(quiet.states.empty());
    EXPECT_EQ(list.BlinkState(), bsOff);
}

TEST_F(Blink, AddedTwiceIsToldTwiceAndRemoveTakesOneEntry) {
    TNcBlinkingControlsList list;
    BlinkProbe a(true), b(true);
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    // One tick sends a state once per entry, so a, which is listed twice, records two states.
    clock_.RunFor(500);
    EXPECT_EQ(a.states.size(), 2u);
    // Only one of a's two entries goes, so the count drops from 3 to 2 and a is still told once
    // per tick.
    list.Remove(&a);
    EXPECT_EQ(list.GetCount(), 2);
    clock_.RunFor(500);
    EXPECT_EQ(a.states.size(), 3u);
    EXPECT_EQ(b.states.size(), 2u);
    list.Remove(&a);
    list.Remove(&a);  // no entry left: nothing happens
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(Blink, DestroyedControlsAreSkippedEvenWhenDestroyedDuringATick) {
    TNcBlinkingControlsList list;
    auto* gone = new BlinkProbe(true);
    auto* later = new BlinkProbe(true);
    BlinkProbe first(true), last(true);
    list.Add(&first);
    list.Add(gone);
    list.Add(later);
    list.Add(&last);
    // The count falls from 4 to 3 without any Remove call, so the list drops a control once it is
    // destroyed.
    delete gone;  // never removed
    EXPECT_EQ(list.GetCount(), 3);
    // The first control removes itself and destroys a later one mid-walk.
    first.onState = [&] {
        list.Remove(&first);
        delete later;
        later = nullptr;
    };
    // first is told, and its hook removes first and deletes later. later therefore gets no state,
    // while last, further along the same walk, still does.
    clock_.RunFor(500);
    EXPECT_EQ(first.states.size(), 1u);
    EXPECT_EQ(last.states.size(), 1u);
    EXPECT_EQ(list.GetCount(), 1);
    // Only last is left, so only last records this second tick.
    clock_.RunFor(500);
    EXPECT_EQ(first.states.size(), 1u);
    EXPECT_EQ(last.states.size(), 2u);
}

TEST_F(Blink, SharedListIsFreedOnlyWhenEmpty) {
    // The shared pointer starts null. FreeBlinkingControlsListIfEmpty deletes the list and nulls
    // the pointer only when no entries remain.
    ASSERT_EQ(BlinkingControls, nullptr);
    FreeBlinkingControlsListIfEmpty();  // no list: nothing
    EXPECT_EQ(BlinkingControls, nullptr);

    BlinkingControls = new TNcBlinkingControlsList;
    auto* control = new BlinkProbe(true);
    BlinkingControls->Add(control);
    FreeBlinkingControlsListIfEmpty();
    ASSERT_NE(BlinkingControls, nullptr);
    // Destroying the only control empties the list, so the next call frees it.
    delete control;  // a destroyed control no longer keeps the list
    FreeBlinkingControlsListIfEmpty();
    EXPECT_EQ(BlinkingControls, nullptr);

    // The last blinking control leaves and frees the list from its own tick;
    // the control after it in that tick is still told.
    BlinkingControls = new TNcBlinkingControlsList;
    BlinkProbe leaving(true), after(true);
    BlinkingControls->Add(&leaving);
    BlinkingControls->Add(&after);
    // The hook empties the shared list and frees it during the same tick that is calling the hook.
    leaving.onState = [&] {
        BlinkingControls->Remove(&leaving);
        BlinkingControls->Remove(&after);
        FreeBlinkingControlsListIfEmpty();
    };
    clock_.RunFor(500);
    EXPECT_EQ(BlinkingControls, nullptr);
    EXPECT_EQ(leaving.states.size(), 1u);
    EXPECT_EQ(after.states.size(), 1u);
    // Once the list has been freed, another 1000 ms brings no further states.
    clock_.RunFor(1000);
    EXPECT_EQ(after.states.size(), 1u);
}

// ---- custom colours ------------------------------------------------------------

std::vector<std::string> Defaults() {
    // Sixteen lines, ColorA to ColorP, each white. A new TNcCustomColors starts with this list,
    // and loading an empty section gives it back.
    std::vector<std::string> lines;
    for (char c = 'A'; c <= 'P'; ++c)
        lines.push_back(std::string("Color") + c + "=FFFFFF");
    return lines;
}

// GetColorName maps indexes 0 to 15 onto the letters A to P, and any other index throws. No store
// is set at the start.
TEST(CustomColors, StartWithSixteenWhiteColours) {
    TNcCustomColors colors;
    EXPECT_EQ(colors.Colors(), Defaults());
    EXPECT_EQ(colors.GetColorName(0), "ColorA");
    EXPECT_EQ(colors.GetColorName(15), "ColorP");
    EXPECT_THROW(colors.GetColorName(16), std::out_of_range);
    EXPECT_THROW(colors.GetColorName(-1), std::out_of_range);
    EXPECT_EQ(colors.RegIniFile(), nullptr);
}

// Each value keeps only its low six hex digits, zero-padded and upper-cased. So 1ABCDEF gives
// ABCDEF and ff gives 0000FF. Leading zeros, as in 00000000c0ffee, do not count against the
// length.
TEST(CustomColors, ValuesAreFixedToSixHexDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"1ABCDEF", "ABCDEF"},        {"ff", "0000FF"},     {"0", "000000"}, {"FFFFFFFF", "FFFFFF"},
        {"00000000c0ffee", "C0FFEE"}, {"123456", "123456"},
    };
    for (const auto& [in, want] : cases) {
        TNcCustomColors colors;
        colors.SetColors({"ColorA=" + std::string(in), "ColorB=" + std::string(in)});
        EXPECT_EQ(colors.Colors(), (std::vector<std::string>{"ColorA=" + std::string(want),
                                                             "ColorB=" + std::string(want)}))
            << in;
    }
}

TEST(CustomColors, ABadValueChangesNoLine) {
    // 1FFFFFFFF is refused although FFFFFFFF is accepted, and a sign or a $ prefix is refused too.
    // ColorA=ff comes before the bad line, yet the list stays at Defaults, so SetColors checks
    // every line before changing any.
    for (const char* bad : {"GG", "", "12 34", "1FFFFFFFF", "-1", "$FF"}) {
        TNcCustomColors colors;
        EXPECT_THROW(colors.SetColors({"ColorA=ff", std::string("ColorB=") + bad}),
                     qz::EConvertError)
            << bad;
        EXPECT_EQ(colors.Colors(), Defaults()) << bad;
    }
    TNcCustomColors colors;
    // A line with no '=' also throws.
    EXPECT_THROW(colors.SetColors({"ColorA=ff", "NoValue"}), qz::EConvertError);
}

TEST(CustomColors, LoadAndSaveNeedAStore) {
    // Without a store, both Load and Save throw ENoRegIniFile with these exact messages.
    TNcCustomColors colors;
    try {
        colors.Load("Colors");
        FAIL() << "no error";
    } catch (const ENoRegIniFile& e) {
        EXPECT_STREQ(e.what(), "Cannot load Custom Colors--No TNcRegIniFile component specified");
    }
    try {
        colors.Save("Colors");
        FAIL() << "no error";
    } catch (const ENoRegIniFile& e) {
        EXPECT_STREQ(e.what(), "Cannot save Custom Colors--No TNcRegIniFile component specified");
    }
}

// Each test runs once against an ini file and once against the registry. SetUp makes the private
// environment, resets both the registry and osinfo, and points the program path into its bin
// folder, all before the store is built. TearDown undoes these steps in reverse order, ending with
// the environment.
class CustomColorsStore : public ::testing::TestWithParam<TNcPathType> {
protected:
    void SetUp() override {
        qz::test::EnsureApplication<QApplication>();
        env_.emplace();
        qz::reg::ResetForTest();
        qz::osinfo::ResetForTest();
        std::filesystem::create_directories(env_->dir + "/bin");
        qz::osinfo::SetProgramPathForTest(env_->dir + "/bin/QzWlan");
        store_.emplace();
        store_->SetPathType(GetParam());
        store_->SetPath(GetParam() == ptIniFile ? "colors.ini" : "\\Software\\QzTest\\Colors");
    }
    void TearDown() override {
        store_.reset();
        qz::osinfo::ResetForTest();
        qz::reg::ResetForTest();
        env_.reset();
    }
    std::optional<qz::test::PrivateEnvironment> env_;
    std::optional<TNcRegIniFile> store_;
};

// One object saves, and a fresh object loads the same section and gets the identical sixteen lines
// back.
TEST_P(CustomColorsStore, RoundTripReplacesTheList) {
    std::vector<std::string> custom = Defaults();
    custom[0] = "ColorA=00FF00";
    custom[15] = "ColorP=0000AB";
    {
        TNcCustomColors colors;
        colors.SetRegIniFile(&*store_);
        colors.SetColors(custom);
        colors.Save("Custom Colors");
    }
    TNcCustomColors colors;
    colors.SetRegIniFile(&*store_);
    colors.Load("Custom Colors");
    EXPECT_EQ(colors.Colors(), custom);

    colors.Load("Missing");  // an empty section gives the defaults
    EXPECT_EQ(colors.Colors(), Defaults());
}

// The stored "abc" loads as 000ABC. The loaded list holds only ColorA, so Load does not add the
// other fifteen defaults.
TEST_P(CustomColorsStore, LoadFixesUpAndABadStoredValueChangesNothing) {
    store_->WriteString("Colors", "ColorA", "abc");
    TNcCustomColors colors;
    colors.SetRegIniFile(&*store_);
    colors.Load("Colors");
    EXPECT_EQ(colors.Colors(), (std::vector<std::string>{"ColorA=000ABC"}));

    // A stored value that is not hex makes Load throw, and the list loaded before stays as it was.
    store_->WriteString("Colors", "ColorB", "zz");
    EXPECT_THROW(colors.Load("Colors"), qz::EConvertError);
    EXPECT_EQ(colors.Colors(), (std::vector<std::string>{"ColorA=000ABC"}));
}

// Once the store is deleted, the component's pointer reads null and Save throws ENoRegIniFile.
TEST_P(CustomColorsStore, ForgetsAStoreThatGoes) {
    TNcCustomColors colors;
    auto* other = new TNcRegIniFile;
    colors.SetRegIniFile(other);
    EXPECT_EQ(colors.RegIniFile(), other);
    delete other;
    EXPECT_EQ(colors.RegIniFile(), nullptr);
    EXPECT_THROW(colors.Save("Colors"), ENoRegIniFile);
}

// The third argument names the two instances Ini and Registry.
INSTANTIATE_TEST_SUITE_P(BothStores, CustomColorsStore, ::testing::Values(ptIniFile, ptRegistry),
                         [](const auto& info) {
                             return info.param == ptIniFile ? "Ini" : "Registry";
                         });

// ---- dialog component ----------------------------------------------------------

class Dialog : public ::testing::Test {
protected:
    void SetUp() override { qz::test::EnsureApplication<QApplication>(); }
};

// A dialog with no owner keeps the default TFont. Its poScreenCenter position matches
// CenterToParent being false.
TEST_F(Dialog, Defaults) {
    TNcDialogComponent dialog;
    EXPECT_EQ(dialog.Font(), qz::TFont{});
    EXPECT_EQ(dialog.Font().Name, "MS Sans Serif");
    EXPECT_EQ(dialog.Font().Size(), 8);
    EXPECT_TRUE(dialog.Font().Style.Empty());
    EXPECT_EQ(dialog.OriginLeft(), 100);
    EXPECT_EQ(dialog.OriginTop(), 100);
    EXPECT_EQ(dialog.Width(), 350);
    EXPECT_EQ(dialog.Height(), 300);
    EXPECT_EQ(dialog.BorderStyle(), qz::bsSizeable);
    EXPECT_EQ(dialog.HelpContext(), 0);
    EXPECT_FALSE(dialog.CenterToParent());
    EXPECT_EQ(dialog.Position(), qz::poScreenCenter);
    EXPECT_EQ(dialog.FrameColor(), COLOR_BTNSHADOW);
    EXPECT_EQ(dialog.FrameStyle(), fsFlat);
    EXPECT_FALSE(dialog.FrameVisible());
    EXPECT_EQ(dialog.FramingPreference(), fpXPThemes);
    EXPECT_EQ(dialog.CaptionOK(), "OK");
    EXPECT_EQ(dialog.CaptionCancel(), "Cancel");
    EXPECT_EQ(dialog.CaptionHelp(), "&Help");
}

// The font is copied from an owning form: name, point size, and bold and italic as fsBold and
// fsItalic. A child widget does not count as a form, so it leaves the default font in place.
TEST_F(Dialog, FontIsTheOwningFormsOnly) {
    QWidget form;
    QFont f("DejaVu Sans");
    f.setPointSize(11);
    f.setBold(true);
    f.setItalic(true);
    form.setFont(f);
    TNcDialogComponent owned(&form);
    EXPECT_EQ(owned.Font().Name, "DejaVu Sans");
    EXPECT_EQ(owned.Font().Size(), 11);
    qz::TFontStyles want;
    want.Include(qz::fsBold);
    want.Include(qz::fsItalic);
    EXPECT_EQ(owned.Font().Style, want);

    QWidget child(&form);  // a control, not a form
    TNcDialogComponent notAForm(&child);
    EXPECT_EQ(notAForm.Font(), qz::TFont{});

    // SetFont copies the font, so renaming other afterwards does not reach the dialog.
    qz::TFont other;
    other.Name = "Courier";
    other.SetSize(10);
    notAForm.SetFont(other);
    other.Name = "changed";
    EXPECT_EQ(notAForm.Font().Name, "Courier");
    EXPECT_EQ(notAForm.Font().Size(), 10);
}

// SetCenterToParent changes Position only when the flag itself changes. Setting true gives
// poOwnerFormCenter, and setting false gives poScreenCenter.
TEST_F(Dialog, CenterToParentSetsPositionOnlyWhenItChanges) {
    TNcDialogComponent dialog;
    dialog.SetCenterToParent(true);
    EXPECT_EQ(dialog.Position(), qz::poOwnerFormCenter);
    dialog.SetPosition(qz::poDesigned);
    dialog.SetCenterToParent(true);  // unchanged: Position stays
    EXPECT_EQ(dialog.Position(), qz::poDesigned);
    dialog.SetCenterToParent(false);
    EXPECT_FALSE(dialog.CenterToParent());
    EXPECT_EQ(dialog.Position(), qz::poScreenCenter);
}

TEST_F(Dialog, CenterFormPlacesTheFormAsPositionSays) {
    QWidget parent;
    parent.setGeometry(100, 80, 400, 300);
    QWidget form(&parent, Qt::Dialog);
    form.setGeometry(0, 0, 200, 100);
    TNcDialogComponent dialog;

    // The parent spans 100..499 by 80..379, so its centre is (299, 229). The 200 by 100 form is
    // moved so that its own centre lands there.
    dialog.SetCenterToParent(true);
    dialog.CenterForm(&form);
    EXPECT_EQ(form.geometry().center(), parent.geometry().center());

    dialog.SetCenterToParent(false);
    dialog.CenterForm(&form);
    // The form must have a screen before its centre can be compared with that screen's.
    ASSERT_NE(form.screen(), nullptr);
    EXPECT_EQ(form.geometry().center(), form.screen()->geometry().center());

    // With poDesigned, CenterForm leaves the form where it was moved, at (7, 9).
    dialog.SetPosition(qz::poDesigned);
    form.move(7, 9);
    dialog.CenterForm(&form);
    EXPECT_EQ(form.pos(), QPoint(7, 9));
}

}  // namespace
