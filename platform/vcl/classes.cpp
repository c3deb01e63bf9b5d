/*
 * Implements component ownership, notices of destruction, class names and interface lookup.
 * Destruction marks the whole owned tree, tells the components linked by FreeNotification, frees
 * the contents and finally leaves the owner's list. Free does the first three steps while the
 * object is whole; the destructor repeats them for a plain delete and finds nothing left after
 * Free.
 */
#include "platform/vcl/classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

TObject::~TObject() = default;

String TObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    String name = (status == 0 && demangled) ? String(demangled.get()) : String(mangled);
    // Namespaces are not part of a class name.
    size_t colon = name.rfind("::");
    return colon == String::npos ? name : name.substr(colon + 2);
}

bool TObject::GetInterface(const GUID&, void** obj) {
    if (obj) *obj = nullptr;
    return false;
}

TComponent::TComponent(TComponent* owner) {
    // Notification(opInsert) reaches the owner while only the TComponent part of the new object
    // exists.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    BeginDestroy();
    NotifyFree();
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const String& name) const {
    // Unnamed components have an empty name, so the search would otherwise return the first of
    // them.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->Name(), name)) return c;
    return nullptr;
}

void TComponent::BeginDestroy() {
    if (destroying_) return;
    destroying_ = true;
    for (TComponent* c : components_) c->BeginDestroy();
}

void TComponent::DestroyComponents() {
    // Each component removes itself from this list as it goes, so always take the last.
    while (!components_.empty()) components_.back()->Free();
}

void TComponent::DestroyContents() { DestroyComponents(); }

void TComponent::Free() {
    BeginDestroy();
    NotifyFree();
    // Virtual, so it must run before `delete`: inside the base destructor an override would no
    // longer be reached.
    DestroyContents();
    delete this;
}

void TComponent::InsertComponent(TComponent* c) {
    if (!c || c->owner_ == this) return;
    // Leaving the old owner first keeps a component in one list at a time, so it is not freed
    // twice.
    if (c->owner_) c->owner_->RemoveComponent(c);
    components_.push_back(c);
    c->owner_ = this;
    Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it == components_.end()) return;
    components_.erase(it);
    // Cleared before the notification, so the override sees the component already detached. The
    // call may come from the destructor of `c`, when its derived parts are gone.
    c->owner_ = nullptr;
    Notification(c, opRemove);
}

void TComponent::FreeNotification(TComponent* c) {
    if (!c || c == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) freeNotifies_.push_back(c);
    // Both sides know, so that whichever goes first unregisters from the other.
    if (std::find(c->freeNotifies_.begin(), c->freeNotifies_.end(), this) == c->freeNotifies_.end())
        c->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
    if (!c) return;
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
    c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this), c->freeNotifies_.end());
}

void TComponent::NotifyFree() {
    while (!freeNotifies_.empty()) {
        TComponent* c = freeNotifies_.back();
        // The link is cut on both sides before the call, so the loop ends and the override may
        // change the registrations. Links being mutual, the component that called FreeNotification
        // also hears when the other one goes.
        RemoveFreeNotification(c);
        c->Notification(this, opRemove);
    }
}

bool TComponent::GetInterface(const GUID& iid, void** obj) {
    if (iid == IID_IUnknown) {
        *obj = static_cast<IUnknown*>(this);
        return true;
    }
    return TObject::GetInterface(iid, obj);
}

HRESULT TComponent::QueryInterface(const GUID& iid, void** obj) {
    // GetInterface stores through the pointer, so null is turned away here.
    if (!obj) return E_NOINTERFACE;
    return GetInterface(iid, obj) ? S_OK : E_NOINTERFACE;
}
