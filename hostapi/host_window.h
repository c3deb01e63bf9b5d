#pragma once
// The interface through which the host reaches the reconciliation window: it asks the
// window object (the TForm that AsCompForm answers) for it with QueryInterface.
// Reference counting does not apply: _AddRef and _Release answer -1 and free nothing.
#include "platform/rtl/com.h"

class TPanel;

// {49ABFB68-728E-467A-95FF-FA0C042DD4B4}
constexpr GUID IID_IHostWindow{0x49ABFB68, 0x728E, 0x467A, {0x95, 0xFF, 0xFA, 0x0C, 0x04, 0x2D, 0xD4, 0xB4}};

// The vtable holds exactly, in order: QueryInterface, _AddRef, _Release, GetLeftPanel, BuildTree.
class IHostWindow : public IUnknown {
public:
    // The left navigation panel, with the tree in it.
    virtual TPanel* GetLeftPanel() = 0;
    // Clears and builds the navigation tree, expands it and selects its first leaf.
    virtual void BuildTree() = 0;

protected:
    ~IHostWindow() = default;
};
