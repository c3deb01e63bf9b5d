/*
 * Wraps event handlers in error handling and does the follow-up work once the outermost one ends.
 * HandleEvent counts nesting in eventDepth_; when the count falls back to 0, AfterEvent calls
 * OnIdle, updates the actions of the owned forms and then frees the forms queued by Release.
 * Release queues a form during an event because code of that form may still be on the call stack.
 * The application and the screen are single objects built on first use.
 */
#include "platform/vcl/application.h"

#include <algorithm>

#include "platform/vcl/actions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/ui_backend.h"

namespace {
// Only the last dot counts: "/opt/tool.v2.bin" gives "tool.v2". A name whose only dot comes first,
// such as ".tool", is kept whole.
String DefaultTitle() {
    String exe = ExeFileName();
    size_t slash = exe.find_last_of('/');
    String base = slash == String::npos ? exe : exe.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == String::npos || dot == 0 ? base : base.substr(0, dot);
}

// Follows ownership, not the parent and child tree of controls.
void UpdateActionLists(TComponent* c) {
    for (int i = 0; i < c->ComponentCount(); ++i) {
        TComponent* sub = c->Components(i);
        if (auto* list = dynamic_cast<TActionList*>(sub)) list->UpdateActions();
        UpdateActionLists(sub);
    }
}
}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
    try {
        title_ = DefaultTitle();
    } catch (const std::exception&) {
        title_.clear();   // an unknown executable path leaves the title empty
    }
}

TApplication::~TApplication() {
    // Marking first makes AfterEvent return at once. The forms must go here, while released_ and
    // mainForm_ still exist for Forget.
    BeginDestroy();
    DestroyComponents();
}

bool TApplication::HandleEvent(TObject* sender, const std::function<void()>& handler) {
    bool ok = true;
    ++eventDepth_;
    try {
        handler();
    } catch (const std::exception& e) {
        ok = false;
        HandleException(sender, e);
    } catch (...) {
        ok = false;
        HandleException(sender, Exception("未知的错误"));
    }
    // Reached after a failed handler too. A nested event goes from 2 to 1 and leaves the follow-up
    // to the outer one.
    if (--eventDepth_ == 0) AfterEvent();
    return ok;
}

void TApplication::HandleException(TObject* sender, const std::exception& e) {
    // An error in the error handler itself must not escape into a toolkit either.
    try {
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    } catch (const std::exception& inner) {
        // Bypasses OnException, which may be what has just failed.
        ShowException(inner);
    } catch (...) {
        ShowException(Exception("未知的错误"));
    }
}

void TApplication::ShowException(const std::exception& e) { UiBackend().MessageBox(e.what(), title_, 16); }

void TApplication::UpdateActions() {
    if (inUpdatePass_) return;
    inUpdatePass_ = true;
    ScopeGuard done([this] { inUpdatePass_ = false; });
    std::vector<TComponent*> forms;
    for (int i = 0; i < ComponentCount(); ++i)
        if (dynamic_cast<TForm*>(Components(i))) forms.push_back(Components(i));
    for (TComponent* f : forms) {
        // A handler may free a form; visit only those still owned.
        bool owned = false;
        // Compares addresses only, so a form already freed is not touched.
        for (int i = 0; i < ComponentCount() && !owned; ++i) owned = Components(i) == f;
        if (owned && !f->Destroying()) UpdateActionLists(f);
    }
}

void TApplication::AfterEvent() {
    if (Destroying()) return;
    ++eventDepth_;   // the pass runs handlers too; they must not start another pass
    if (OnIdle) {
        try {
            OnIdle(this);
        } catch (const std::exception& e) {
            HandleException(this, e);
        } catch (...) {
            HandleException(this, Exception("Unknown exception"));
        }
    }
    UpdateActions();
    --eventDepth_;
    while (!released_.empty()) {
        TForm* f = released_.back();
        // Taken off the list before Free, so that an event raised during destruction, which may
        // drain this list itself, cannot free the form again.
        released_.pop_back();
        f->Free();
    }
}

void TApplication::Release(TForm* form) {
    // A second entry for the same form would free it twice.
    if (!form || std::find(released_.begin(), released_.end(), form) != released_.end()) return;
    if (eventDepth_ > 0)
        released_.push_back(form);
    else
        form->Free();
}

void TApplication::Forget(TForm* form) {
    released_.erase(std::remove(released_.begin(), released_.end(), form), released_.end());
    if (mainForm_ == form) mainForm_ = nullptr;
}

TApplication& Application() {
    static TApplication app;
    return app;
}

void TScreen::SetCursor(TCursor c) {
    if (c == cursor_) return;
    cursor_ = c;
    UiBackend().CursorChanged(c);
}

TScreen& Screen() {
    static TScreen screen;
    return screen;
}
