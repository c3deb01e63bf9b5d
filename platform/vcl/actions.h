#pragma once
// TAction and TActionList: a command with its caption, enabled state, hint and image,
// shared by the controls bound to it. The application updates every action of every
// action list of its forms after each event.
#include <vector>

#include "platform/vcl/classes.h"

class TControl;
class TActionList;

class QV_API TAction : public TComponent {
public:
    explicit TAction(TComponent* owner);
    ~TAction() override;

    const String& Caption() const { return caption_; }
    void SetCaption(const String& s);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    const String& Hint() const { return hint_; }
    void SetHint(const String& s);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);

    TActionList* ActionList() const { return list_; }
    void SetActionList(TActionList* list);   // nullptr takes it out of its list

    // Updates the action, then, when it is enabled, runs OnExecute inside the
    // application's handling of errors; answers whether OnExecute ran.
    bool Execute();
    // Runs OnUpdate inside the application's handling of errors; answers whether one is set.
    bool Update();

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

    int ClientCount() const { return static_cast<int>(clients_.size()); }

private:
    friend class TControl;
    void AddClient(TControl* c);
    void RemoveClient(TControl* c);
    void Notify();
    String caption_, hint_;
    bool enabled_ = true;
    bool visible_ = true;
    int imageIndex_ = -1;
    TActionList* list_ = nullptr;
    std::vector<TControl*> clients_;
};

class QV_API TActionList : public TComponent {
public:
    explicit TActionList(TComponent* owner);
    ~TActionList() override;

    int ActionCount() const { return static_cast<int>(actions_.size()); }
    TAction* Actions(int i) const { return actions_[static_cast<size_t>(i)]; }
    // Updates every action of the list (TAction::Update).
    void UpdateActions();

private:
    friend class TAction;
    std::vector<TAction*> actions_;
};
