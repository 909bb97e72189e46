// The small-display panel: a borderless, always-on-top window for the
// keyboard's display. Five pages (scan, message, key, no adapter, manual),
// drawn with skin pictures; its work without widgets is in unit Lcd_src.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/core/Lcd_src.h"
#include "platform/clock/clock.h"

class QFrame;
class QLabel;
class TImageEx;
class TProperties_Page;

namespace Ui {
class TTuvKB_LCD_Form;
}

// Pages of the panel.
enum TPanelPage : int {
    kPanelScanPage = 0,
    kPanelMessagePage = 1,
    kPanelKeyPage = 2,
    kPanelNoCardPage = 3,
    kPanelManualPage = 4,
};

// Row colours, in the Windows blue-green-red order.
inline constexpr unsigned kPanelRowColour = 0xF6F6F7;
inline constexpr unsigned kPanelRowSelectedColour = 0xFDD7BC;

class TTuvKB_LCD_Form : public QWidget {
    Q_OBJECT
public:
    explicit TTuvKB_LCD_Form(QWidget* parent = nullptr);
    ~TTuvKB_LCD_Form() override;

    // ---- pages and scan rows ----
    // Empties the scan rows and the selection; called by the main window's
    // radio-off as well.
    void ClearScanRows();
    // Makes page 0..4 the one shown.
    void ShowPage(int page);
    // The adapter is back: the no-adapter page goes and the page beneath it
    // (key, manual or message page) shows through; from the scan page, or
    // none, the scan page with a new survey.
    void AdapterReturned();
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
    // The panel's own survey into DisplayScanTable and the rows.
    void ScanNetworks();
    // The five rows of a page of DisplayScanTable.
    void ShowScanPage(int page);
    // Row 1..5 selected (nothing for an empty row).
    void SelectRow(int n);
    // Shows the control with the signal picture of a percentage.
    void ShowSignalImage(QLabel* control, int percent);
    void Right_BtnClick();
    void Left_BtnClick();
    void Refresh_BtnClick();
    void Close_BtnClick();

    // ---- connect sequences ----
    void ConnectSelected();
    // One row's double-click: selects it and connects.
    void RowDblClick(int n);
    void StringShowTimer();
    void MSG_Cancel_1Click();
    void MSG_Cancel_1_LabelClick();
    void ReConnect_BtnClick();
    void ReConnect_Cancel_BtnClick();

    // ---- key page and manual page ----
    void Sec_Panel_OK_ImgClick();
    void Sec_Panel_Cancel_ImgClick();
    void Advance_BtnClick();
    void Manual_BtnClick();
    void Manual_OKClick();
    void Manual_CancelClick();
    void Manual_AuthSelect();
    void Manual_EncryptionSelect();
    void Passphrase_check_1Click();
    void UpdateManualAuthControls();
    void UpdateManualEncryptionControls();

    // ---- timers ----
    void LCD_No_Card_TimerTimer();
    void Rescan_TimerTimer();
    void NoCard_Cancel_1Click();

    // The message page's progress dots, every 1500 ms while a sequence runs.
    qz::AppTimer StringShow;
    // The no-adapter watch, every second while the panel is up.
    qz::AppTimer LCD_No_Card_Timer;
    // One delayed scan, 300 ms after it is switched on.
    qz::AppTimer Rescan_Timer;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Mouse {
        std::function<void()> down, up, click, dblClick, move;
    };
    void FormCreate();
    void FormShow();
    void BindControls();
    void ApplyBindings(const std::map<QWidget*, Mouse>& bindings);
    // One skin picture into a control; a picture that cannot be loaded
    // leaves the control empty (and is logged once).
    void LoadPicture(QLabel* control, const std::string& name);
    // Sets the style sheet and the page backgrounds for a showing, or lets
    // them go while the panel is hidden.
    void DressForShowing(bool show);
    QPixmap SkinPixmap(const std::string& name, bool transparent);
    void SetRowColour(int row, unsigned colour);
    void ShowRows(bool visible);
    QFrame* ScanShow(int row) const;
    QFrame* StrengthShow(int row) const;
    QLabel* RowText(int row) const;
    QLabel* RowLock(int row) const;
    QLabel* RowSignal(int row) const;
    void ShowCounter();
    bool AnyPageVisible() const;
    void ShowNoCardText(const char* text);
    void HideNoCardPage();

    void BusyLayout();
    void FailureLayout(const std::string& text);
    void ManualFailureLayout();
    // Ends a sequence as its wait ended.
    void FinishSequence(const char* name, PanelWaitEnd end, bool manual = false);
    void LogSequenceEnd(const char* name, const char* how);
    bool RefusedUnderZeroConfig(const char* name);
    // The properties dialog a road fills and builds through, hidden.
    TProperties_Page* HiddenPropertiesPage();
    bool LookupSelectedNetwork(const TDisplayScanEntry& entry, TProperties_Page* dialog);
    void PreparePassphraseGroup(bool wep);
    void ShowKeyPageOver();
    void OpenManualForHiddenNetwork(const std::string& encryption);
    void SetManualKeyFields(bool visible);
    void SetPassphraseGroup(bool visible);
    void ClearPassphraseBox();
    void RefillManualEncryption(const std::vector<std::string>& items, int chosen);
    // The properties dialog's fills.
    void FillWepKey(TProperties_Page* dialog, const std::string& key);
    void FillPassphrase(TProperties_Page* dialog);
    void FillWpaKey(TProperties_Page* dialog, const std::string& key);
    bool BuildAndNote(const char* name, int sequence, TProperties_Page* dialog);

    std::unique_ptr<Ui::TTuvKB_LCD_Form> m_ui;
    std::map<QObject*, Mouse> m_mouse;         // labels and frames bound to handlers
    std::map<std::string, QPixmap> m_pixmaps;  // skin pictures by path
    std::string m_signalPicture;               // the file Strength_Bar_Title shows
    QString m_styleSheet;                      // the layout's, set while the panel shows
    std::set<std::string> m_unloadable;        // pictures reported as not loadable
    bool m_labelDblClick = false;              // the release after a double click is no click
    // The panel's own hidden properties dialog, made on first need.
    std::unique_ptr<TProperties_Page> m_ownProperties;
};

extern TTuvKB_LCD_Form* TuvKB_LCD_Form;
