// Unit Advanced: the advanced radio settings area of the main window's
// "Available Network" page (power save, wireless mode, preamble, channel
// plan, data rate, thresholds), created hidden.
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include "app/core/AdvancedLogic.h"
#include "app/core/General.h"
#include "app/forms/KeyFilter.h"
#include "app/forms/Main.h"
#include "platform/msgbox/msgbox.h"
#include "platform/text/qtext.h"
#include "ui_Main.h"

// Links the buttons and keeps each threshold slider and edit in step: a slider move rewrites its
// edit, and leaving an edit moves its slider. Qt's setValue with an unchanged value emits nothing,
// so the pair does not loop. Both edits also get key filters driven by NumberEditDropsKey.
void TMain_Form::ConnectAdvancedControls() {
    Ui::TMain_Form& ui = *m_ui;
    connect(ui.Advance_default, &QPushButton::clicked, this, &TMain_Form::Advance_defaultClick);
    connect(ui.Button3, &QPushButton::clicked, this, &TMain_Form::Button3Click);
    connect(ui.Fragment_TrackBar, &QSlider::valueChanged, this,
            &TMain_Form::Fragment_TrackBarChange);
    connect(ui.RTS_TrackBar, &QSlider::valueChanged, this, &TMain_Form::RTS_TrackBarChange);
    connect(ui.Frag_thres_edit, &QLineEdit::editingFinished, this,
            &TMain_Form::Frag_thres_editExit);
    connect(ui.RTS_thres_edit, &QLineEdit::editingFinished, this, &TMain_Form::RTS_thres_editExit);
    InstallKeyFilter(ui.Frag_thres_edit,
                     [this](unsigned char key) { return Frag_thres_editKeyPress(key); });
    InstallKeyFilter(ui.RTS_thres_edit,
                     [this](unsigned char key) { return RTS_thres_editKeyPress(key); });
}

// Sets only the controls, not the adapter: a wireless mode index of 1, power save "n" and preamble
// index 2. Both thresholds go to kMaxThreshold in the edit and the slider. Nothing reaches the
// driver until Button3Click applies it.
void TMain_Form::SetAdvancedDefaults() {
    Ui::TMain_Form& ui = *m_ui;
    ui.mode_check->setCurrentIndex(1);
    ui.power_save_n->setChecked(true);
    ui.Preamble_mode_check->setCurrentIndex(2);
    ui.Channel_Plan_check->setCurrentIndex(DefaultChannelPlanIndex());
    ui.Datarate_check->setCurrentIndex(0);
    const QString max = QString::number(kMaxThreshold);
    ui.Frag_thres_edit->setText(max);
    ui.RTS_thres_edit->setText(max);
    ui.Fragment_TrackBar->setValue(kMaxThreshold);
    ui.RTS_TrackBar->setValue(kMaxThreshold);
}

void TMain_Form::ApplyAdvancedSettings() {
    const Ui::TMain_Form& ui = *m_ui;
    AdvancedSettings s;
    // PowerSaveMode derives the mode from the m and x buttons; "n" is the case where neither is
    // checked.
    s.powerSave = PowerSaveMode(ui.power_save_m->isChecked(), ui.power_save_x->isChecked());
    // The entry count goes with the index, so the logic can read the chosen index against the
    // number of entries the combo holds.
    s.modeCount = ui.mode_check->count();
    s.modeIndex = ui.mode_check->currentIndex();
    s.preambleIndex = ui.Preamble_mode_check->currentIndex();
    // Checked by Button3Click: both are whole numbers in range.
    s.fragmentation = ThresholdValue(qz::ToLatin1(ui.Frag_thres_edit->text())).value_or(0);
    s.rts = ThresholdValue(qz::ToLatin1(ui.RTS_thres_edit->text())).value_or(0);
    ::ApplyAdvancedSettings(s);
}

void TMain_Form::Advance_defaultClick() {
    SetAdvancedDefaults();
}

// Checks both thresholds before anything is sent. A refusal changes nothing and shows its message
// only while the window is visible, so a hidden window refuses without a word.
void TMain_Form::Button3Click() {
    const char* refusal = ThresholdRefusal(qz::ToLatin1(m_ui->Frag_thres_edit->text()),
                                           qz::ToLatin1(m_ui->RTS_thres_edit->text()));
    if (refusal != nullptr) {
        if (isVisible()) {
            qz::msgbox::Show(refusal, "Error", qz::msgbox::MB_OK | qz::msgbox::MB_ICONSTOP, this);
        }
        return;
    }
    ApplyAdvancedSettings();
}

// Each slider step rewrites the edit with the slider's own value, which is always within the
// slider's range.
void TMain_Form::Fragment_TrackBarChange() {
    m_ui->Frag_thres_edit->setText(QString::number(m_ui->Fragment_TrackBar->value()));
}

void TMain_Form::RTS_TrackBarChange() {
    m_ui->RTS_thres_edit->setText(QString::number(m_ui->RTS_TrackBar->value()));
}

// A text that is no whole number changes nothing; the bar keeps to its range.
void TMain_Form::Frag_thres_editExit() {
    if (const auto value = ThresholdValue(qz::ToLatin1(m_ui->Frag_thres_edit->text())))
        m_ui->Fragment_TrackBar->setValue(*value);
}

void TMain_Form::RTS_thres_editExit() {
    if (const auto value = ThresholdValue(qz::ToLatin1(m_ui->RTS_thres_edit->text())))
        m_ui->RTS_TrackBar->setValue(*value);
}

// Answers for the key filter installed in ConnectAdvancedControls with whatever NumberEditDropsKey
// decides; the RTS edit uses the same rule.
bool TMain_Form::Frag_thres_editKeyPress(unsigned char key) {
    return NumberEditDropsKey(key);
}

bool TMain_Form::RTS_thres_editKeyPress(unsigned char key) {
    return NumberEditDropsKey(key);
}
