// Unit Main: the main window. It is also the program's receiver of the
// host product's messages and the system's events, and the tray controller.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Siteservey.h"

#include "platform/clock/clock.h"
#include "platform/winmsg/winmsg.h"

class QLabel;
class QMenu;
class QTreeWidget;
class TNcTrayIcon;
namespace qz {
class ImageList;
class PopupMenu;
}  // namespace qz

namespace Ui {
class TMain_Form;
}

// Pages of PageControl1.
enum TMainPage : int {
    kPageGeneral = 0,
    kPageProfile = 1,
    kPageAvailableNetwork = 2,
    kPageInformation = 3,
    kPageAbout = 4,
    kPageSelectCard = 5,
};

// Pictures of the tray icon's image list.
enum TTrayImage : int {
    kTrayNotLinked = 0,
    kTrayRadioOff = 6,
    kTraySwitchedOn = 8,
    kTrayNoAdapter = 10,
};

class TMain_Form : public QWidget {
    Q_OBJECT
public:
    // Builds the form only; the start-up creates its window and runs
    // FormCreate.
    explicit TMain_Form(QWidget* parent = nullptr);
    ~TMain_Form() override;

    // The window other programs and the system address ("TMain_Form", the
    // caption), with session-change notification. Once.
    void CreateHandle();
    // The main window as other programs and the system address it; empty
    // before CreateHandle.
    qz::wm::Hwnd Handle() const;
    // OnCreate: the form's own part of the creation, after the start-up has
    // set up the program state.
    void FormCreate();
    // Every message for the main window: the message map first (display,
    // power and device changes, 1984), then the host product's requests and
    // the session changes.
    virtual qz::wm::LResult WndProc(qz::wm::Msg msg, qz::wm::WParam wParam, qz::wm::LParam lParam);

    // ---- adapter discovery, selection and bring-up ----
    // Shows the tray icon, initialises the one listed adapter and starts the
    // periodic timers; runs only while BringUpPending.
    void BringUpAdapter();
    void FormactivetimerTimer();
    void Information_timerTimer();
    void CardfindtimerTimer();
    void TreeView1DblClick();
    void SelectCard_okClick();
    void SelectCard_exitClick();
    void Disable_adapter_clickClick();

    // ---- radio, power, session and display ----
    void TurnRadioOff();
    void TurnRadioOn();
    void RequestRadioOn();
    void WLANRFOFFClick();
    void WLANRFONClick();
    void Radio_off_clickClick();
    void SuspendTimerTimer();
    void HandlePowerBroadcast(qz::wm::WParam event);
    void HandleSessionChange(qz::wm::WParam event, qz::wm::LParam session);
    void ReplaceDisplayPanel();
    void ShowDisplayPanel();
    void RelistAdapters();
    void PlaceDisplayForm();

    // ---- the host product ----
    void AnswerLauncherCompare();
    void AnswerLauncherStatus();

    // ---- window and tray ----
    void ShowTrayIcon(bool on);
    void FormShow();
    void Main_Form_Size_TimerTimer();
    void TrayIconLButtonDblClick();
    void Main_Close_BtnClick();
    void Hide_UtilityClick();
    void Exit_btnClick();
    void hide_show_5Click();
    void Open_utilityClick();
    void Exit1Click();
    void FormClose();
    void Show_TrayClick();
    void Easy_SetupClick();
    // The setup wizard's finish restarts the adapter: "Setting...." and the
    // link texts emptied, the other pages and the Disable Adapter box
    // withdrawn meanwhile; then given back.
    void ShowWizardSetting();
    void EndWizardSetting();

    // ---- IP release and renew ----
    void Release_ip_btnClick();
    void Renew_ip_btnClick();

    // ---- tray, profile list and zero configuration timers ----
    void TrayIcon_TimerTimer();
    void ProfileTimerTimer();
    void ZerocfgTimerTimer();
    // One step of the automatic connection every ten seconds.
    void AutoLink_TimerTimer();
    void zeroconfig_clickClick();
    void UseZeroConfig1Click(bool checked);

    // ---- pages and lists ----
    void Advanced_TableShow();
    void Rescan_BtnClick();
    void Profile_TableShow();
    void ScanlistDblClick();
    // The selected network into the profile view, and the properties dialog.
    void EditSelectedNetwork();
    void Profile_ConnectClick();
    void Add_Profile_btnClick();
    void Remove_Profile_btnClick();
    void Edit_Profile_btnClick();
    void ProfilelistDblClick();
    void SetDefault_Profile_btnClick();
    // Connects the profile selected in Profilelist.
    void LinkSelectedProfile();
    void Pro_Config_btnClick();
    // Sorts the scan list by the column; the direction alternates.
    void ScanlistColumnClick(int column);
    void About_TableShow();
    void FillAboutPage();
    void Reset_tx_rxClick();
    // A survey's rows into Scanlist.
    void FillScanRows(const std::vector<ScanRow>& rows);
    // Scanlist emptied to the one "Scanning...Please Wait..." row.
    void ShowScanningRow();
    // Refills Profilelist from the store unless a row is selected; true when
    // it did.
    bool RefreshProfileList();
    // Deletes the row selected in Profilelist (the store has changed); no
    // row is selected afterwards.
    void DeleteSelectedProfileRow();

