// The launcher as the end-to-end tests run it: the real program, with its file layer's hook
// driven by the environment and every dialog and message box answered as soon as it shows.
//   QRL_TEST_FILE_FAULT  "kill:N"        the process is killed just before file operation N
//                        "fail:N:E"      operation N fails with errno E
//                        "failfrom:N:E"  operation N and every later one fail with errno E
//                        "hold:N"        just before operation N, the process writes "held" to
//                                        the file QRL_TEST_HOLD_FILE and stops itself (SIGSTOP)
//                                        until it is sent SIGCONT
//   QRL_TEST_LOCK_ERROR  E: every try of the folder's own lock fails with errno E (ENOLCK, say,
//                        as on a network mount without a lock service)
//   QRL_TEST_WAIT_FILE   a file that receives "waiting" when the window that waits for another
//                        launcher shows
//   QRL_TEST_WAIT_ANSWER "start" or "cancel": what the user answers in that window once it
//                        names what holds the update up (its text then goes to the dialog log
//                        as "wait: <text>"; where "Start now" is not offered, Cancel is pressed
//                        and the line says so); without it the window is left to end by itself
//   QRL_TEST_KEEP_OPEN   "offer", or the title and text of a message box ("Update Quadrel:
//                        Program successfully updated"): that dialog, when it shows, is left
//                        open (its line is written to QRL_TEST_HOLD_FILE) until the file
//                        QRL_TEST_RELEASE_FILE appears (its folder's changes are watched), and
//                        answered then
//   QRL_TEST_FILE_LOG    a file that receives one line per file operation
//   QRL_TEST_DIALOG_LOG  a file that receives one line per dialog or message box answered
#include "file_ops.h"
#include "folder_wait_dialog.h"
#include "update_dialog.h"
#include "update_flow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

void append_line(const char *variable, const QByteArray &line)
{
    const QByteArray path = qgetenv(variable);
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

// Answers each dialog and message box once it shows: "Update" in the offer, OK (or Cancel where
// Retry is offered) in a message box, and in the window that waits for another launcher what
// QRL_TEST_WAIT_ANSWER says. The progress dialogs end by themselves.
class Answerer : public QObject
{
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()
            && static_cast<QWidget *>(object)->isWindow())
            QTimer::singleShot(0, this, [this, widget = QPointer<QObject>(object)] {
                if (widget)
                    answer(widget);
            });
        return false;
    }

private:
    void answer(QObject *object)
    {
        if (auto *box = qobject_cast<QMessageBox *>(object)) {
            if (!box->isVisible())
                return;
            const QByteArray line = (box->windowTitle() + ": " + box->text()).toUtf8().replace('\n', ' ');
            append_line("QRL_TEST_DIALOG_LOG", line);
            whenReleased(box, line, [box] {
                if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
                    cancel->click();
                else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    ok->click();
            });
        } else if (auto *offer = qobject_cast<UpdateDialog *>(object)) {
            if (!offer->isVisible())
                return;
            append_line("QRL_TEST_DIALOG_LOG", "offer");
            whenReleased(offer, "offer", [offer] { offer->accept(); });
        } else if (auto *wait = qobject_cast<FolderWaitDialog *>(object)) {
            append_line("QRL_TEST_WAIT_FILE", "waiting");
            const QByteArray answer = qgetenv("QRL_TEST_WAIT_ANSWER");
            if (answer.isEmpty())
                return;
            QObject::connect(wait, &FolderWaitDialog::detailsShown, wait, [wait, answer] {
                const bool start = answer == "start" && wait->startButton()->isVisible();
                append_line("QRL_TEST_DIALOG_LOG",
                            "wait: " + wait->text()->text().toUtf8().replace('\n', ' ')
                                + (answer == "start" && !start ? " (Cancel: no Start now)" : ""));
                (start ? wait->startButton() : wait->cancelButton())->click();
            });
        }
    }

    // Runs answer at once, or, for the dialog that QRL_TEST_KEEP_OPEN names, once the test
    // has made the release file.
    static void whenReleased(QWidget *dialog, const QByteArray &line,
                             const std::function<void()> &answer)
    {
        const QString release = QString::fromLocal8Bit(qgetenv("QRL_TEST_RELEASE_FILE"));
        if (qgetenv("QRL_TEST_KEEP_OPEN") != line || release.isEmpty()) {
            answer();
            return;
        }
        auto *watcher = new QFileSystemWatcher({QFileInfo(release).absolutePath()}, dialog);
        auto check = [release, answer, watcher] {
            if (QFileInfo::exists(release)) {
                watcher->disconnect();
                answer();
            }
        };
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, dialog, check);
        append_line("QRL_TEST_HOLD_FILE", line);
        check();
    }
};

void install_answerer()
{
    qApp->installEventFilter(new Answerer);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install_answerer)

int main(int argc, char **argv)
{
    const QList<QByteArray> fault = qgetenv("QRL_TEST_FILE_FAULT").split(':');
    const QByteArray mode = fault.value(0);
    const int at = fault.value(1).toInt();
    const int error = fault.value(2).toInt();
    const int lockError = qEnvironmentVariableIntValue("QRL_TEST_LOCK_ERROR");
    static std::atomic<int> count{0};
    fileops::set_hook([mode, at, error, lockError](fileops::Operation op, const QString &path) {
        const int index = count++;
        append_line("QRL_TEST_FILE_LOG", QByteArray::number(index) + ' '
                                             + fileops::operation_name(op) + ' '
                                             + path.toUtf8());
        if (mode == "kill" && index == at)
            std::raise(SIGKILL);
        if (mode == "hold" && index == at) {
            append_line("QRL_TEST_HOLD_FILE", "held");
            std::raise(SIGSTOP);
        }
        if ((mode == "fail" && index == at) || (mode == "failfrom" && index >= at))
            return error;
        if (op == fileops::LOCK && lockError != 0)
            return lockError;
        return 0;
    });
    return launcher_main(argc, argv);
}
