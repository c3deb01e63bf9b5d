/*
 * Asks which book to open and leaves the answer in book_, a file name or a PostgreSQL URI. Each of
 * the three ways sets book_ first and then calls accept(), so Book() is filled by the time the
 * dialog reports success. A cancelled file dialog, a failed creation or a missing entry returns
 * early and leaves the chooser open for another try. Only creating a book does work here, by
 * running the program as a child process; the other two ways do not check that the book can be
 * opened.
 */
#include "refhost/app/book_chooser.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/qt/qt_dialogs.h"

namespace {
const char* const kBookFilter = "账簿文件 (*.db);;所有文件 (*)";

QString U(const char* s) { return QString::fromUtf8(s); }

void Warn(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, U("选择账簿"), text, QMessageBox::Ok, parent);
    KeepCaptionWhole(box);
    box.exec();
}
}  // namespace

BookChooser::BookChooser(QString program, QWidget* parent) : QDialog(parent), program_(std::move(program)) {
    setWindowTitle(U("电子对账：选择账簿"));
    auto* layout = new QVBoxLayout(this);
    setMinimumWidth(440);
    layout->addWidget(new QLabel(U("请选择要打开的账簿：")));

    auto* files = new QHBoxLayout;
    auto* open = new QPushButton(U("打开已有账簿文件…"));
    open->setObjectName("openBook");
    auto* create = new QPushButton(U("新建账簿文件…"));
    create->setObjectName("newBook");
    files->addWidget(open);
    files->addWidget(create);
    layout->addLayout(files);

    auto* pg = new QGroupBox(U("或连接 PostgreSQL 数据库中的账簿"));
    auto* form = new QFormLayout(pg);
    server_ = new QLineEdit(U("localhost"));
    server_->setObjectName("server");
    port_ = new QSpinBox;
    port_->setObjectName("port");
    port_->setRange(1, 65535);
    port_->setValue(5432);
    database_ = new QLineEdit;
    database_->setObjectName("database");
    user_ = new QLineEdit(qEnvironmentVariable("USER"));
    user_->setObjectName("user");
    form->addRow(U("服务器："), server_);
    form->addRow(U("端口："), port_);
    form->addRow(U("数据库："), database_);
    form->addRow(U("用户："), user_);
    auto* note = new QLabel(U("密码不在这里输入，也不保存：连接时由 libpq 从环境变量 PGPASSWORD 或密码文件 ~/.pgpass 读取。"));
    note->setWordWrap(true);
    form->addRow(note);
    auto* connect = new QPushButton(U("连接"));
    connect->setObjectName("connect");
    form->addRow(connect);
    layout->addWidget(pg);

    status_ = new QLabel;
    layout->addWidget(status_);
    auto* cancel = new QPushButton(U("取消"));
    cancel->setObjectName("cancel");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    // The local button named connect hides the inherited member function of that name, so these
    // calls must be qualified with QObject.
    QObject::connect(open, &QPushButton::clicked, this, [this] { OpenExisting(); });
    QObject::connect(create, &QPushButton::clicked, this, [this] { CreateNew(); });
    QObject::connect(connect, &QPushButton::clicked, this, [this] { Connect(); });
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString BookChooser::PostgresUri(const QString& server, int port, const QString& database, const QString& user) {
    auto part = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s.trimmed())); };
    QString uri = "postgresql://";
    if (!user.trimmed().isEmpty()) uri += part(user) + "@";
    uri += part(server) + ":" + QString::number(port) + "/" + part(database);
    return uri;
}

void BookChooser::OpenExisting() {
    const QString file = QtOpenFileName(this, U("打开账簿"), QDir::homePath(), U(kBookFilter));
    if (file.isEmpty()) return;
    book_ = file;
    accept();
}

void BookChooser::CreateNew() {
    QString file = QtSaveFileName(this, U("新建账簿"), QDir::home().filePath(U("账簿.db")), U(kBookFilter));
    if (file.isEmpty()) return;
    // Only a name without any suffix gets one: "book" becomes "book.db", while "book.dat" stays as
    // typed. This must come before InitBook, so that the file made and the file remembered are the
    // same.
    if (QFileInfo(file).suffix().isEmpty()) file += ".db";
    if (!InitBook(file)) return;
    book_ = file;
    accept();
}

bool BookChooser::InitBook(const QString& file) {
    status_->setText(U("正在新建账簿…"));
    setEnabled(false);
    QProcess init;
    init.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop wait;
    // Either signal ends the wait: a program that cannot be started emits errorOccurred but never
    // finished. If the start has already failed when start() returns, the loop must not be
    // entered, since no later signal would end it; hence the state check below.
    QObject::connect(&init, &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(&init, &QProcess::errorOccurred, &wait, &QEventLoop::quit);
    init.start(program_, {"book", "init", "--book", file});
    // Paints and keeps the dialog alive, but takes no clicks (the dialog is disabled).
    if (init.state() != QProcess::NotRunning) wait.exec();
    setEnabled(true);
    status_->clear();
    // A process that never started still reports a normal exit with code 0, so those two tests
    // alone would take it for a success. UnknownError is the value error() has when no error
    // occurred.
    if (init.exitStatus() == QProcess::NormalExit && init.exitCode() == 0 && init.error() == QProcess::UnknownError)
        return true;
    const QString why = QString::fromUtf8(init.readAllStandardError()).trimmed();
    Warn(this, U("不能新建账簿 ") + file + (why.isEmpty() ? QString() : U("：\n") + why));
    return false;
}

void BookChooser::Connect() {
    // The user may stay empty, but a server or database of blanks counts as missing, because
    // PostgresUri trims the parts.
    if (server_->text().trimmed().isEmpty() || database_->text().trimmed().isEmpty()) {
        Warn(this, U("请填写服务器和数据库。"));
        return;
    }
    book_ = PostgresUri(server_->text(), port_->value(), database_->text(), user_->text());
    accept();
}
