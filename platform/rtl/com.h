#pragma once
// GUIDs and the IUnknown contract, with an intrusive smart pointer.
#include <cstdint>
#include <utility>

#include "platform/rtl/sysutils.h"

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

struct QV_API GUID {
    uint32_t Data1; uint16_t Data2; uint16_t Data3; uint8_t Data4[8];
    bool operator==(const GUID& o) const;
};
QV_API bool TryStringToGUID(std::string_view s, GUID& out);   // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
QV_API String GUIDToString(const GUID& g);

constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class QV_API IUnknown {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** obj) = 0;
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;
protected:
    // Not virtual: an interface's vtable holds exactly its methods, in order, as COM lays it out.
    ~IUnknown() = default;
};

// Holds one reference of an IUnknown-derived object.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : p_(p) { if (p_) p_->_AddRef(); }
    static RefPtr Adopt(T* p) { RefPtr r; r.p_ = p; return r; }   // takes over a reference
    RefPtr(const RefPtr& o) : p_(o.p_) { if (p_) p_->_AddRef(); }
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    RefPtr& operator=(RefPtr o) noexcept { std::swap(p_, o.p_); return *this; }
    ~RefPtr() { if (p_) p_->_Release(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { RefPtr().swap(*this); }
    void swap(RefPtr& o) noexcept { std::swap(p_, o.p_); }
    T* detach() { return std::exchange(p_, nullptr); }
    // Address for a callee that stores a new reference; releases the old one first.
    T** put() { reset(); return &p_; }

private:
    T* p_ = nullptr;
};
