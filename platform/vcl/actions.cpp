/*
 * Keeps a command's shared state and passes each change to the controls bound to it. A setter
 * returns early on an equal value, otherwise stores it and notifies the clients. Actions and lists
 * refer to each other, and whichever is destroyed first undoes the link.
 */
#include "platform/vcl/actions.h"

#include <algorithm>

#include "platform/vcl/application.h"
#include "platform/vcl/controls.h"

TAction::TAction(TComponent* owner) : TComponent(owner) {}

TAction::~TAction() {
    SetActionList(nullptr);
    // A control outliving its action keeps its last properties and loses the link.
    while (!clients_.empty()) clients_.back()->SetAction(nullptr);
}

void TAction::SetCaption(const String& s) {
    if (s == caption_) return;
    caption_ = s;
    Notify();
}

void TAction::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    Notify();
}

void TAction::SetHint(const String& s) {
    if (s == hint_) return;
    hint_ = s;
    Notify();
}

void TAction::SetImageIndex(int i) {
    if (i == imageIndex_) return;
    imageIndex_ = i;
    Notify();
}

void TAction::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    Notify();
}

void TAction::Notify() {
    // A client may unbind itself while it takes the change.
    std::vector<TControl*> clients = clients_;
    // Membership is looked up again before each call, so a control unbound by an earlier client is
    // skipped without its pointer being used.
    for (TControl* c : clients)
        if (std::find(clients_.begin(), clients_.end(), c) != clients_.end()) c->ActionChange(*this);
}

void TAction::SetActionList(TActionList* list) {
    if (list == list_) return;
    // Leaving the old list first keeps an action in one list at a time.
    if (list_) {
        auto& v = list_->actions_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    list_ = list;
    if (list_) list_->actions_.push_back(this);
}

bool TAction::Execute() {
    // Runs before the test because OnUpdate may change the enabled state: an action it disables
    // here does not execute.
    Update();
    if (!enabled_ || !OnExecute) return false;
    Application().HandleEvent(this, [this] { OnExecute(this); });
    return true;
}

bool TAction::Update() {
    if (!OnUpdate) return false;
    Application().HandleEvent(this, [this] { OnUpdate(this); });
    return true;
}

void TAction::AddClient(TControl* c) { clients_.push_back(c); }

void TAction::RemoveClient(TControl* c) { clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end()); }

TActionList::TActionList(TComponent* owner) : TComponent(owner) {}

TActionList::~TActionList() {
    while (!actions_.empty()) actions_.back()->SetActionList(nullptr);
}

void TActionList::UpdateActions() {
    // Handlers may remove actions from the list, so the loop walks a copy and skips those no
    // longer in it.
    std::vector<TAction*> actions = actions_;
    for (TAction* a : actions)
        if (std::find(actions_.begin(), actions_.end(), a) != actions_.end()) a->Update();
}
