/*
 * Builds the 802.1x and ad hoc sub-dialog from its designer form.
 */
#include "app/Networkproperty_2.h"

#include "ui_Networkproperty_2.h"

TProperties_Page_2* Properties_Page_2 = nullptr;

TProperties_Page_2::TProperties_Page_2(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TProperties_Page_2>()) {
    m_ui->setupUi(this);
}

TProperties_Page_2::~TProperties_Page_2() = default;
