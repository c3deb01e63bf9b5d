#pragma once
// What the host remembers between runs, in its own section of its settings file: the
// window's place, size and maximised state, and the account sets last chosen in each
// view's selector.
#include <map>
#include <optional>

#include "hostapi/qvfaLib.h"
#include "platform/vcl/classes.h"

// The window's client area on the screen, as the window system places it.
struct WindowPlacement {
    int left = 0, top = 0, width = 0, height = 0;
    bool maximized = false;
};

// The placement stored in `file`; none unless all four numbers are there and the size is
// positive (a hand-edited file may hold anything).
QV_API std::optional<WindowPlacement> ReadWindowPlacement(const String& file);
// Exception when the file cannot be written.
QV_API void WriteWindowPlacement(const String& file, const WindowPlacement& p);

// The book the window last opened, kept so that a start without --book opens it again;
// none when there is none or it is empty.
QV_API std::optional<String> ReadLastBook(const String& file);
// Keeps `book` as the one last opened, without a password a URI may carry: passwords stay
// with libpq's own means (PGPASSWORD, the password file). Exception when the file cannot
// be written.
QV_API void WriteLastBook(const String& file, const String& book);
// `book` as it is kept: a postgresql:// URI loses the password of its user part and any
// password parameter; a file name stays as it is.
QV_API String BookWithoutPassword(const String& book);

// Watches the account-set selectors of the views in one window. A selector seen for the
// first time gets the codes last chosen in it, through its own selection operation as a
// user's choice would (OnChange included); codes its book no longer lists are dropped.
// Each selector is known by its view and its own name ("AsCompZqFrm.cbZT").
class QV_API AccountSetMemory : public TComponent {
public:
    explicit AccountSetMemory(String file);
    ~AccountSetMemory() override;

    // Restores every selector under `root` (owned at any depth) not seen before.
    void Restore(TComponent& root);
    // Writes the codes of every selector seen and still alive; Exception when the file
    // cannot be written.
    void Save();

    // The settings key of a selector.
    static String KeyOf(const TqvComboBook& box);

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    void Visit(TComponent& c);
    String file_;
    std::map<TqvComboBook*, String> seen_;   // selector, its key
};
