#pragma once
// The seam to a native widget toolkit. Without a backend every control is a plain
// object (batch mode, tests). With one, a control gets a peer when its form is shown
// (or when it is placed in a control that has one); the control tells its peer what
// changed, and the peer turns user input back into the control's public operations
// (Click, TTreeView::Select, SetBounds ...). A peer holds no state its control does not.
#include <memory>

#include "platform/rtl/export.h"

class TControl;

// What changed on a control. Libraries with controls of their own number theirs from piUser.
enum TPropId : int {
    piBounds, piVisible, piEnabled, piCaption, piFont, piColor, piHint, piParent,
    piChildOrder, piTabOrder, piChecked, piImageIndex, piImages,
    piItems,       // tree nodes added, deleted or renamed (not raised while an update is open)
    piSelection,   // tree selection
    piExpanded,    // a tree node expanded or collapsed
    piUser = 1000
};

class QV_API IControlPeer {
public:
    virtual ~IControlPeer();
    virtual void PropertyChanged(TPropId what) = 0;
};

class QV_API IWidgetBackend {
public:
    virtual ~IWidgetBackend();
    // Makes the peer of `control`; its parent's peer already exists when it has a parent.
    // The peer is destroyed with the control, children's peers before their parent's, and
    // must not read its control from its destructor.
    virtual std::unique_ptr<IControlPeer> CreatePeer(TControl& control) = 0;
};

// The installed backend, or nullptr (headless).
QV_API IWidgetBackend* WidgetBackend();
// Installs a backend (not owned); nullptr goes back to headless for controls made from now on.
QV_API void SetWidgetBackend(IWidgetBackend* backend);
