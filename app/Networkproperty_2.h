// Unit Networkproperty_2: the 802.1x and ad hoc sub-dialog.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TProperties_Page_2;
}

class TProperties_Page_2 : public QDialog {
    Q_OBJECT
public:
    explicit TProperties_Page_2(QWidget* parent = nullptr);
    ~TProperties_Page_2() override;

private:
    std::unique_ptr<Ui::TProperties_Page_2> m_ui;
};

extern TProperties_Page_2* Properties_Page_2;
