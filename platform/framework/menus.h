// Main and pop-up menus of the class library with their items, as a form
// owns them. An owner-drawn menu leaves each item's painting and measuring
// to the item's events.
//
// On screen they are Qt menus: CreateQMenu makes a pop-up menu and
// AttachMainMenu a form's menu bar. Both are QMenu / QMenuBar subclasses
// whose items are actions standing for the menu items; each tags the style
// option of an item with its action, and one proxy style over the
// application's style measures (CT_MenuItem, CT_MenuBarItem) and draws
// (CE_MenuItem, CE_MenuBarItem) the items of an owner-drawn menu that have
// a draw event through that event, submenu parents included (the platform's
// submenu arrow is drawn after the event). Other items are Qt's own.
//
// Qt's state of an item becomes the owner-draw state: the active item, by
// mouse or keyboard, is ODS_SELECTED; on a bar, the item whose drop-down is
// open, or that the keyboard is on, is ODS_SELECTED and one under the mouse
// alone ODS_HOTLIGHT; a bar item of a form that is not the active window is
// ODS_INACTIVE; a disabled item ODS_GRAYED | ODS_DISABLED; a checked item
// ODS_CHECKED. Access-key underlines are hidden (ODS_NOACCEL) until the
// keyboard is used in the menu or its bar, and always where the style does
// not underline shortcuts. The keyboard may rest on a disabled item, as the
// platform's menus let it.
//
// A choice raises the item's OnClick; a disabled item is never chosen. A
// pop-up menu and each drop-down take their items afresh each time they
// open; a bar follows its menu: items added to it, gone from it or changed
// show there at once.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/component.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace qz {

class ImageList;
class MenuItem;
class TCanvas;
struct TRect;

// Owner-draw state bits of an item being painted.
enum : std::uint32_t {
    ODS_SELECTED = 0x0001,
    ODS_GRAYED = 0x0002,
    ODS_DISABLED = 0x0004,
    ODS_CHECKED = 0x0008,
    ODS_HOTLIGHT = 0x0040,
    ODS_INACTIVE = 0x0080,
    ODS_NOACCEL = 0x0100,
};

using AdvancedDrawItemEvent =
    std::function<void(MenuItem* sender, TCanvas& canvas, const TRect& rect, std::uint32_t state)>;
using MenuMeasureItemEvent =
    std::function<void(MenuItem* sender, TCanvas& canvas, int& width, int& height)>;
using MenuNotifyEvent = std::function<void(MenuItem* sender)>;

class Menu : public Component {
public:
    // A main menu is the bar across a form; otherwise a pop-up menu.
    Menu(QObject* owner, bool mainMenu);
    ~Menu() override;

    bool IsMainMenu() const { return main_; }
    bool OwnerDraw = false;
    ImageList* Images = nullptr;  // not owned
    // The items directly on the menu, in order.
    const std::vector<MenuItem*>& Items() const { return items_; }

private:
    friend class MenuItem;
    friend struct MenuBridge;
    bool main_;
    std::vector<MenuItem*> items_;
    std::vector<MenuItem*> all_;         // at any depth, to let them know when the menu goes
    std::vector<QPointer<QObject>> on_;  // the Qt menus and bars showing it
};

class MenuItem : public Component {
public:
    // An item on `menu` itself, or (parent given) dropping down from `parent`
    // within it. The owner's components are told of the new item.
    MenuItem(QObject* owner, Menu* menu, MenuItem* parent = nullptr);
    ~MenuItem() override;

    // What the item shows. A change shows at once wherever the item is
    // shown (a menu bar, an open menu).
    const std::string& Caption() const { return caption_; }  // "-" is a separator
    void SetCaption(std::string value);
    const std::string& ShortCut() const { return shortCut_; }  // its text, empty for none
    void SetShortCut(std::string value);
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool value);
    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int value);
    AdvancedDrawItemEvent OnAdvancedDrawItem;
    MenuMeasureItemEvent OnMeasureItem;
    MenuNotifyEvent OnClick;

    // Raises OnClick, as choosing the item does; nothing for a disabled item.
    void Click();

    Menu* GetParentMenu() const { return menu_; }
    MenuItem* Parent() const { return parent_; }
    const std::vector<MenuItem*>& Items() const { return items_; }
    // The menu's image list; null when the item has left its menu.
    ImageList* GetImageList() const;
    // An item of a main menu's bar itself (not one dropping down from it).
    bool IsMenuBarItem() const { return parent_ == nullptr && menu_ != nullptr && menu_->main_; }

private:
    friend class Menu;
    friend struct MenuBridge;
    template <typename T>
    void Set(T& field, T value);
    // Shows the item as it is now through its actions.
    void Changed();

    Menu* menu_;
    MenuItem* parent_;
    std::vector<MenuItem*> items_;
    std::vector<QPointer<QObject>> actions_;  // the Qt actions standing for it
    std::string caption_;
    std::string shortCut_;
    bool checked_ = false;
    bool radioItem_ = false;
    bool default_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    int imageIndex_ = -1;
};

// A pop-up menu showing the items (and their submenus) of `menu`. The caller
// owns the result.
QMenu* CreateQMenu(Menu& menu, QWidget* parent = nullptr);

// Makes `menu` the main menu of `form`: a menu bar with its items, set as a
// QMainWindow's menu bar, else as the menu bar of the form's layout (a
// margin-less vertical one when the form has none). The form owns the bar.
QMenuBar* AttachMainMenu(QWidget& form, Menu& menu);

// The menu item an action of these menus stands for; null for other actions
// and once the item has gone.
MenuItem* MenuItemOf(const QAction* action);

}  // namespace qz
