#include "app/Main.h"

#include "ui_Main.h"

TMain_Form::TMain_Form(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TMain_Form>()) {
    m_ui->setupUi(this);
    setFixedSize(480, 585);
}

TMain_Form::~TMain_Form() = default;
