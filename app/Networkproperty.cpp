/*
 * Builds the network properties dialog from its designer form.
 */
#include "app/Networkproperty.h"

#include "ui_Networkproperty.h"

TProperties_Page* Properties_Page = nullptr;

TProperties_Page::TProperties_Page(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TProperties_Page>()) {
    m_ui->setupUi(this);
}

TProperties_Page::~TProperties_Page() = default;
