// Unit Networkproperty: the network properties dialog.
#pragma once

#include <QDialog>
#include <memory>

#include "app/ProfileView.h"

namespace Ui {
class TProperties_Page;
}

class TProperties_Page : public QDialog {
    Q_OBJECT
public:
    explicit TProperties_Page(QWidget* parent = nullptr);
    ~TProperties_Page() override;

private:
    std::unique_ptr<Ui::TProperties_Page> m_ui;
};

// May be null: the profile store's default hooks test it before checking visibility or showing the
// dialog.
extern TProperties_Page* Properties_Page;
