// The frame controller: what reaches registered controls and when, its
// settings in both stores, and the properties of older stored forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/application.h"
#include "platform/framework/valuereader.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcCommon.h"

namespace {

using Log = std::vector<std::pair<std::string, QVariant>>;

// Publishes every setting and logs each write in order.
class FullEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Color READ Zero WRITE SetColor)
    Q_PROPERTY(int FocusColor READ Zero WRITE SetFocusColor)
    Q_PROPERTY(int DisabledColor READ Zero WRITE SetDisabledColor)
    Q_PROPERTY(int ReadOnlyColor READ Zero WRITE SetReadOnlyColor)
    Q_PROPERTY(bool ReadOnlyColorOnFocus READ No WRITE SetReadOnlyColorOnFocus)
    Q_PROPERTY(bool ParentColor READ No WRITE SetParentColor)
    Q_PROPERTY(int FlatButtonColor READ Zero WRITE SetFlatButtonColor)
    Q_PROPERTY(bool FlatButtons READ No WRITE SetFlatButtons)
    Q_PROPERTY(int FrameColor READ Zero WRITE SetFrameColor)
    Q_PROPERTY(int FrameHotColor READ Zero WRITE SetFrameHotColor)
    Q_PROPERTY(bool FrameHotTrack READ No WRITE SetFrameHotTrack)
    Q_PROPERTY(int FrameHotStyle READ Zero WRITE SetFrameHotStyle)
    Q_PROPERTY(QString FrameSides READ Text WRITE SetFrameSides)
    Q_PROPERTY(int FrameStyle READ Zero WRITE SetFrameStyle)
    Q_PROPERTY(bool FrameVisible READ No WRITE SetFrameVisible)
    Q_PROPERTY(int FramingPreference READ Zero WRITE SetFramingPreference)

public:
    // Every setter call in arrival order, as name and value, so tests can check both which
    // properties were pushed and their sequence.
    Log log;
    // Lets a test act in the middle of a push, for example removing or deleting controls.
    std::function<void()> onColor;  // run inside the Color setter
    // The readers return fixed values. Only the writes matter to these tests.
    int Zero() const { return 0; }
    bool No() const { return false; }
    QString Text() const { return {}; }
    // The write is logged before the hook runs, so it is recorded even if the hook destroys this
    // object.
    void SetColor(int v) {
        Put("Color", v);
        if (onColor)
            onColor();
    }
    void SetFocusColor(int v) { Put("FocusColor", v); }
    void SetDisabledColor(int v) { Put("DisabledColor", v); }
    void SetReadOnlyColor(int v) { Put("ReadOnlyColor", v); }
    void SetReadOnlyColorOnFocus(bool v) { Put("ReadOnlyColorOnFocus", v); }
    void SetParentColor(bool v) { Put("ParentColor", v); }
    void SetFlatButtonColor(int v) { Put("FlatButtonColor", v); }
    void SetFlatButtons(bool v) { Put("FlatButtons", v); }
    void SetFrameColor(int v) { Put("FrameColor", v); }
    void SetFrameHotColor(int v) { Put("FrameHotColor", v); }
    void SetFrameHotTrack(bool v) { Put("FrameHotTrack", v); }
    void SetFrameHotStyle(int v) { Put("FrameHotStyle", v); }
    void SetFrameSides(const QString& v) { Put("FrameSides", v); }
    void SetFrameStyle(int v) { Put("FrameStyle", v); }
    void SetFrameVisible(bool v) { Put("FrameVisible", v); }
    void SetFramingPreference(int v) { Put("FramingPreference", v); }

private:
    void Put(const char* name, QVariant v) { log.emplace_back(name, std::move(v)); }
};

// Publishes a few settings and takes only Color and FrameSides of them.
class PartialEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(QString FrameSides MEMBER sides)
    Q_PROPERTY(bool FrameVisible MEMBER visible)
    Q_PROPERTY(int FrameControllerNotifications MEMBER notifications)

