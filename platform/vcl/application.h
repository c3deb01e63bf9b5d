#pragma once
// The application object that the host and the module share (one per process, in the
// platform library), with the default handling of errors in event handlers, and Screen.
#include <exception>
#include <functional>
#include <vector>

#include "platform/vcl/classes.h"

class TForm;

class QV_API TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;   // frees the windows still owned

    // Shown as the caption of error messages; the executable's name without extension
    // until set.
    const String& Title() const { return title_; }
    void SetTitle(const String& s) { title_ = s; }
    TForm* MainForm() const { return mainForm_; }
    void SetMainForm(TForm* f) { mainForm_ = f; }
    bool Terminated() const { return terminated_; }
    void Terminate() { terminated_ = true; }

    // Runs one event handler inside the default handling of errors: an exception that
    // leaves it goes to HandleException, and the caller goes on. When the outermost event
    // ends, the action update pass runs and forms released meanwhile are freed. Answers
    // false when the handler failed.
    bool HandleEvent(TObject* sender, const std::function<void()>& handler);
    // Passes the exception to OnException, or shows it with ShowException when none is set.
    void HandleException(TObject* sender, const std::exception& e);
    // The default: the UI backend's message box, text the message, caption the Title,
    // flags 16 (error icon).
    void ShowException(const std::exception& e);
    std::function<void(TObject* Sender, const std::exception& E)> OnException;

    // Updates every action of every action list owned, at any depth, by the application's forms.
    void UpdateActions();
    // Runs when the outermost event has ended, before the action update pass, inside the
    // default handling of errors; handlers it raises start no further pass. The host's
    // hook for work that follows what the user did (a view created by a click).
    TNotifyEvent OnIdle;
    // Frees the form when the current event has ended (at once outside any event).
    void Release(TForm* form);

    // The host calls DestroyComponents() before it unloads a module whose windows it owns.

private:
    friend class TForm;
    void Forget(TForm* form);   // a form being destroyed
    String title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    int eventDepth_ = 0;
    bool inUpdatePass_ = false;
    std::vector<TForm*> released_;
    void AfterEvent();
};

QV_API TApplication& Application();

// Cursor shapes.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crSQLWait = -17;

// The screen: the application-wide cursor that overrides every control's while it is
// not crDefault.
class QV_API TScreen {
public:
    TCursor Cursor() const { return cursor_; }
    // A change reaches UiBackend().CursorChanged.
    void SetCursor(TCursor c);

private:
    TCursor cursor_ = crDefault;
};

QV_API TScreen& Screen();
