#pragma once
// The first start's question: which book the window opens, asked in a dialog when no
// --book is given and none was opened before.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QSpinBox;

// Three ways to a book: a book file there is, a new book file (made by `qvhost book init`
// run in the background while the dialog waits, so the dialog keeps painting), or a
// PostgreSQL database named by server, port, database and user. A password is never
// asked for: libpq takes it from PGPASSWORD or the password file, and nothing of it is kept.
class BookChooser : public QDialog {
public:
    // `program`: the qvhost executable that makes a new book.
    explicit BookChooser(QString program, QWidget* parent = nullptr);

    // The book chosen: a file name or a postgresql:// URI; "" until one is.
    QString Book() const { return book_; }

    // The URI of a PostgreSQL book; the server may be a host name, an address or the
    // folder of a Unix socket.
    static QString PostgresUri(const QString& server, int port, const QString& database, const QString& user);

private:
    void OpenExisting();
    void CreateNew();
    void Connect();
    // Runs `book init` on `file`; false, with the reason shown, when it fails.
    bool InitBook(const QString& file);

    QString program_;
    QString book_;
    QLabel* status_;
    QLineEdit* server_;
    QSpinBox* port_;
    QLineEdit* database_;
    QLineEdit* user_;
};
