#include "platform/framework/menus.h"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "platform/framework/imagelist.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/qtgraphics/bitmap_qimage.h"
#include "platform/text/qtext.h"

namespace qz {

// Reaches the private lists of menus and items for the Qt side.
struct MenuBridge {
    static void Track(MenuItem& item, QObject* action) {
        std::erase_if(item.actions_, [](const QPointer<QObject>& p) { return p.isNull(); });
        item.actions_.emplace_back(action);
    }
    static void Track(Menu& menu, QObject* shown) {
        std::erase_if(menu.on_, [](const QPointer<QObject>& p) { return p.isNull(); });
        menu.on_.emplace_back(shown);
    }
};

namespace {

// Tells the owner's other components that `component` arrived.
void NotifyInserted(Component* component) {
    for (Component* other : Component::ComponentsOf(component->Owner())) {
        if (other != component)
            other->Notification(component, Operation::Insert);
    }
}

// Whether the keyboard has been used in a bar or pop-up menu and the menus
// opened from it; they show access-key underlines from then on.
struct Chain {
    bool keyboard = false;
    std::vector<QPointer<QWidget>> widgets;

    void Join(QWidget* widget) {
        std::erase_if(widgets, [](const QPointer<QWidget>& p) { return p.isNull(); });
        widgets.emplace_back(widget);
    }
    void SetKeyboard(bool used) {
        if (keyboard == used)
            return;
        keyboard = used;
        for (const QPointer<QWidget>& w : widgets) {
            if (w)
                w->update();
        }
    }
};

// An action standing for one menu item; the item clears it when it goes.
class ItemAction : public QAction {
public:
    ItemAction(MenuItem* menuItem, std::shared_ptr<Chain> chain, QWidget* parent)
        : QAction(parent), item(menuItem), chain_(std::move(chain)) {}
    MenuItem* item;
    // Takes the item's caption and states as they are now; a parent item's
    // action opens a menu of its items.
    void Show();

private:
    std::shared_ptr<Chain> chain_;
};

bool OwnerDrawn(const MenuItem* item) {
    return item != nullptr && item->GetParentMenu() != nullptr &&
           item->GetParentMenu()->OwnerDraw && item->OnAdvancedDrawItem;
}

class OwnerDrawMenu;
class OwnerDrawMenuBar;

// The style over the application's: owner-drawn items measured and drawn
// through their events.
class MenuStyle : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem || type == CT_MenuBarItem) {
            const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (MenuItem* item = DrawnItem(mi))
                return Measure(item);
            if (mi != nullptr) {
                const QStyleOptionMenuItem plain = Plain(*mi, widget);
                return QProxyStyle::sizeFromContents(type, &plain, size, widget);
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuItem || element == CE_MenuBarItem) {
            const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (MenuItem* item = DrawnItem(mi)) {
                Paint(item, *mi, element == CE_MenuBarItem, painter, widget);
                return;
            }
            if (mi != nullptr) {
                const QStyleOptionMenuItem plain = Plain(*mi, widget);
                QProxyStyle::drawControl(element, &plain, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // The platform's menus let the keyboard and mouse rest on a
        // disabled item (it is painted selected but greyed).
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        // Bar items light up under the mouse (hot) without a click.
        if (hint == SH_MenuBar_MouseTracking)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    static MenuItem* DrawnItem(const QStyleOptionMenuItem* option) {
        if (option == nullptr)
            return nullptr;
        const auto* action = dynamic_cast<const ItemAction*>(option->styleObject);
        return action != nullptr && OwnerDrawn(action->item) ? action->item : nullptr;
    }

    // The option as Qt made it, for the application's style.
    static QStyleOptionMenuItem Plain(const QStyleOptionMenuItem& option, const QWidget* widget) {
        QStyleOptionMenuItem plain = option;
        plain.styleObject = const_cast<QWidget*>(widget);
        return plain;
    }

    static QSize Measure(MenuItem* item) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(1, 1);
        TCanvas& canvas = bitmap.Canvas();
        // The platform's own measure first: the texts with room between them.
        // A default item is drawn bold, so it is measured so.
        if (item->Default())
            canvas.Font.Style.Include(fsBold);
        int width = canvas.TextWidth(item->Caption()) + 16;
        if (!item->ShortCut().empty())
            width += canvas.TextWidth(item->ShortCut()) + 20;
        // An item dropping down in a menu with images has their column
        // before the caption: the list's width with 3 pixels either side.
        if (const ImageList* images = item->GetImageList();
            images != nullptr && !item->IsMenuBarItem())
            width += images->Width() + 6;
        int height = canvas.TextHeight("Ag") + 4;
        if (item->OnMeasureItem)
            item->OnMeasureItem(item, canvas, width, height);
        return {std::max(width, 1), std::max(height, 1)};
    }

    std::uint32_t State(const QStyleOptionMenuItem& option, bool bar, const QWidget* widget) const;
    void Paint(MenuItem* item, const QStyleOptionMenuItem& option, bool bar, QPainter* painter,
               const QWidget* widget) const;
};

MenuStyle& Style() {
    // One for the process, made with the application (which it lives as
    // long as).
    static QPointer<MenuStyle> style;
    if (style.isNull()) {
        style = new MenuStyle;
        style->setParent(QCoreApplication::instance());
    }
    return *style;
}

class OwnerDrawMenu : public QMenu {
public:
    // A pop-up menu of `menu`'s items (root) or a submenu of `parentItem`'s.
    OwnerDrawMenu(Menu* menu, ItemAction* parentItem, std::shared_ptr<Chain> chain, QWidget* parent)
        : QMenu(parent), menu_(menu), parentItem_(parentItem), chain_(std::move(chain)) {
        setStyle(&Style());
        chain_->Join(this);
        if (menu != nullptr)
            MenuBridge::Track(*menu, this);
        connect(this, &QMenu::aboutToShow, this, &OwnerDrawMenu::Fill);
        Fill();
    }

    Chain& GetChain() const { return *chain_; }
    void MenuGone() { menu_ = nullptr; }

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        option->styleObject = const_cast<QAction*>(action);
    }
    void showEvent(QShowEvent* event) override {
        // A pop-up menu starts without underlines; its submenus go on as
        // it is.
        if (parentItem_.isNull() && menu_ != nullptr)
            chain_->SetKeyboard(false);
        QMenu::showEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        chain_->SetKeyboard(true);
        QMenu::keyPressEvent(event);  // may close (and free) this menu
    }

private:
    void Fill();

    Menu* menu_;
    QPointer<ItemAction> parentItem_;
    std::shared_ptr<Chain> chain_;
};

class OwnerDrawMenuBar : public QMenuBar {
public:
    explicit OwnerDrawMenuBar(QWidget* parent)
        : QMenuBar(parent), chain_(std::make_shared<Chain>()) {
        // Drawn here, never handed to a desktop's global menu.
        setNativeMenuBar(false);
        setStyle(&Style());
        setMouseTracking(true);
        chain_->Join(this);
    }

