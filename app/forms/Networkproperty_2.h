// Unit Networkproperty_2: the 802.1x and ad hoc sub-dialog of the network
// properties dialog. It stores nothing: the properties dialog reads its
// controls when it builds the profile. Cancel puts every control back as it
// was when the sub-dialog showed.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TProperties_Page;

namespace Ui {
class TProperties_Page_2;
}

class TProperties_Page_2 : public QDialog {
    Q_OBJECT
public:
    explicit TProperties_Page_2(QWidget* parent = nullptr);
    ~TProperties_Page_2() override;

    // The properties dialog whose lists these controls are (by default the
    // program's one).
    void SetPropertiesPage(TProperties_Page* page) { m_page = page; }

    QCheckBox* Adhoc_check() const;
    QComboBox* adhoc_channel() const;
    QComboBox* Pro_8021x_EAPType() const;
    QComboBox* Pro_8021x_Tunnel() const;
    QLineEdit* Pro_8021x_username() const;
    QLineEdit* Pro_8021x_Identity() const;
    QLineEdit* Pro_8021x_password() const;
    QCheckBox* Cert_Check() const;
    QComboBox* Pro_8021x_cer() const;

    // Opens modally over `owner` without a loop of its own, so that a hide
    // of the application and its restore leave it modal and open.
    void OpenModal(QWidget* owner);

    // Handlers.
    void FormShow();
    void Properties_cancelClick();
    void Property_OKClick();
    void Adhoc_checkClick(bool checked);
    void Pro_8021x_EAPTypeSelect();
    void Pro_8021x_TunnelChange();
    void Cert_CheckClick(bool checked);
    void Pro_8021x_cerSelect();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TProperties_Page* Page() const;

    // A combo box as it was: items, choice, enabled.
    struct ComboState {
        QStringList items;
        int index = -1;
        bool enabled = true;
    };
    struct Snapshot {
        bool adhocChecked = false;
        ComboState channel, eapType, tunnel, privision, certificate;
        QString userName, identity, password, pacText;
        bool userNameEnabled = true, identityEnabled = true, passwordEnabled = true;
        bool certChecked = false, certEnabled = true;
        bool pacChecked = false;
    };

    std::unique_ptr<Ui::TProperties_Page_2> m_ui;
    TProperties_Page* m_page = nullptr;
    Snapshot m_snapshot;
    // Open from its show until OK or Cancel: a re-show by the application's
    // restore is not an opening, and keeps the snapshot Cancel goes back to.
    bool m_open = false;
};

extern TProperties_Page_2* Properties_Page_2;
