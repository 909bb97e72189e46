#include "platform/framework/popupmenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "platform/text/qtext.h"

namespace qz {
namespace {
PopupMenu::PopupHook& Hook() {
    static PopupMenu::PopupHook hook;
    return hook;
}
}  // namespace

PopupMenu::PopupMenu(QObject* owner) : Component(owner) {}

PopupMenu::~PopupMenu() {
    Destroying();
}

void PopupMenu::SetPopupHookForTest(PopupHook hook) {
    Hook() = std::move(hook);
}

QMenu* PopupMenu::Menu() {
    if (external_ != nullptr)
        return external_;
    if (!menu_ && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        menu_ = std::make_unique<QMenu>();
    }
    return menu_.get();
}

QAction* PopupMenu::AddItem(const std::string& caption, std::function<void()> onClick) {
    QMenu* menu = Menu();
    if (menu == nullptr)
        return nullptr;
    QAction* action = menu->addAction(FromLatin1(caption));
    if (onClick)
        QObject::connect(action, &QAction::triggered, [onClick] { onClick(); });
    return action;
}

void PopupMenu::Popup(int x, int y) {
    ++popups_;
    if (Hook()) {
        auto hook = Hook();
        hook(*this, x, y);
        return;
    }
    if (QMenu* menu = Menu())
        menu->exec(QPoint(x, y));
}

}  // namespace qz
