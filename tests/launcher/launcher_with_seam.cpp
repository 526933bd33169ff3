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
//   QRL_TEST_WAIT_FILE   a file that receives "waiting" at the second try of the folder's lock,
//                        when the launcher has found the folder locked and waits
//   QRL_TEST_FILE_LOG    a file that receives one line per file operation
//   QRL_TEST_DIALOG_LOG  a file that receives one line per dialog or message box answered
#include "file_ops.h"
#include "update_dialog.h"
#include "update_flow.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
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

// Answers the modal dialog on top: "Update" in the offer, OK (or Cancel where Retry is offered)
// in a message box. The progress dialog ends by itself.
void answer_dialogs()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        if (!box->isVisible())
            return;
        const QString text = box->windowTitle() + ": " + box->text();
        append_line("QRL_TEST_DIALOG_LOG", text.toUtf8().replace('\n', ' '));
        if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
            cancel->click();
        else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
    } else if (auto *offer = qobject_cast<UpdateDialog *>(modal)) {
        if (!offer->isVisible())
            return;
        append_line("QRL_TEST_DIALOG_LOG", "offer");
        offer->accept();
    }
}

void install_answerer()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, &answer_dialogs);
    timer->start(20);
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
    static std::atomic<int> locks{0};
    fileops::set_hook([mode, at, error, lockError](fileops::Operation op, const QString &path) {
        const int index = count++;
        if (op == fileops::LOCK && ++locks == 2)
            append_line("QRL_TEST_WAIT_FILE", "waiting");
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