public:
    int color = 0;
    QString sides;
    bool visible = false;
    // Opts in to only two settings. The test expects GetNotifications to report 0x1001 for this
    // value, and the other published properties to stay untouched.
    int notifications = (1 << fcpColor) | (1 << fcpFrameSides);
};

// Fetches the settings itself.
class CustomEdit : public QWidget, public INcCustomFramingNotification {
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER color)

public:
    int color = 0;
    // Counts framing-change notifications. `color` should stay 0 because this control is only
    // told, never written to.
    int told = 0;
    void NotifyFramingChanged() override { ++told; }
};

// Property names from a log, in order, for comparing push sequences.
std::vector<std::string> Names(const Log& log) {
    std::vector<std::string> names;
    for (const auto& [name, value] : log)
        names.push_back(name);
    return names;
}

// Each test gets a private environment, a reset registry and OS info, and a program path inside a
// fresh "bin" directory, where the broken-file test writes its settings file.
class Framing : public ::testing::Test {
protected:
    void SetUp() override {
        qz::test::EnsureApplication<QApplication>();
        env_.emplace();
        qz::reg::ResetForTest();
        qz::osinfo::ResetForTest();
        program_ = env_->dir + "/bin";
        std::filesystem::create_directories(program_);
        qz::osinfo::SetProgramPathForTest(program_ + "/QzWlan");
        qz::Application::Instance().SetTitle("QzWlan");
    }
    void TearDown() override {
        qz::osinfo::ResetForTest();
        qz::reg::ResetForTest();
        env_.reset();
    }
    std::optional<qz::test::PrivateEnvironment> env_;
    std::string program_;
};

// Registration pushes all 16 properties once, ParentColor first. A second AddControl of the same
// control pushes nothing and does not register it twice.
TEST_F(Framing, RegisteringPushesEverythingOnceInOrder) {
    TNcFrameController fc;
    FullEdit edit;
    fc.AddControl(&edit);
    EXPECT_EQ(Names(edit.log),
              (std::vector<std::string>{"ParentColor", "Color", "DisabledColor", "ReadOnlyColor",
                                        "ReadOnlyColorOnFocus", "FocusColor", "FlatButtonColor",
                                        "FlatButtons", "FrameColor", "FrameHotColor",
                                        "FrameHotTrack", "FrameHotStyle", "FrameSides",
                                        "FrameStyle", "FrameVisible", "FramingPreference"}));
    // Returns the first logged value for a name, or an empty QVariant if it was never pushed.
    const auto value = [&](const char* name) {
        for (const auto& [n, v] : edit.log)
            if (n == name)
                return v;
        return QVariant();
    };
    EXPECT_EQ(value("Color").toInt(), COLOR_WINDOW);
    EXPECT_EQ(value("DisabledColor").toInt(), COLOR_BTNFACE);
    // The expected value is compared as a signed int because that is how the property carries it.
    EXPECT_EQ(value("ReadOnlyColor").toInt(), static_cast<int>(0x80000018));
    EXPECT_EQ(value("FrameHotStyle").toInt(), fsFlatBold);
    EXPECT_EQ(value("FrameSides").toString(), "[sdLeft,sdTop,sdRight,sdBottom]");
    EXPECT_EQ(value("FramingPreference").toInt(), fpXPThemes);
    edit.log.clear();
    fc.AddControl(&edit);  // already there
    EXPECT_TRUE(edit.log.empty());
    fc.SetFrameColor(0x123456);
    // One entry, not two, shows the duplicate AddControl left a single registration.
    EXPECT_EQ(edit.log.size(), 1u);  // registered once
    // With the parent's colour, Color is left out of a full push.
    fc.SetParentColor(true);
    edit.log.clear();
    fc.UpdateControls();
    // Under ParentColor a full push goes straight from ParentColor to DisabledColor.
    EXPECT_EQ(Names(edit.log)[0], "ParentColor");
    EXPECT_EQ(Names(edit.log)[1], "DisabledColor");
    edit.log.clear();
    fc.SetParentColor(false);
    // Turning ParentColor off pushes it and then Color, and nothing else.
    EXPECT_EQ(Names(edit.log), (std::vector<std::string>{"ParentColor", "Color"}));
}

