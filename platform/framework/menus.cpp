#include "platform/framework/menus.h"

#include <QMenu>
#include <QPainter>
#include <QWidget>
#include <QWidgetAction>
#include <algorithm>

#include "platform/framework/imagelist.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/qtgraphics/bitmap_qimage.h"
#include "platform/text/qtext.h"

namespace qz {
namespace {

// Tells the owner's other components that `component` arrived.
void NotifyInserted(Component* component) {
    for (Component* other : Component::ComponentsOf(component->Owner())) {
        if (other != component)
            other->Notification(component, Operation::Insert);
    }
}

// One owner-drawn item: measured once, painted again for each state change.
class OwnerDrawnItem : public QWidget {
public:
    OwnerDrawnItem(MenuItem* item, QWidget* parent) : QWidget(parent), item_(item) {
        setMouseTracking(true);
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(1, 1);
        TCanvas canvas(bitmap);
        // The platform's own measure first: the texts with room between them.
        int width = canvas.TextWidth(item_->Caption) + 16;
        if (!item_->ShortCut.empty())
            width += canvas.TextWidth(item_->ShortCut) + 20;
        int height = canvas.TextHeight("Ag") + 4;
        if (item_->OnMeasureItem)
            item_->OnMeasureItem(item_, canvas, width, height);
        setFixedSize(std::max(width, 1), std::max(height, 1));
    }

    bool hot = false;

protected:
    void paintEvent(QPaintEvent*) override {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(width(), height());
        {
            TCanvas canvas(bitmap);
            std::uint32_t state = hot ? std::uint32_t{ODS_SELECTED} : 0u;
            if (!item_->Enabled)
                state |= ODS_INACTIVE;
            if (item_->OnAdvancedDrawItem)
                item_->OnAdvancedDrawItem(item_, canvas, TRect{0, 0, width(), height()}, state);
        }
        QPainter painter(this);
        painter.drawImage(0, 0, BitmapToQImage(bitmap));
    }
    void enterEvent(QEnterEvent*) override {
        hot = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hot = false;
        update();
    }

private:
    MenuItem* item_;
};

void AddItems(QMenu* target, const std::vector<MenuItem*>& items, bool ownerDraw) {
    for (MenuItem* item : items) {
        if (!item->Items().empty()) {
            QMenu* sub = target->addMenu(FromLatin1(item->Caption));
            AddItems(sub, item->Items(), ownerDraw);
        } else if (ownerDraw && item->OnAdvancedDrawItem) {
            auto* action = new QWidgetAction(target);
            action->setDefaultWidget(new OwnerDrawnItem(item, target));
            action->setEnabled(item->Enabled);
            target->addAction(action);
        } else if (item->Caption == "-") {
            target->addSeparator();
        } else {
            QAction* action = target->addAction(FromLatin1(item->Caption));
            action->setEnabled(item->Enabled);
            action->setCheckable(item->Checked);
            action->setChecked(item->Checked);
        }
    }
}

}  // namespace

Menu::Menu(QObject* owner, bool mainMenu) : Component(owner), main_(mainMenu) {
    NotifyInserted(this);
}

Menu::~Menu() {
    Destroying();
    for (MenuItem* item : all_)
        item->menu_ = nullptr;
}

MenuItem::MenuItem(QObject* owner, Menu* menu, MenuItem* parent)
    : Component(owner), menu_(menu), parent_(parent) {
    if (menu_ != nullptr)
        menu_->all_.push_back(this);
    if (parent_ != nullptr)
        parent_->items_.push_back(this);
    else if (menu_ != nullptr)
        menu_->items_.push_back(this);
    NotifyInserted(this);
}

MenuItem::~MenuItem() {
    Destroying();
    for (MenuItem* child : items_)
        child->parent_ = nullptr;
    if (parent_ != nullptr)
        std::erase(parent_->items_, this);
    if (menu_ != nullptr) {
        std::erase(menu_->items_, this);
        std::erase(menu_->all_, this);
    }
}

ImageList* MenuItem::GetImageList() const {
    return menu_ != nullptr ? menu_->Images : nullptr;
}

QMenu* CreateQMenu(Menu& menu, QWidget* parent) {
    auto* result = new QMenu(parent);
    AddItems(result, menu.Items(), menu.OwnerDraw);
    return result;
}

}  // namespace qz
