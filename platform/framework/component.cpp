#include "platform/framework/component.h"

#include <algorithm>

namespace qz {
namespace {
thread_local int tl_designers = 0;
}

DesignerScope::DesignerScope() {
    ++tl_designers;
}
DesignerScope::~DesignerScope() {
    --tl_designers;
}

Component::Component(QObject* owner) : owner_(owner), designing_(tl_designers > 0) {}

Component::~Component() {
    Destroying();
}

void Component::Destroying() {
    // Tell everyone who refers to us; they drop their reference and, in
    // turn, their own entry in our list.
    while (!freeNotifies_.empty()) {
        Component* other = freeNotifies_.back();
        freeNotifies_.pop_back();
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
