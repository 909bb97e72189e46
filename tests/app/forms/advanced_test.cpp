// The advanced radio settings of the "Available Network" page: created
// hidden, and what "Apply", "Set Default", the bars and the edits do when the
// area is shown.
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <string>
#include <thread>
#include <vector>

#include "app/core/AdvancedLogic.h"
#include "tests/app/forms/mainform_fixture.h"

namespace {

using mainform::MainFormTest;
namespace sim = qz::sim;

// Tests the advanced area through its widget names, the simulated library's call log and the
// recorded message boxes.
class AdvancedTest : public MainFormTest {
protected:
    // Brought up with the window showing, so boxes show.
    TMain_Form& Shown(const std::string& air = mainform::kOneAdapter) {
        TMain_Form& form = BroughtUp(air);
        form.show();
        // The test clock runs on after showing, so work started by show has finished before the
        // test acts.
        clock_.RunFor(100);
        return form;
    }
    void SetThresholds(const char* fragmentation, const char* rts) {
        // Only the edits are written; "Apply" takes the thresholds from them.
        Find<QLineEdit>("Frag_thres_edit")->setText(fragmentation);
        Find<QLineEdit>("RTS_thres_edit")->setText(rts);
    }
    // The set calls (and rescans) of one "Apply", with their arguments and
    // their time after the click.
    std::vector<std::string> Apply() {
        // The log is cleared first, so only calls caused by this click are listed.
        sim::ClearCallLog();
        const qz::Millis start = clock_.Now();
        Find<QPushButton>("Button3")->click();
        std::vector<std::string> out;
        for (const auto& c : sim::CallLog()) {
            // Calls from other threads are dropped. The rfind at position 0 is a prefix test, so
            // only QZ_Set… calls and QZ_Rescan are kept.
            if (c.thread != std::this_thread::get_id() ||
                (c.function.rfind("QZ_Set", 0) != 0 && c.function != "QZ_Rescan")) {
                continue;
            }
            std::string line = c.args.empty() ? c.function : c.function + "(" + c.args + ")";
            // A call made at the click's time gets no suffix; a later call gets its delay, as in
            // "QZ_Rescan +1".
            if (c.at != start)
                line += " +" + std::to_string(c.at - start);
            out.push_back(line);
        }
        return out;
    }
    // Each recorded box becomes "text / caption", and the record is cleared so the next check sees
    // only new boxes.
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& c : boxes_.Calls())
            out.push_back(c.text + " / " + c.caption);
        boxes_.Clear();
        return out;
    }
    // The mode list starts empty, so tests that need a mode call add these two.
    void AddTwoModes() { Find<QComboBox>("mode_check")->addItems({"802.11b/g/n", "802.11b/g"}); }
};

TEST_F(AdvancedTest, AreaIsCreatedHiddenWithAnEmptyModeList) {
    Shown();
    for (const char* name :
         {"PowerSave_Group", "Connection_Group", "Threshold_Group", "Button3", "Advance_default"}) {
        // isVisibleTo against the shown form shows the groups and buttons are hidden themselves,
        // not merely inside a hidden window.
        EXPECT_FALSE(Find<QWidget>(name)->isVisibleTo(form_.get())) << name;
    }
    EXPECT_EQ(Find<QComboBox>("mode_check")->count(), 0);
    EXPECT_EQ(Find<QComboBox>("Datarate_check")->count(), 0);
    EXPECT_EQ(Find<QComboBox>("Preamble_mode_check")->itemText(2), "Auto");
    EXPECT_EQ(Find<QComboBox>("Channel_Plan_check")->count(), 9);
    EXPECT_EQ(Find<QComboBox>("Channel_Plan_check")->itemText(8), "TELEC");
    const QSlider* fragmentation = Find<QSlider>("Fragment_TrackBar");
    EXPECT_EQ(fragmentation->minimum(), 256);
    EXPECT_EQ(fragmentation->maximum(), 2432);
    EXPECT_EQ(fragmentation->value(), 256);
    EXPECT_EQ(Find<QSlider>("RTS_TrackBar")->minimum(), 0);
}

