/*
 * Keeps a process-wide registry of every live Component in creation order and a table of designer
 * callbacks per form, both behind one mutex; the constructor adds a component and the destructor
 * takes it out. A thread-local counter raised by DesignerScope fixes each component's designing
 * flag once, at construction. Free notifications are kept on both sides: each partner lists the
 * other, and Destroying empties its own list, taking itself out of each partner's list before
 * calling that partner's Notification.
 */
#include "platform/framework/component.h"

#include <QObject>
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/text/ascii.h"
#include "platform/text/qtext.h"

namespace qz {
namespace {
// The count of DesignerScope objects alive on this thread; a component reads it only in its
// constructor, so later scopes do not change it.
thread_local int tl_designers = 0;

struct Registry {
    std::mutex m;
    std::vector<Component*> all;  // in order of creation
    std::map<const QObject*, std::function<void()>> designers;
};

Registry& R() {
    static Registry* r = new Registry;  // outlives components destroyed at exit
    return *r;
}

}  // namespace

std::vector<Component*> Component::ComponentsOf(const QObject* owner) {
    std::lock_guard lock(R().m);
    std::vector<Component*> out;
    for (Component* c : R().all) {
        if (c->owner_ == owner)
            out.push_back(c);
    }
    return out;
}

bool Component::ComponentExists(const QObject* owner, std::string_view name) {
    // ComponentsOf takes the lock itself and returns a copy, so this loop runs without the lock.
    for (Component* c : ComponentsOf(owner)) {
        if (SameTextAscii(c->Name(), name))
            return true;
    }
    if (owner == nullptr)
        return false;
    // findChildren searches recursively, so a named child at any depth counts; children with an
    // empty objectName are skipped.
    for (const QObject* child : owner->findChildren<QObject*>()) {
        if (!child->objectName().isEmpty() && SameTextAscii(ToLatin1(child->objectName()), name))
            return true;
    }
    return false;
}

void Component::SetDesigner(const QObject* form, std::function<void()> modified) {
    std::lock_guard lock(R().m);
    // An empty function removes the form's entry, so passing {} uninstalls the designer.
    if (modified)
        R().designers[form] = std::move(modified);
    else
        R().designers.erase(form);
}

bool Component::NotifyDesigner(const QObject* form) {
    std::function<void()> hook;
    {
        std::lock_guard lock(R().m);
        const auto it = R().designers.find(form);
        if (it == R().designers.end())
            return false;
        // The hook is copied out so it runs after the lock is released; a hook that calls
        // SetDesigner or NotifyDesigner would otherwise block on the non-recursive mutex.
        hook = it->second;
    }
    hook();
    return true;
}

DesignerScope::DesignerScope() {
    ++tl_designers;
}
DesignerScope::~DesignerScope() {
    --tl_designers;
}

Component::Component(QObject* owner) : owner_(owner), designing_(tl_designers > 0) {
    std::lock_guard lock(R().m);
    R().all.push_back(this);
}

Component::~Component() {
    // When a derived destructor has already called Destroying, the list is empty and this does
    // nothing.
    Destroying();
    std::lock_guard lock(R().m);
    std::erase(R().all, this);
}

void Component::Destroying() {
    // Tell everyone who refers to us; they drop their reference and, in
    // turn, their own entry in our list.
    while (!freeNotifies_.empty()) {
        Component* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        // Taking this out of the partner's list before notifying it means the partner's own
        // Destroying will not call back into this object.
        std::erase(other->freeNotifies_, this);
        other->Notification(this, Operation::Remove);
    }
}

void Component::Loaded() {
    loading_ = false;
}

void Component::Notification(Component*, Operation) {}

void Component::FreeNotification(Component* component) {
    if (component == nullptr || component == this)
        return;
    // Both lookups keep each pair at most once per side, so repeated calls do not repeat
    // notifications.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
        freeNotifies_.push_back(component);
    }
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
        component->freeNotifies_.end()) {
        component->freeNotifies_.push_back(this);
    }
}

void Component::RemoveFreeNotification(Component* component) {
    if (component == nullptr)
        return;
    std::erase(freeNotifies_, component);
    std::erase(component->freeNotifies_, this);
}

}  // namespace qz
