/*
 * Builds the wizard dialog from its designer form at a fixed 420 by 300 size, and hands its scan
 * list to the survey that fills it.
 */
#include "app/Setup.h"

#include "ui_Setup.h"

TSetup_Form* Setup_Form = nullptr;

TSetup_Form::TSetup_Form(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TSetup_Form>()) {
    m_ui->setupUi(this);
    setFixedSize(420, 300);
}

TSetup_Form::~TSetup_Form() = default;

QTreeWidget* TSetup_Form::ScanList() const {
    return m_ui->Scanlist;
}
