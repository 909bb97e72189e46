// Main and pop-up menus of the class library with their items, as a form
// owns them. An owner-drawn menu leaves each item's painting and measuring
// to the item's events; ShowMenu shows such a menu through Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/component.h"

class QMenu;
class QWidget;

namespace qz {

class ImageList;
class MenuItem;
class TCanvas;
struct TRect;

// Owner-draw state bits of an item being painted.
enum : std::uint32_t {
    ODS_SELECTED = 0x0001,
    ODS_HOTLIGHT = 0x0040,
    ODS_INACTIVE = 0x0080,
    ODS_NOACCEL = 0x0100,
};

using AdvancedDrawItemEvent =
    std::function<void(MenuItem* sender, TCanvas& canvas, const TRect& rect, std::uint32_t state)>;
using MenuMeasureItemEvent =
    std::function<void(MenuItem* sender, TCanvas& canvas, int& width, int& height)>;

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
    bool main_;
    std::vector<MenuItem*> items_;
    std::vector<MenuItem*> all_;  // at any depth, to let them know when the menu goes
};

class MenuItem : public Component {
public:
    // An item on `menu` itself, or (parent given) dropping down from `parent`
    // within it. The owner's components are told of the new item.
    MenuItem(QObject* owner, Menu* menu, MenuItem* parent = nullptr);
    ~MenuItem() override;

    std::string Caption;   // "-" is a separator
    std::string ShortCut;  // the shortcut's text, empty for none
    bool Checked = false;
    bool RadioItem = false;
    bool Default = false;
    bool Enabled = true;
    int ImageIndex = -1;
    AdvancedDrawItemEvent OnAdvancedDrawItem;
    MenuMeasureItemEvent OnMeasureItem;

    Menu* GetParentMenu() const { return menu_; }
    MenuItem* Parent() const { return parent_; }
    const std::vector<MenuItem*>& Items() const { return items_; }
    // The menu's image list; null when the item has left its menu.
    ImageList* GetImageList() const;
    // An item of a main menu's bar itself (not one dropping down from it).
    bool IsMenuBarItem() const { return parent_ == nullptr && menu_ != nullptr && menu_->main_; }

private:
    friend class Menu;
    Menu* menu_;
    MenuItem* parent_;
    std::vector<MenuItem*> items_;
};

// A QMenu showing the items (and their drop-downs) of `menu`; owner-drawn
// items are painted through their events onto a 24-bit picture. The caller
// owns the result.
QMenu* CreateQMenu(Menu& menu, QWidget* parent = nullptr);

}  // namespace qz