TEST_F(Framing, SettersPushOnlyTheirOwnProperty) {
    TNcFrameController fc;
    FullEdit edit;
    fc.AddControl(&edit);
    edit.log.clear();
    // FocusColor follows a Color it equalled, without a push of its own.
    fc.SetParentColor(true);
    edit.log.clear();
    fc.SetColor(0x00FF00);
    // FocusColor had equalled Color, so it follows the change without being pushed itself.
    EXPECT_EQ(fc.FocusColor(), 0x00FF00);
    EXPECT_FALSE(fc.ParentColor());
    ASSERT_EQ(Names(edit.log), std::vector<std::string>{"Color"});
    EXPECT_EQ(edit.log[0].second.toInt(), 0x00FF00);
    fc.SetFocusColor(0x0000FF);
    fc.SetColor(0x111111);
    // Once FocusColor differs from Color, later Color changes leave it alone.
    EXPECT_EQ(fc.FocusColor(), 0x0000FF);
    // Unchanged values push nothing.
    edit.log.clear();
    fc.SetColor(0x111111);
    fc.SetFrameStyle(fsFlat);
    fc.SetFrameSides(AllSides);
    EXPECT_TRUE(edit.log.empty());
    // A real change to the sides pushes one property, serialised as a bracketed list of side
    // names.
    fc.SetFrameSides(TSides{sdLeft, sdTop});
    ASSERT_EQ(edit.log.size(), 1u);
    EXPECT_EQ(edit.log[0].second.toString(), "[sdLeft,sdTop]");
}

// Turning hot tracking on makes the frame visible and, outside loading, widens the sides to all
// four. While loading the stored sides are kept.
TEST_F(Framing, HotTrackingShowsTheFrameOnAllSidesUnlessLoading) {
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading);
        TNcFrameController fc;
        FullEdit edit;
        fc.AddControl(&edit);
        fc.SetFrameSides(TSides{sdTop});
        edit.log.clear();
        if (loading)
            fc.BeginLoad();
        fc.SetFrameHotTrack(true);
        EXPECT_TRUE(fc.FrameVisible());
        EXPECT_EQ(fc.FrameSides(), loading ? TSides{sdTop} : AllSides);
        EXPECT_EQ(Names(edit.log), (std::vector<std::string>{"FrameVisible", "FrameHotTrack"}));
        if (loading) {
            edit.log.clear();
            // Loaded ends the loading state with one full push of all 16 properties.
            fc.Loaded();  // one full push when the form is in
            EXPECT_EQ(edit.log.size(), 16u);
            EXPECT_FALSE(fc.Loading());
        }
    }
}

TEST_F(Framing, NotificationSetsAndTheInterfaceDecideWhatArrives) {
    TNcFrameController fc;
    PartialEdit partial;
    CustomEdit custom;
    QObject notAControl;
    fc.AddControl(&partial);
    fc.AddControl(&custom);
    // A QObject that was never registered is ignored, even when all properties are requested.
    fc.UpdateControlFrame(&notAControl, fcpAll);  // ignored
    EXPECT_EQ(partial.color, COLOR_WINDOW);
    EXPECT_EQ(partial.sides, "[sdLeft,sdTop,sdRight,sdBottom]");
    // The custom control is notified once at registration and no property is written to it.
    EXPECT_EQ(custom.told, 1);
    EXPECT_EQ(custom.color, 0);  // told, never written to
    fc.SetFrameVisible(true);
    fc.UpdateControls();
    EXPECT_FALSE(partial.visible);  // its set lacks the bit
    // Three notifications: registration, SetFrameVisible, then UpdateControls.
    EXPECT_EQ(custom.told, 3);
    fc.SetColor(0x445566);
    EXPECT_EQ(partial.color, 0x445566);
    EXPECT_EQ(custom.color, 0);
    EXPECT_EQ(TNcFrameController::GetNotifications(&partial), 0x1001);
    FullEdit full;
    // A control without its own notification set reports all 16 bits, 0xFFFF.
    EXPECT_EQ(TNcFrameController::GetNotifications(&full), 0xFFFF);
}

