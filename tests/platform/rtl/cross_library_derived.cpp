// A library of its own whose classes derive from exported platform classes; the
// classes themselves stay hidden, as a plug-in's do.
#include <atomic>

#include "platform/rtl/com.h"
#include "platform/rtl/sysutils.h"

namespace {

class PluginFailure : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// cross_library_test.cpp spells this id out as text and queries for it, so both must change
// together.
constexpr GUID IID_Plugin{0x49ABFB68, 0x728E, 0x467A, {0x95, 0xFF, 0xFA, 0x0C, 0x04, 0x2D, 0xD4, 0xB4}};

class PluginObject final : public IUnknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** obj) override {
        if (iid == IID_IUnknown || iid == IID_Plugin) {
            *obj = static_cast<IUnknown*>(this);
            _AddRef();
            return S_OK;
        }
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    int32_t _AddRef() override { return ++refs_; }
    int32_t _Release() override {
        // The count is kept in a local because refs_ is gone once the object deletes itself.
        const int32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Private, so outside code cannot delete the object and the last _Release ends it.
    ~PluginObject() = default;
    std::atomic<int32_t> refs_{0};
};

}  // namespace

extern "C" QV_API Exception* qvTestMakeFailure(const char* text) { return new PluginFailure(text); }
extern "C" QV_API void qvTestDeleteFailure(Exception* e) { delete e; }
extern "C" QV_API IUnknown* qvTestMakeObject() {
    IUnknown* o = new PluginObject;
    // refs_ starts at 0, so this brings it to 1: the caller receives a reference it must release.
    o->_AddRef();
    return o;
}
