#pragma once
// TComponent: ownership. An owner frees the components it owns, last created first.
#include <vector>

#include "platform/rtl/sysutils.h"

class QV_API TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const String& Name() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_[static_cast<size_t>(i)]; }
    TComponent* FindComponent(const String& name) const;   // letter case ignored

    // True from the moment destruction has begun (the csDestroying state).
    bool Destroying() const { return destroying_; }
    // Frees every owned component now; a derived destructor calls it first when
    // its own clean-up must come after its components are gone.
    void DestroyComponents();

    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

protected:
    void BeginDestroy() { destroying_ = true; }

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    String name_;
    bool destroying_ = false;
};