// Nested BeginUpdate calls hold back pushes until the outermost EndUpdate, which sends one full
// push. An extra EndUpdate also pushes everything and leaves the counter at 0.
TEST_F(Framing, UpdatesNestAndAnUnmatchedEndPushesEverything) {
    TNcFrameController fc;
    FullEdit edit;
    fc.AddControl(&edit);
    edit.log.clear();
    fc.BeginUpdate();
    fc.BeginUpdate();
    fc.SetColor(0x1);
    fc.SetFrameStyle(fsRaised);
    fc.EndUpdate();
    EXPECT_TRUE(edit.log.empty());
    fc.EndUpdate();
    EXPECT_EQ(edit.log.size(), 16u);
    edit.log.clear();
    fc.EndUpdate();  // without a BeginUpdate
    EXPECT_EQ(edit.log.size(), 16u);
    edit.log.clear();
    // With the counter back at 0 a setter pushes immediately.
    fc.SetFrameStyle(fsBump);  // the counter stayed at 0
    EXPECT_EQ(edit.log.size(), 1u);
}

// Controls deleted or removed while registered, or in the middle of a push, must not be written to
// afterwards.
TEST_F(Framing, ControlsGoingAwayDuringAndBetweenPushes) {
    TNcFrameController fc;
    auto* first = new FullEdit;
    auto* second = new FullEdit;
    FullEdit third;
    fc.AddControl(first);
    fc.AddControl(second);
    fc.AddControl(&third);
    // `first` is destroyed without RemoveControl, and the following pushes must not reach it.
    delete first;  // destroyed while registered
    // The second one's setter destroys itself and unregisters the third.
    second->onColor = [&] {
        fc.RemoveControl(&third);
        delete second;
    };
    third.log.clear();
    fc.SetColor(0x222222);
    // `third` was removed before its turn in the same push, so nothing reached it.
    EXPECT_TRUE(third.log.empty());  // removed before its turn
    fc.SetColor(0x333333);           // nothing left
    fc.AddControl(&third);
    third.log.clear();
    fc.SetColor(0x444444);
    EXPECT_EQ(third.log.size(), 1u);
    fc.RemoveControl(&third);
    // Removing an already removed control is accepted.
    fc.RemoveControl(&third);
    fc.SetColor(0x555555);
    EXPECT_EQ(third.log.size(), 1u);
}

// Every setting written with Save must come back with Load in both the ini-file and registry
// stores.
TEST_F(Framing, SettingsRoundTripInBothStores) {
    for (const TNcPathType type : {ptIniFile, ptRegistry}) {
        SCOPED_TRACE(type);
        TNcRegIniFile store;
        store.SetPathType(type);
        store.SetPath(type == ptIniFile ? "framing.ini" : "Software\\QzWlan\\Framing");
        TNcFrameController out;
        out.SetRegIniFile(&store);
        out.SetColor(0x0A0B0C);
        out.SetFocusColor(0x0D0E0F);
        out.SetFlatButtonColor(0x101112);
        out.SetFlatButtons(false);
        out.SetDisabledColor(0x131415);
        out.SetReadOnlyColor(qz::SystemColor(3));
        out.SetReadOnlyColorOnFocus(true);
        out.SetFrameColor(0x161718);
        out.SetFrameHotColor(0x191A1B);
        out.SetFrameHotTrack(true);
        out.SetFrameHotStyle(fsFlatRounded);
        out.SetFrameSides(TSides{sdRight, sdBottom});
        out.SetFrameStyle(fsPopup);
        out.SetFramingPreference(fpCustomFraming);
        // ParentColor is set last, and the check below shows it is neither saved nor loaded.
        out.SetParentColor(true);
        out.Save("Look");

        TNcFrameController in;
        in.SetRegIniFile(&store);
        FullEdit edit;
        in.AddControl(&edit);
        edit.log.clear();
        in.Load("Look");
        // Load delivers its changes as one full push, not one push per setting.
        EXPECT_EQ(edit.log.size(), 16u);  // one full push
        EXPECT_EQ(in.Color(), 0x0A0B0C);
        EXPECT_EQ(in.FocusColor(), 0x0D0E0F);
        EXPECT_EQ(in.FlatButtonColor(), 0x101112);
        EXPECT_FALSE(in.FlatButtons());
        EXPECT_EQ(in.DisabledColor(), 0x131415);
        EXPECT_EQ(in.ReadOnlyColor(), qz::SystemColor(3));
        EXPECT_TRUE(in.ReadOnlyColorOnFocus());
        EXPECT_EQ(in.FrameColor(), 0x161718);
        EXPECT_EQ(in.FrameHotColor(), 0x191A1B);
        EXPECT_TRUE(in.FrameHotTrack());
        EXPECT_EQ(in.FrameHotStyle(), fsFlatRounded);
        EXPECT_EQ(in.FrameSides(), (TSides{sdRight, sdBottom}));
        EXPECT_EQ(in.FrameStyle(), fsPopup);
        // Never set directly: hot tracking turned it on before saving.
        EXPECT_TRUE(in.FrameVisible());
        EXPECT_EQ(in.FramingPreference(), fpCustomFraming);
        EXPECT_FALSE(in.ParentColor());  // neither written nor read
        EXPECT_FALSE(store.ValueExists("Look", "ParentColor"));
        // Sides are stored as one boolean per side rather than as a single value.
        EXPECT_TRUE(store.ReadBool("Look", "FrameSides_Right", false));
        EXPECT_FALSE(store.ReadBool("Look", "FrameSides_Left", true));
    }
}

