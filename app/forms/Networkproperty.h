// Unit Networkproperty: the network properties dialog, in which a network
// becomes a profile. It loads its controls from ProfileView when a caller
// opens it; the panel fills its controls by name and calls
// LoadPropertiesFromView and BuildProfileFromForm without showing it.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "app/core/ProfileRecord.h"
#include "app/core/ProfileView.h"

namespace Ui {
class TProperties_Page;
}

class TProperties_Page_2;
struct ProfileStoreOutcome;

class TProperties_Page : public QDialog {
    Q_OBJECT
public:
    explicit TProperties_Page(QWidget* parent = nullptr);
    ~TProperties_Page() override;

    // Opened by a caller (Add, Edit, a network's double click, the wizard):
    // loads the dialog from ProfileView and shows it, or brings it forward
    // when it shows already.
    void Open(QWidget* owner = nullptr);

    // The controls and the sub-dialog from ProfileView; clears
    // NewProfileFromView and EditingProfile.
    void LoadPropertiesFromView();
    // Validates the controls, builds the record (in CurrentProfileRecord for
    // the program's dialog) and stores it with AddProfile; closes the
    // dialog. True when a profile was stored; when refused, `refusal` gets
    // the text a box shows (only while the dialog shows); `stored` gets what
    // the store did. Only a showing dialog asks before overwriting; the OK
    // of an Edit overwrites the record it loaded.
    bool BuildProfileFromForm(std::string* refusal = nullptr,
                              ProfileStoreOutcome* stored = nullptr);
    // The encryption list for the chosen authentication.
    void UpdateAuthControls();
    // Which key and 802.1x controls the chosen encryption enables.
    void UpdateEncryptionControls();
    // After the sub-dialog's OK: the authentication list of the network type.
    void UpdateNetworkTypeControls();

    // The sub-dialog's lists (they work on its controls).
    void FillInnerMethodList();
    void FillCertificateList();
    void SelectCertificate();
    void StoreCertificateChoice();
    void GenerateWepKeysFromPassphrase();

    // The sub-dialog this dialog drives: the program's one for the program's
    // dialog, else its own.
    TProperties_Page_2* SubDialog();

    // Handlers.
    void FormActivate();
    void Property_OKClick();
    void Properties_cancelClick();
    void Button1Click();
    void AuthenticationSelect();
    void EncryptionSelect();
    void Ascii_CheckClick(bool checked);
    void Hex_CheckClick(bool checked);
    void passphrase_checkClick(bool checked);
    void PassphraseChange();
    void Key_InputChange();
    void Key_IndexSelect(int index);
    void unmaskkeyClick(bool checked);

private:
    enum class KeyFormat { Ascii, Hex, Passphrase };
    void SetKeyFormat(KeyFormat format);
    // What LoadPropertiesFromView does not set, back as the form was made.
    void ResetForLoad();
    void SetKeyControlsEnabled(bool enabled);
    void Disable8021xControls();
    void ShowBox(const std::string& text, const std::string& caption);
    bool Wep() const;

    // The record this dialog builds in: CurrentProfileRecord for the
    // program's dialog, its own for another.
    ProfileRecord& Record();

    std::unique_ptr<Ui::TProperties_Page> m_ui;
    std::unique_ptr<TProperties_Page_2> m_ownSub;
    ProfileRecord m_ownRecord{};
    TProfileView m_view;       // the view as the last load resolved it
    TStoredProfileRef m_edit;  // the stored record an Edit opened this for
    int m_keyIndex = 0;        // the key index last accepted
};

extern TProperties_Page* Properties_Page;
