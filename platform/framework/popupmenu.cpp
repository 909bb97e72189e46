#include "platform/framework/popupmenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <vector>

#include "platform/text/qtext.h"

namespace qz {
namespace {
PopupMenu::PopupHook& Hook() {
    static PopupMenu::PopupHook hook;
    return hook;
}

// Blocks the signals of every item of `menu` and of its submenus, at any
// depth, keeping each one's earlier state in `blocked`.
void BlockItems(QMenu& menu, std::vector<std::pair<QPointer<QAction>, bool>>& blocked) {
    for (QAction* action : menu.actions()) {
        const bool already = std::any_of(blocked.begin(), blocked.end(),
                                         [action](const auto& b) { return b.first == action; });
        blocked.emplace_back(action, action->blockSignals(true));
        // A submenu met again (it is in two places, or holds itself) is done.
        if (QMenu* sub = action->menu(); sub != nullptr && !already)
            BlockItems(*sub, blocked);
    }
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
    QMenu* menu = Menu();
    if (menu == nullptr)
        return;
    // The chosen item runs once the menu has closed and its caller has
    // returned, as the command that the menu posts does: a handler that
    // restores the program from the tray must not find the menu still up.
    // Items of submenus too, or they would run inside the menu and again.
    std::vector<std::pair<QPointer<QAction>, bool>> actions;
    BlockItems(*menu, actions);
    QAction* chosen = menu->exec(QPoint(x, y));
    // Backwards: an item in two menus gets its own state back last.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        if (it->first)
            it->first->blockSignals(it->second);
    }
    if (chosen == nullptr)
        return;
    QMetaObject::invokeMethod(
        chosen,
        [chosen] {
            if (chosen->isCheckable())
                emit chosen->toggled(chosen->isChecked());
            emit chosen->triggered(chosen->isChecked());
        },
        Qt::QueuedConnection);
}

}  // namespace qz