// Loading a section with no values resets every setting to its load default, not to the values set
// before. Out-of-range stored enumerations also fall back to their defaults.
TEST_F(Framing, MissingAndOutOfRangeValuesTakeTheDefaults) {
    TNcRegIniFile store;
    store.SetPath("framing.ini");
    TNcFrameController fc;
    fc.SetRegIniFile(&store);
    fc.SetDisabledColor(0x1);
    fc.SetFrameSides(TSides{sdLeft});
    fc.SetFrameHotStyle(fsBump);
    fc.Load("Empty");
    // The load default for DisabledColor differs from a new controller's.
    EXPECT_EQ(fc.DisabledColor(), COLOR_WINDOW);  // not a new controller's COLOR_BTNFACE
    EXPECT_EQ(fc.FrameSides(), AllSides);
    EXPECT_EQ(fc.FrameHotStyle(), fsFlatBold);
    EXPECT_EQ(fc.FrameStyle(), fsFlat);
    EXPECT_TRUE(fc.FlatButtons());
    EXPECT_EQ(fc.ReadOnlyColor(), COLOR_INFOBK);
    EXPECT_EQ(fc.FramingPreference(), fpXPThemes);

    struct Case {
        const char* name;
        int stored;
    };
    const Case cases[] = {{"FrameHotStyle", 12},    {"FrameHotStyle", -1},
                          {"FrameStyle", 12},       {"FrameStyle", 255},
                          {"FramingPreference", 2}, {"FramingPreference", -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
        store.EraseSection("Bad");
        store.WriteInteger("Bad", c.name, c.stored);
        // Non-default values are set before each load so the assertions prove that Load replaced
        // them.
        fc.SetFrameHotStyle(fsRaised);
        fc.SetFrameStyle(fsRaised);
        fc.SetFramingPreference(fpCustomFraming);
        fc.Load("Bad");
        EXPECT_EQ(fc.FrameHotStyle(), fsFlatBold);
        EXPECT_EQ(fc.FrameStyle(), fsFlat);
        EXPECT_EQ(fc.FramingPreference(), fpXPThemes);
    }
    // An in-range stored value is taken as written.
    store.WriteInteger("Good", "FrameStyle", fsFlatRounded);
    fc.Load("Good");
    EXPECT_EQ(fc.FrameStyle(), fsFlatRounded);
}

// Missing stores and unreadable files throw, and the controller's values, pushes and update
// counter stay as they were.
TEST_F(Framing, FailuresChangeNothing) {
    TNcFrameController fc;
    FullEdit edit;
    fc.AddControl(&edit);
    fc.SetColor(0x777777);
    edit.log.clear();
    try {
        fc.Load("Look");
        FAIL();
    } catch (const ENoRegIniFile& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot load Custom Framing settings--No TNcRegIniFile component specified");
    }
    try {
        fc.Save("Look");
        FAIL();
    } catch (const ENoRegIniFile& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot save Custom Framing settings--No TNcRegIniFile component specified");
    }
    // A settings file the store refuses to read.
    {
        std::ofstream f(program_ + "/broken.ini", std::ios::binary);
        // The embedded NUL byte makes the store reject the file.
        f << "[Look]\nColor=5\n" << std::string(1, '\0') << "FrameStyle=3\n";
    }
    TNcRegIniFile store;
    store.SetPath("broken.ini");
    fc.SetRegIniFile(&store);
    EXPECT_THROW(fc.Load("Look"), qz::ini::EIniFileException);
    EXPECT_EQ(fc.Color(), 0x777777);
    EXPECT_TRUE(edit.log.empty());
    // One push shows the failed load did not leave the controller in an open update.
    fc.SetFrameStyle(fsGroove);  // the update was closed
    EXPECT_EQ(edit.log.size(), 1u);
}

// Deleting the assigned store clears the controller's pointer, so a later Save throws instead of
// using it.
TEST_F(Framing, TheStoreGoingAwayIsForgotten) {
    TNcFrameController fc;
    auto* store = new TNcRegIniFile;
    fc.SetRegIniFile(store);
    EXPECT_EQ(fc.RegIniFile(), store);
    delete store;
    EXPECT_EQ(fc.RegIniFile(), nullptr);
    EXPECT_THROW(fc.Save("Look"), ENoRegIniFile);
}

// Assign copies every setting and delivers one full push. Anything other than another controller,
// including null, throws std::invalid_argument.
TEST_F(Framing, AssignCopiesEverySettingWithOneUpdate) {
    TNcFrameController from;
    from.SetColor(0x010203);
    from.SetFrameHotTrack(true);
    from.SetFrameSides(TSides{sdLeft});
    from.SetFrameStyle(fsButtonUp);
    from.SetParentColor(true);
    from.SetFramingPreference(fpCustomFraming);
    TNcFrameController to;
    FullEdit edit;
    to.AddControl(&edit);
    edit.log.clear();
    to.Assign(&from);
    // 15 entries: the full push leaves out Color because ParentColor was copied as true.
    EXPECT_EQ(edit.log.size(), 15u);  // one full push, Color left out under ParentColor
    EXPECT_EQ(to.Color(), 0x010203);
    // FocusColor followed Color on the source, and that value is copied too.
    EXPECT_EQ(to.FocusColor(), 0x010203);
    EXPECT_TRUE(to.FrameHotTrack());
    EXPECT_TRUE(to.FrameVisible());
    EXPECT_EQ(to.FrameSides(), TSides{sdLeft});
    EXPECT_EQ(to.FrameStyle(), fsButtonUp);
    EXPECT_TRUE(to.ParentColor());
    EXPECT_EQ(to.FramingPreference(), fpCustomFraming);
    TNcRegIniFile other;
    EXPECT_THROW(to.Assign(&other), std::invalid_argument);
    EXPECT_THROW(to.Assign(nullptr), std::invalid_argument);
}

// A value that is only a type marker, such as True, False or Set.
qz::StoredValue Marker(qz::ValueType type) {
    return {type, 0, ""};
}

// An identifier value with the given text.
qz::StoredValue Ident(const char* s) {
    return {qz::ValueType::Ident, 0, s};
}

// Legacy property names are mapped onto the current settings. Names are matched without regard to
// case, and unrecognised identifiers fall back to defaults.
TEST_F(Framing, OlderStoredPropertiesLoad) {
    using qz::ValueType;
    {
        TNcFrameController fc;
        // Reading the flag while loading: the expected sides are not checked here, unlike the
        // hot-tracking test above.
        fc.BeginLoad();
        qz::ValueReader r({Marker(ValueType::True)});
        EXPECT_TRUE(qz::ReadDefinedProperty(fc, "FrameFlat", r));
        EXPECT_TRUE(fc.FrameHotTrack());
        EXPECT_EQ(fc.FrameStyle(), fsStatus);
        EXPECT_EQ(fc.FrameHotStyle(), fsLowered);
    }
    {
        TNcFrameController fc;
        fc.SetFrameHotTrack(true);
        qz::ValueReader r({Marker(ValueType::False)});
        EXPECT_TRUE(qz::ReadDefinedProperty(fc, "frameflat", r));
        EXPECT_FALSE(fc.FrameHotTrack());
        EXPECT_EQ(fc.FrameStyle(), fsFlat);
        EXPECT_EQ(fc.FrameHotStyle(), fsFlatBold);
    }
    struct Case {
        const char* ident;
        TFrameStyleEx want;
    };
    const Case cases[] = {{"fsGroove", fsGroove},
                          {"FSFLATROUNDED", fsFlatRounded},
                          {"fsNone", fsNone},
                          {"fsSunken", fsFlatBold},
                          {"", fsFlatBold}};
    // Each legacy style read must consume exactly its one value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        TNcFrameController fc;
        qz::ValueReader r({Ident(c.ident)});
        EXPECT_TRUE(qz::ReadDefinedProperty(fc, "FrameFocusStyle", r));
        EXPECT_EQ(fc.FrameHotStyle(), c.want);
        EXPECT_TRUE(r.AtEnd());
    }
    TNcFrameController fc;
    // An identifier followed by an integer, to show the reader takes only the identifier.
    qz::ValueReader r({Ident("fsxSomething"), {ValueType::Integer, 7, ""}});
    EXPECT_TRUE(qz::ReadDefinedProperty(fc, "FrameFlatStyle", r));
    EXPECT_EQ(r.NextValue(), ValueType::Integer);  // consumed one value only
    // An unknown property name returns false and leaves the next value unread.
    EXPECT_FALSE(qz::ReadDefinedProperty(fc, "FrameShape", r));
    EXPECT_EQ(r.ReadInteger(), 7);
    // Wrong kinds are read errors, not guesses.
    qz::ValueReader wrong({{ValueType::Integer, 1, ""}});
    // An integer where a boolean is expected throws rather than being converted.
    EXPECT_THROW(qz::ReadDefinedProperty(fc, "FrameFlat", wrong), qz::EReadError);
}