    Chain& GetChain() const { return *chain_; }
    const std::shared_ptr<Chain>& SharedChain() const { return chain_; }

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenuBar::initStyleOption(option, action);
        option->styleObject = const_cast<QAction*>(action);
    }
    bool event(QEvent* event) override {
        // An access key (Alt and a letter) opens a drop-down from the
        // keyboard.
        if (event->type() == QEvent::Shortcut || event->type() == QEvent::KeyPress)
            chain_->SetKeyboard(true);
        return QMenuBar::event(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        if (event->reason() == Qt::MenuBarFocusReason)
            chain_->SetKeyboard(true);
        QMenuBar::focusInEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        chain_->SetKeyboard(false);
        QMenuBar::mousePressEvent(event);
    }

private:
    std::shared_ptr<Chain> chain_;
};

// Whether the keyboard has been used in the menus of `widget`.
bool KeyboardUsed(const QWidget* widget) {
    if (const auto* m = dynamic_cast<const OwnerDrawMenu*>(widget))
        return m->GetChain().keyboard;
    if (const auto* b = dynamic_cast<const OwnerDrawMenuBar*>(widget))
        return b->GetChain().keyboard || b->hasFocus();
    return true;
}

std::uint32_t MenuStyle::State(const QStyleOptionMenuItem& option, bool bar,
                               const QWidget* widget) const {
    std::uint32_t state = 0;
    if ((option.state & State_Selected) != 0) {
        // On a bar, the item under the mouse alone is hot; one whose
        // drop-down is open, or that the keyboard is on, is selected.
        const bool chosen =
            !bar || (option.state & State_Sunken) != 0 || (widget != nullptr && widget->hasFocus());
        state |= chosen ? ODS_SELECTED : ODS_HOTLIGHT;
    }
    if (bar && widget != nullptr && !widget->isActiveWindow())
        state |= ODS_INACTIVE;
    if ((option.state & State_Enabled) == 0)
        state |= ODS_GRAYED | ODS_DISABLED;
    if (option.checkType != QStyleOptionMenuItem::NotCheckable && option.checked)
        state |= ODS_CHECKED;
    if (!KeyboardUsed(widget) || baseStyle()->styleHint(SH_UnderlineShortcut, &option, widget) == 0)
        state |= ODS_NOACCEL;
    return state;
}

void MenuStyle::Paint(MenuItem* item, const QStyleOptionMenuItem& option, bool bar,
                      QPainter* painter, const QWidget* widget) const {
    const QRect r = option.rect;
    if (r.width() <= 0 || r.height() <= 0)
        return;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(r.width(), r.height());
    TCanvas& canvas = bitmap.Canvas();
    // The item starts on the menu's colour, as the platform hands it over.
    canvas.Brush.Color = SystemColor(4);
    canvas.FillRect(TRect{0, 0, r.width(), r.height()});
    const std::uint32_t state = State(option, bar, widget);
    item->OnAdvancedDrawItem(item, canvas, TRect{0, 0, r.width(), r.height()}, state);
    if (!bar && option.menuItemType == QStyleOptionMenuItem::SubMenu) {
        // The platform's submenu arrow, drawn after the item: a small
        // triangle near the right edge in the menu's text colour.
        const TColor color =
            (state & ODS_GRAYED) != 0 ? SystemColor(17) : SystemColor(7);  // grey / menu text
        const int left = r.width() - 12, middle = r.height() / 2;
        for (int i = 0; i < 4; ++i) {
            for (int y = middle - 3 + i; y <= middle + 3 - i; ++y)
                canvas.SetPixel(left + i, y, color);
        }
    }
    painter->drawImage(r.topLeft(), BitmapToQImage(bitmap));
}

void ItemAction::Show() {
    if (item == nullptr)
        return;
    if (item->Caption() == "-") {
        setSeparator(true);
    } else {
        setSeparator(false);
        // The shortcut's text after a tab is Qt's way of showing one; an
        // owner-drawn item measures and draws its own.
        std::string text = item->Caption();
        if (!OwnerDrawn(item) && !item->ShortCut().empty())
            text += "\t" + item->ShortCut();
        setText(FromLatin1(text));
    }
    setEnabled(item->Enabled());
    setVisible(item->Visible());
    setCheckable(item->Checked());
    setChecked(item->Checked());
    QMenu* sub = menu<QMenu*>();
    if (sub == nullptr && !item->Items().empty()) {
        setMenu(new OwnerDrawMenu(nullptr, this, chain_, qobject_cast<QWidget*>(parent())));
    } else if (sub != nullptr && item->Items().empty()) {
        setMenu(static_cast<QMenu*>(nullptr));
        sub->deleteLater();  // it may be open, inside one of its own signals
    }
}

// The actions for `items`, in order, on `target`.
void AddItems(QWidget* target, const std::vector<MenuItem*>& items,
              const std::shared_ptr<Chain>& chain) {
    for (MenuItem* item : items) {
        auto* action = new ItemAction(item, chain, target);
        MenuBridge::Track(*item, action);
        action->Show();
        QObject::connect(action, &QAction::triggered, action, [action] {
            if (action->item != nullptr)
                action->item->Click();
        });
        target->addAction(action);
    }
}

void OwnerDrawMenu::Fill() {
    // Anew each time: the items, their captions and states are those of
    // now. The submenus made last time go with their actions.
    const QList<QAction*> old = actions();
    for (QAction* action : old) {
        removeAction(action);
        if (auto* gone = dynamic_cast<ItemAction*>(action))
            gone->item = nullptr;  // no longer shown: the item's changes pass it by
        if (QMenu* sub = action->menu<QMenu*>())
            sub->deleteLater();
        if (action->parent() == this)
            action->deleteLater();
    }
    const std::vector<MenuItem*>* items = nullptr;
    if (menu_ != nullptr)
        items = &menu_->Items();
    else if (parentItem_ && parentItem_->item != nullptr)
        items = &parentItem_->item->Items();
    if (items != nullptr)
        AddItems(this, *items, chain_);
}

}  // namespace

Menu::Menu(QObject* owner, bool mainMenu) : Component(owner), main_(mainMenu) {
    NotifyInserted(this);
}

Menu::~Menu() {
    Destroying();
    for (MenuItem* item : all_)
        item->menu_ = nullptr;
    for (const QPointer<QObject>& shown : on_) {
        if (auto* menu = dynamic_cast<OwnerDrawMenu*>(shown.data()))
            menu->MenuGone();
    }
}

MenuItem::MenuItem(QObject* owner, Menu* menu, MenuItem* parent)
    : Component(owner), menu_(menu), parent_(parent) {
    if (menu_ != nullptr)
        menu_->all_.push_back(this);
    if (parent_ != nullptr)
        parent_->items_.push_back(this);
    else if (menu_ != nullptr)
        menu_->items_.push_back(this);
    // The owner's components first: a controller hooks the item before it
    // is shown.
    NotifyInserted(this);
    if (parent_ != nullptr) {
        parent_->Changed();
    } else if (menu_ != nullptr) {
        for (const QPointer<QObject>& shown : menu_->on_) {
            if (auto* bar = dynamic_cast<OwnerDrawMenuBar*>(shown.data()))
                AddItems(bar, {this}, bar->SharedChain());
        }
    }
}

MenuItem::~MenuItem() {
    Destroying();
    // Its actions stand for nothing now; they go once Qt is done with them
    // (this may run inside one's triggered signal).
    for (const QPointer<QObject>& p : actions_) {
        if (auto* action = dynamic_cast<ItemAction*>(p.data())) {
            action->item = nullptr;
            action->setVisible(false);
            action->deleteLater();
        }
    }
    for (MenuItem* child : items_)
        child->parent_ = nullptr;
    if (parent_ != nullptr) {
        std::erase(parent_->items_, this);
        parent_->Changed();
    }
    if (menu_ != nullptr) {
        std::erase(menu_->items_, this);
        std::erase(menu_->all_, this);
    }
}

template <typename T>
void MenuItem::Set(T& field, T value) {
    if (field == value)
        return;
    field = std::move(value);
    Changed();
}

void MenuItem::SetCaption(std::string value) {
    Set(caption_, std::move(value));
}
void MenuItem::SetShortCut(std::string value) {
    Set(shortCut_, std::move(value));
}
void MenuItem::SetChecked(bool value) {
    Set(checked_, value);
}
void MenuItem::SetRadioItem(bool value) {
    Set(radioItem_, value);
}
void MenuItem::SetDefault(bool value) {
    Set(default_, value);
}
void MenuItem::SetEnabled(bool value) {
    Set(enabled_, value);
}
void MenuItem::SetVisible(bool value) {
    Set(visible_, value);
}
void MenuItem::SetImageIndex(int value) {
    Set(imageIndex_, value);
}

void MenuItem::Changed() {
    for (const QPointer<QObject>& p : actions_) {
        auto* action = dynamic_cast<ItemAction*>(p.data());
        if (action == nullptr || action->item != this)
            continue;
        action->Show();
        // Measured and painted again even where Qt's side of the action
        // stayed the same (a default item is bold, an image index changed).
        QActionEvent event(QEvent::ActionChanged, action);
        for (QObject* shown : action->associatedObjects())
            QCoreApplication::sendEvent(shown, &event);
    }
}

void MenuItem::Click() {
    if (enabled_ && OnClick)
        OnClick(this);
}

ImageList* MenuItem::GetImageList() const {
    return menu_ != nullptr ? menu_->Images : nullptr;
}

QMenu* CreateQMenu(Menu& menu, QWidget* parent) {
    return new OwnerDrawMenu(&menu, nullptr, std::make_shared<Chain>(), parent);
}

QMenuBar* AttachMainMenu(QWidget& form, Menu& menu) {
    auto* bar = new OwnerDrawMenuBar(&form);
    MenuBridge::Track(menu, bar);
    AddItems(bar, menu.Items(), bar->SharedChain());
    if (auto* window = dynamic_cast<QMainWindow*>(&form)) {
        window->setMenuBar(bar);
    } else {
        QLayout* layout = form.layout();
        if (layout == nullptr) {
            layout = new QVBoxLayout(&form);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->setMenuBar(bar);
    }
    return bar;
}

MenuItem* MenuItemOf(const QAction* action) {
    const auto* item = dynamic_cast<const ItemAction*>(action);
    return item != nullptr ? item->item : nullptr;
}

}  // namespace qz
