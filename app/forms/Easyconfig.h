// Unit Easyconfig: the setup wizard. Four pages walk a user through joining a
// network: infrastructure or ad hoc, a network from a filtered survey (the
// properties dialog then stores and applies it), the TCP/IP addresses and the
// DNS servers. Users without administrator rights get the first two pages.
#pragma once

#include <QDialog>
#include <QPoint>
#include <array>
#include <memory>

#include "app/core/EasyconfigLogic.h"

class QLineEdit;
class QTreeWidget;

namespace Ui {
class TSetup_Form;
}

// Pages of PageControl1.
enum TSetupPage : int {
    kSetupPageStationType = 0,
    kSetupPageNetwork = 1,
    kSetupPageTcpIp = 2,
    kSetupPageDns = 3,
};

class TSetup_Form : public QDialog {
    Q_OBJECT
public:
    explicit TSetup_Form(QWidget* parent = nullptr);
    ~TSetup_Form() override;

    // The list a survey fills while the wizard asks for a network.
    QTreeWidget* ScanList() const;

    // The page, the window's region and the survey filter, chosen when the
    // wizard shows and when the properties dialog it opened closes: the
    // TCP/IP page once after a network was chosen, else the first page.
    void ChoosePage();
    // A profile was stored from the dialog the wizard opened.
    void ShowTcpIpPage();

    // Handlers.
    void FormShow();
    void FormClose();
    void Sel_Sta_NextClick();
    void Sta_CancelClick();
    void Button6Click();
    void IBSS_BACKClick();
    void IBSS_NEXTClick();
    void New_IBSS_btnClick();
    void IBSS_CancelClick();
    void Manual_RadioClick();
    void DHCP_RadioClick();
    void Button10Click();
    void Set_TCP_NextClick();
    void Button12Click();
    void DNSMnual_RadioClick();
    void DNSAuto_RadioClick();
    void DNS_BackClick();
    void EZConfig_FinishClick();
    void ImageExMouseDown(Qt::MouseButton button, int x, int y);
    void ImageExMouseMove(int x, int y);
    void ImageExMouseUp(Qt::MouseButton button);
    void PropertiesPageClosed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ConnectControls();
    void DrawHeaderPictures(bool draw);
    void CloseWizard();
    void StartSurvey();
    void ShowPropertiesPage();
    void ShowRangeError();
    using OctetEdits = std::array<QLineEdit*, 4>;
    static OctetTexts Octets(const OctetEdits& edits);
    static void EnableOctets(const OctetEdits& edits, bool enabled);

    std::unique_ptr<Ui::TSetup_Form> m_ui;
    QPoint m_dragStart;  // where the left button went down on a header picture
    bool m_dragging = false;
    OctetEdits m_ip{}, m_mask{}, m_gateway{}, m_primaryDns{}, m_secondaryDns{};
};

extern TSetup_Form* Setup_Form;