// Each legacy reader discards exactly one stored value. A set counts as its marker plus
// identifiers up to an empty one, and an enumeration value may also be a boolean marker.
TEST_F(Framing, OldPropertyReadersConsumeOneValueEach) {
    using qz::ValueType;
    qz::ValueReader r({Marker(ValueType::True),
                       {ValueType::Integer, -3, ""},
                       {ValueType::String, 0, "text"},
                       Ident("alEnum"),
                       Marker(ValueType::True),  // a Boolean enumeration's value
                       Ident("anIdent"),
                       Marker(ValueType::Set),
                       Ident("a"),
                       Ident("b"),
                       Ident(""),
                       Marker(ValueType::Set),
                       Ident(""),
                       Marker(ValueType::False)});
    TNcOldPropReader::ReadOldBooleanProp(r);
    TNcOldPropReader::ReadOldIntegerProp(r);
    TNcOldPropReader::ReadOldStringProp(r);
    TNcOldPropReader::ReadOldEnumProp(r);
    TNcOldPropReader::ReadOldEnumProp(r);
    TNcOldPropReader::ReadOldIdentProp(r);
    TNcOldPropReader::ReadOldSetProp(r);
    TNcOldPropReader::ReadOldSetProp(r);  // an empty set
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_TRUE(r.AtEnd());
    // Reading a set with nothing left throws.
    EXPECT_THROW(TNcOldPropReader::ReadOldSetProp(r), qz::EReadError);
    std::vector<qz::StoredValue> written;
    // The legacy writer adds nothing, so legacy properties are read but never saved.
    TNcOldPropReader::WriteOldProp(written);
    EXPECT_TRUE(written.empty());
}

}  // namespace

#include "ncframing_test.moc"
