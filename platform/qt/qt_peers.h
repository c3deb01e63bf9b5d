#pragma once
// The peers of the platform's own controls. A peer owns one widget, placed in its
// parent's peer widget at the control's bounds; it mirrors what the control holds
// (with the widget's signals blocked, so nothing echoes back as a user edit) and hands
// the user's input to the control's own public operations.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/vcl/controls.h"

class QV_API QtPeer : public IControlPeer {
public:
    QtPeer(TControl& control, QWidget* widget);
    ~QtPeer() override;   // deletes the widget; never reads the control
    QtPeer(const QtPeer&) = delete;
    QtPeer& operator=(const QtPeer&) = delete;

    void PropertyChanged(TPropId what) final;

    TControl& Control() const { return control_; }
    QWidget* Widget() const { return widget_; }
    // Where the children's widgets go.
    virtual QWidget* Container() const { return widget_; }
    // True while the peer writes the control's state into its widget.
    bool Mirroring() const { return mirroring_ > 0; }

    // Puts every property in the widget; CreatePeer calls it once the peer is made.
    void MirrorAll();

    // Brings every widget with deferred changes up to date now (the event loop does it
    // on its next turn anyway). Answers how many peers it updated.
    static int UpdateDeferred();
    // How long a handler may run before the deferred changes are shown meanwhile, in ms.
    static int PaintInterval();
    static void SetPaintInterval(int ms);

protected:
    // Notes that the widget is out of date: Update runs once, when control returns to the
    // event loop, or at the next paint interval while one long handler keeps running, so
    // a burst of changes (an import of many records) costs one update, not one each.
    void Defer();
    // Takes what was deferred. `meanwhile`: called inside a running handler, where a peer
    // may answer false to wait for the event loop instead (its data is mid-edit).
    virtual bool Update(bool meanwhile);
    // False while painting the widget inside a running handler would disturb the
    // control's data (a grid whose dataset has a record being edited).
    virtual bool PaintableMeanwhile() const { return true; }
    // One property into the widget; the base handles what every control has.
    virtual void Mirror(TPropId what);
    virtual void MirrorBounds();
    // The widget's parent: the parent control's peer container, or none (a top-level window).
    QWidget* ParentContainer() const;

private:
    template <class Fn>
    void MirrorGuarded(Fn fn);
    static int UpdatePeers(bool meanwhile);
    static bool PaintableMeanwhile(QWidget* top);
    void UpdateNow(bool meanwhile, bool& done);

    TControl& control_;
    QPointer<QWidget> widget_;
    int mirroring_ = 0;
};

// The peer of `control`, when it has one made by the Qt backend.
QV_API QtPeer* QtPeerOf(const TControl& control);

// Makes the peer of a platform control (nullptr for a class this file does not know).
std::unique_ptr<QtPeer> MakePlatformPeer(TControl& control);
// The grid's peer (nullptr when `control` is not a grid).
std::unique_ptr<QtPeer> MakeGridPeer(TControl& control);
