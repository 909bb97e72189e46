// The small-display panel: a borderless, always-on-top window for the keyboard's display.
#pragma once

#include <QWidget>
#include <memory>
#include <set>
#include <string>

#include "platform/clock/clock.h"

namespace Ui {
class TTuvKB_LCD_Form;
}

class TTuvKB_LCD_Form : public QWidget {
    Q_OBJECT
public:
    explicit TTuvKB_LCD_Form(QWidget* parent = nullptr);
    ~TTuvKB_LCD_Form() override;

    // Empties the scan rows; called by the main window's radio-off.
    void ClearScanRows();
    // Makes page 0..4 the one shown; called when the adapter is back (page 0).
    void ShowPage(int page);
    // The link area while the radio is off; called by the main window's radio-off.
    void ShowRadioOffState();
    // The survey area searching for networks; called by the main window's
    // radio-on and resume.
    void ShowSearchingState();

    // The link area: the network's name, the strength caption, the status
    // line and the signal picture (a file of the skin folder; empty hides it).
    // A picture that cannot be loaded is logged once; the previous one stays.
    void ShowLinkStatus(const std::string& name, const std::string& strengthTitle,
                        const std::string& statusTitle, const std::string& signalPicture);

    // One delayed scan, 300 ms after it is switched on (radio-on and resume
    // while the panel shows).
    qz::AppTimer Rescan_Timer;

private:
    void Rescan_TimerTimer();

    std::unique_ptr<Ui::TTuvKB_LCD_Form> m_ui;
    std::string m_signalPicture;         // the file Strength_Bar_Title shows
    std::set<std::string> m_unloadable;  // pictures reported as not loadable
};

extern TTuvKB_LCD_Form* TuvKB_LCD_Form;