TEST_F(AdvancedTest, ThresholdsOutOfRangeOrNotWholeNumbersAreRefused) {
    Shown();
    // Fragmentation takes 256 to 2432 and RTS takes 0 to 2432. A row with both out of range shows
    // only the fragmentation box, so fragmentation is checked first.
    const std::string frag = std::string(kFragmentRangeText) + " / Error";
    const std::string rts = std::string(kRtsRangeText) + " / Error";
    struct Row {
        const char *fragmentation, *rts;
        std::string box;  // empty: accepted
    };
    const Row rows[] = {
        {"256", "0", ""},    {"2432", "2432", ""}, {"255", "0", frag},     {"2433", "0", frag},
        {"abc", "0", frag},  {"", "0", frag},      {"2.5", "0", frag},     {"256", "2433", rts},
        {"256", "1,0", rts}, {"256", "", rts},     {"2433", "2433", frag},
    };
    // Power save "m" is checked, so accepted rows have a difference to send.
    Find<QRadioButton>("power_save_m")->setChecked(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fragmentation) + " / " + row.rts);
        SetThresholds(row.fragmentation, row.rts);
        const std::vector<std::string> calls = Apply();
        if (row.box.empty()) {
            EXPECT_EQ(Boxes(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(Boxes(), std::vector<std::string>{row.box});
            EXPECT_EQ(calls, std::vector<std::string>{});  // refused: nothing is sent
        }
        // Puts the adapter's power-save mode back to 0, so every row starts from the same adapter
        // state.
        QZ_SetPowerSaveMode(0);
    }
    // Hidden, the window shows no box; nothing is sent either.
    form_->hide();
    SetThresholds("255", "0");
    EXPECT_EQ(Apply(), std::vector<std::string>{});
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(AdvancedTest, ApplySendsOnlyWhatDiffers) {
    Shown();
    // The adapter's values: power save 0, preamble 1, both thresholds 2432.
    SetThresholds("2432", "2432");
    // Thresholds equal to the adapter's values send nothing.
    EXPECT_EQ(Apply(), std::vector<std::string>{});
    // With the empty mode list only the power-save mode goes, whatever the
    // other controls say.
    Find<QRadioButton>("power_save_x")->setChecked(true);
    Find<QComboBox>("Preamble_mode_check")->setCurrentIndex(1);
    SetThresholds("1000", "500");
    EXPECT_EQ(Apply(), std::vector<std::string>{"QZ_SetPowerSaveMode(2)"});
    // The adapter now holds mode 2, so a second click has nothing left to send.
    EXPECT_EQ(Apply(), std::vector<std::string>{});
}

TEST_F(AdvancedTest, ApplyWithTwoModes) {
    struct Row {
        const char* name;
        int mode, preamble;
        const char* fragmentation;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"first mode, preamble index 1 gives 2",
         0,
         1,
         "2432",
         {"QZ_SetWirelessMode(1) +1", "QZ_SetAdhocDefaultWirelessMode(1) +1",
          "QZ_SetPreambleMode(2) +1", "QZ_Rescan +1"}},
        {"second mode, preamble index 2 gives 1 (unchanged), a threshold",
         1,
         2,
         "1000",
         {"QZ_SetWirelessMode(0) +1", "QZ_SetAdhocDefaultWirelessMode(0) +1",
          "QZ_SetFragmentationThreshold(1000) +1"}},
        {"preamble index 0 gives 0",
         1,
         0,
         "2432",
         {"QZ_SetWirelessMode(0) +1", "QZ_SetAdhocDefaultWirelessMode(0) +1",
          "QZ_SetPreambleMode(0) +1", "QZ_Rescan +1"}},
        {"no preamble chosen: no preamble call",
         1,
         -1,
         "2432",
         {"QZ_SetWirelessMode(0) +1", "QZ_SetAdhocDefaultWirelessMode(0) +1"}},
        {"no mode chosen: no mode call", -1, -1, "300", {"QZ_SetFragmentationThreshold(300)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture is rebuilt for each row, so earlier sets do not change the adapter values
        // the next row compares against.
        TearDown();
        SetUp();
        Shown();
        AddTwoModes();
        Find<QComboBox>("mode_check")->setCurrentIndex(row.mode);
        Find<QComboBox>("Preamble_mode_check")->setCurrentIndex(row.preamble);
        SetThresholds(row.fragmentation, "2432");
        EXPECT_EQ(Apply(), row.calls);
    }
}

TEST_F(AdvancedTest, SetDefaultResetsTheControlsAndSendsNothing) {
    struct Row {
        int channelPlan;
        int index;
    };
    // The channel plan item follows the adapter's channel plan. Plan 12 has no item among the
    // nine, so it leaves no selection.
    for (const Row& row : {Row{3, 3}, Row{8, 8}, Row{12, -1}}) {
        SCOPED_TRACE(row.channelPlan);
        TearDown();
        SetUp();
        // Each row's adapter differs only in its "channelPlan" value.
        Shown(mainform::Air(mainform::Adapter(
            0, (R"(, "channelPlan": )" + std::to_string(row.channelPlan)).c_str())));
        AddTwoModes();
        Find<QComboBox>("mode_check")->setCurrentIndex(0);
        Find<QRadioButton>("power_save_m")->setChecked(true);
        Find<QComboBox>("Preamble_mode_check")->setCurrentIndex(0);
        Find<QComboBox>("Channel_Plan_check")->setCurrentIndex(1);
        // Every control is moved off its default first, so the click visibly puts it back.
        Find<QSlider>("RTS_TrackBar")->setValue(7);
        sim::ClearCallLog();
        Find<QPushButton>("Advance_default")->click();
        std::vector<std::string> calls;
        for (const auto& c : sim::CallLog())
            calls.push_back(c.function);
        // "Set Default" only reads the permanent channel set from the adapter and sends no set
        // call.
        EXPECT_EQ(calls, std::vector<std::string>{"QZ_GetStatusPermanentChannelSet"});
        EXPECT_EQ(Find<QComboBox>("mode_check")->currentIndex(), 1);
        EXPECT_TRUE(Find<QRadioButton>("power_save_n")->isChecked());
        EXPECT_EQ(Find<QComboBox>("Preamble_mode_check")->currentIndex(), 2);
        EXPECT_EQ(Find<QComboBox>("Channel_Plan_check")->currentIndex(), row.index);
        EXPECT_EQ(Find<QLineEdit>("Frag_thres_edit")->text(), "2432");
        EXPECT_EQ(Find<QLineEdit>("RTS_thres_edit")->text(), "2432");
        EXPECT_EQ(Find<QSlider>("Fragment_TrackBar")->value(), 2432);
        EXPECT_EQ(Find<QSlider>("RTS_TrackBar")->value(), 2432);
    }
}

TEST_F(AdvancedTest, BarsAndEditsFollowEachOther) {
    Shown();
    QSlider* bar = Find<QSlider>("Fragment_TrackBar");
    QLineEdit* edit = Find<QLineEdit>("Frag_thres_edit");
    // The bar changes the edit at once, while the edit moves the bar only on editingFinished.
    bar->setValue(1500);
    EXPECT_EQ(edit->text(), "1500");
    edit->setText("700");
    emit edit->editingFinished();
    EXPECT_EQ(bar->value(), 700);
    // Out of the bar's range: the bar stops at its end and the edit shows it.
    edit->setText("100");
    emit edit->editingFinished();
    // 100 is below the bar's minimum, so the bar stops at 256 and the edit is rewritten to match.
    EXPECT_EQ(bar->value(), 256);
    EXPECT_EQ(edit->text(), "256");
    // Empty or not a whole number: nothing changes.
    for (const char* text : {"", "7.5"}) {
        edit->setText(text);
        emit edit->editingFinished();
        EXPECT_EQ(bar->value(), 256);
        EXPECT_EQ(edit->text(), text);
    }
    QSlider* rtsBar = Find<QSlider>("RTS_TrackBar");
    QLineEdit* rts = Find<QLineEdit>("RTS_thres_edit");
    // The RTS bar is first moved to 0 through the edit, so setValue(42) is a change the edit must
    // follow.
    rts->setText("0");
    emit rts->editingFinished();
    rtsBar->setValue(42);
    EXPECT_EQ(rts->text(), "42");

    // The key filter: letters and bytes above 0x7F are dropped.
    rts->clear();
    for (const QChar c : QString::fromLatin1("1x,Q\xFC"
                                             "2")) {
        // Each character is sent as a key press whose key code is its upper-case form and whose
        // text is the character. Only the digits and the comma pass, giving "1,2".
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(rts, &press);
    }
    EXPECT_EQ(rts->text(), "1,2");
}

}  // namespace
