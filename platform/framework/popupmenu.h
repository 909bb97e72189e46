// The popup menu component: a QMenu that pops up at a screen point and
// returns when it closes, like the original's modal menu loop.
#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "platform/framework/component.h"

class QAction;

namespace qz {

class PopupMenu : public Component {
public:
    explicit PopupMenu(QObject* owner = nullptr);
    ~PopupMenu() override;

    // The menu's items live here; made on first use (needs a QApplication)
    // unless a menu of the owner's was given with UseMenu.
    QMenu* Menu();
    // Pops up `menu` (not owned) instead, while it exists.
    void UseMenu(QMenu* menu) { external_ = menu; }
    // Adds an item with a Latin-1 caption and its click handler, which runs
    // from the event loop after the item was chosen, once Popup has returned.
    QAction* AddItem(const std::string& caption, std::function<void()> onClick);

    // Shows the menu at (x, y) and returns when it has closed.
    void Popup(int x, int y);
    int PopupCount() const { return popups_; }

    // Tests replace the modal loop: the hook runs instead and its return is
    // the menu closing.
    using PopupHook = std::function<void(PopupMenu& menu, int x, int y)>;
    static void SetPopupHookForTest(PopupHook hook);

private:
    std::unique_ptr<QMenu> menu_;
    QPointer<QMenu> external_;
    int popups_ = 0;
};

}  // namespace qz
