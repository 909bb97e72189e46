// The component base of the class library: an owner, the "designing" and
// "loading" states, the end-of-streaming call and notifications when a
// component that another one refers to goes away.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace qz {

enum class Operation { Insert, Remove };

class Component {
public:
    // `owner` is the form (or other object) the component belongs to; it is
    // only looked at, never freed from here.
    explicit Component(QObject* owner = nullptr);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    QObject* Owner() const { return owner_; }

    // The component's name within its owner.
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // The owner's components in order of creation.
    static std::vector<Component*> ComponentsOf(const QObject* owner);
    // The owner's component, or child object (at any depth), of that name,
    // compared ASCII case-insensitively.
    static bool ComponentExists(const QObject* owner, std::string_view name);

    // The form designer of a form: told when the form was modified. None
    // while the program runs; a designer (or a test) installs one.
    static void SetDesigner(const QObject* form, std::function<void()> modified);
    // Tells the form's designer; false when it has none.
    static bool NotifyDesigner(const QObject* form);

    // Hosted in a form designer: set for components created inside a
    // DesignerScope, for their whole life.
    bool Designing() const { return designing_; }
    // Properties are being read from the owner's stream; Loaded ends it.
    bool Loading() const { return loading_; }
    void BeginLoad() { loading_ = true; }
    // Called once the owner has been streamed.
    virtual void Loaded();

    // Called on every component that asked for a free notification of
    // `component` (and on `component` for those) when one of them goes.
    virtual void Notification(Component* component, Operation operation);
    // Both sides are told when the other one is destroyed.
    void FreeNotification(Component* component);
    void RemoveFreeNotification(Component* component);

protected:
    // Tells the components that refer to this one that it goes. Derived
    // destructors call it first, while the whole object still stands; the
    // base destructor calls it for those that do not.
    void Destroying();

private:
    QObject* owner_;
    std::string name_;
    bool designing_;
    bool loading_ = false;
    std::vector<Component*> freeNotifies_;
};

// While one exists on a thread, components created there are "designing".
class DesignerScope {
public:
    DesignerScope();
    ~DesignerScope();
    DesignerScope(const DesignerScope&) = delete;
    DesignerScope& operator=(const DesignerScope&) = delete;
};

}  // namespace qz
