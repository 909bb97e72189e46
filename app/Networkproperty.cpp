#include "app/Networkproperty.h"

#include "app/General.h"
#include "app/Profile.h"
#include "platform/debuglog/debuglog.h"
#include "platform/qnzlib/qnzlib.h"
#include "ui_Networkproperty.h"

TProperties_Page* Properties_Page = nullptr;
TProfileView ProfileView;

TProperties_Page::TProperties_Page(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TProperties_Page>()) {
    m_ui->setupUi(this);
}

TProperties_Page::~TProperties_Page() = default;

void LinkDefaultProfile() {
    static std::uint8_t busy = 0;
    if (busy != 0)
        return;
    busy = 1;
    struct Release {
        ~Release() { busy = 0; }
    } release;

    if (QZ_AP_GetIsAPMode() != 0) {
        QZ_Disassociate();
        ProfileRecord ap;
        LoadApProfile(ap);
        WaitPumpingMessages(1000);
        // The record just loaded, whatever name it was stored under.
        ApplyProfileRecord(ap);
        QZ_ReNewIPAddress();
        return;
    }
    auto profiles = std::make_unique<ProfileArray>();
    const int count = LoadProfiles(*profiles);
    const int index = FindDefaultProfile(profiles->data(), count);
    if (index < 0)
        return;
    ApplyProfileRecord((*profiles)[index]);
    if (QZ_IsXPConfig() != 0)
        qz::DebugLog("QzWLan :: UILinkDefaultProfile\n");
}