    // ---- advanced radio settings (unit Advanced; the area is created hidden) ----
    // Resets the controls; nothing is sent to the adapter.
    void SetAdvancedDefaults();
    // Sends the controls' values that differ from the adapter's.
    void ApplyAdvancedSettings();
    void Advance_defaultClick();
    void Button3Click();
    void Fragment_TrackBarChange();
    void RTS_TrackBarChange();
    void Frag_thres_editExit();
    void RTS_thres_editExit();
    // True when the typed key is discarded.
    bool Frag_thres_editKeyPress(unsigned char key);
    bool RTS_thres_editKeyPress(unsigned char key);

    // One poll of the status page; called by Information_timer while the
    // adapter is ready.
    void RefreshStatusPage();
    // One step of the automatic connection, then its timer on; called by the
    // radio-on, resume and the Radio Off check box.
    void AutoLinkKick();

    // ---- components of the form resource ----
    QMenu* Tray_PopupMenu = nullptr;
    qz::AppTimer Formactivetimer;
    qz::AppTimer Information_timer;
    qz::AppTimer Cardfindtimer;
    qz::AppTimer ProfileTimer;
    qz::AppTimer TrayIcon_Timer;
    qz::AppTimer ZerocfgTimer;
    qz::AppTimer AutoLink_Timer;
    qz::AppTimer Main_Form_Size_Timer;
    qz::AppTimer SuspendTimer;
    std::unique_ptr<qz::ImageList> TrayIcon_Images;
    std::unique_ptr<qz::ImageList> List_Images;  // Scanlist and Profilelist
    std::unique_ptr<qz::PopupMenu> Tray_Menu;    // pops up Tray_PopupMenu
    std::unique_ptr<TNcTrayIcon> TrayIcon;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectControls();
    void ConnectAdvancedControls();
    void ShowNoCardPanel(const char* text);
    void HideNoCardPanel();
    void ShowRadioButtons(bool visible);
    void EnableRadioButtons(bool onEnabled, bool offEnabled);
    void ShowPage(int page);
    void CloseDialogs();
    void FillAdapterTree();
    bool SelectionPending() const;
    void HideToTray();
    void ShowInPlace();
    void ShowCentred();
    void PlaceCentred();
    // A second start restores and raises the program; the panel stays.
    void OpenForSecondStart();
    void AdapterBackUp();
    void Resume();
    void ResumeWithAdapter();
    void ClearStatusTexts();  // the link texts a radio-off empties
    void StartSurveyList();
    bool PanelShowing() const;
    void SelectAdapterNode(bool zeroConfigFirst);
    void CloseMainForm();
    void PageShown(int page);
    void SetZeroConfigControls(bool enabled);
    void SetStatusText(QLabel* label, const std::string& text);
    void SortScanlist(bool descending);
    // A button found Profilelist stale: the pick made on the old rows goes
    // and the list shows the store again.
    void RefillStaleProfileList();

    std::unique_ptr<Ui::TMain_Form> m_ui;
    std::unique_ptr<qz::wm::MessageWindow> m_window;
    bool m_exiting = false;             // Exit asked: the close ends the program
    bool m_adapterInitialised = false;  // some initialisation succeeded
    int m_scanlistTag = 0;              // the column the scan list sorts by
};

// Fills a scan list (the main window's, or the wizard's in its column order)
// with a survey's rows, pictures from `images`.
void FillScanTree(QTreeWidget* list, const std::vector<ScanRow>& rows, bool wizard,
                  const qz::ImageList* images);

extern TMain_Form* Main_Form;

// The no-adapter panel's texts.
inline constexpr char kNoCardBiosText[] =
    "Wireless LAN configuration is disabled in the BIOS, to activate Wireless LAN function, "
    "enable the Wireless LAN configuration in the BIOS";
inline constexpr char kNoCardDeviceManagerText[] =
    "Wireless LAN configuration is disabled in the windows device management, to activate "
    "Wireless LAN function, enable the Wireless LAN configuration in the windows device "
    "management";
inline constexpr char kScanningText[] = "Scanning...Please Wait...";
