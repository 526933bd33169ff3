/*
 * Turns the status of a failed read or write, with the system's error number, into translated text
 * for the user. The write and read entry points each switch on the status and return an empty
 * string for Ok. A failed write adds what save_outcome_text says of the file's state. A read
 * refused for its leading zero byte goes through marked_file_cause, which searches the folder at
 * that moment for a whole copy. Both share take_back_text for the renaming advice.
 */
#include "file_messages.h"

#include "file_errors.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileMessages", text);
}

// A message followed by the system's cause, when there is one.
QString with_cause(const QString &message, const QString &cause)
{
    return cause.isEmpty() ? message : message + QStringLiteral(": ") + cause;
}

} // namespace

QString size_text(qint64 bytes)
{
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    qint64 whole = bytes;
    // Divides only while nothing is lost: 33554432 becomes 32768 KiB, then "32 MiB", while 1536
    // stays "1536 bytes".
    while (unit < 4 && whole >= 1024 && whole % 1024 == 0) {
        whole /= 1024;
        ++unit;
    }
    // Ten thousand or so of a unit is still shown exactly; from 10240 up it is rounded from the
    // original count, so 2147483583 bytes reads "2.0 GiB".
    if (whole >= 1024 * 10) {
        // Not a round number of the next unit: one decimal of the largest unit that fits.
        double value = double(bytes);
        unit = 0;
        while (unit < 4 && value >= 1024) {
            value /= 1024;
            ++unit;
        }
        return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
    }
    return QStringLiteral("%1 %2").arg(whole).arg(QLatin1String(units[unit]));
}

QString file_write_failure(const FileWriter &writer, const QString &cantOpen)
{
    // Uses a snapshot of the writer's state, which a new open() resets, so ask before trying
    // again.
    return file_write_failure(writer.failure(), cantOpen);
}

QString file_write_failure(const SaveFailure &failure, const QString &cantOpen)
{
    switch (failure.status) {
    case FileWriter::Ok:
        return QString();
    case FileWriter::NotAFile:
        return tr("Not a file: \"%1\"").arg(failure.fileName);
    case FileWriter::CantOpen:
        return with_cause(cantOpen, failure.error.cause);
    case FileWriter::NoSpace:
    case FileWriter::WriteError:
        break;
    }
    // One arg() call fills all three places in a single pass, so a "%2" inside a file name is not
    // replaced. An error number of 0 falls back to EIO.
    return tr("Can't write file \"%1\": %2. %3")
        .arg(failure.fileName, system_error_text(failure.systemError ? failure.systemError : EIO),
             save_outcome_text(failure.left, failure.wholeCopy, failure.targetName));
}

QString save_outcome_text(FileLeft left, const QString &wholeCopy, const QString &file)
{
    QString text;
    switch (left) {
    case FileLeft::Old:
        // Returns before the whole copy is mentioned: with the old contents intact there is
        // nothing to take back.
        return tr("The file was left as it was.");
    case FileLeft::NewUnsynced:
        text = tr("The file holds the new contents, but they may not be kept on the disk.");
        break;
    case FileLeft::Marked:
        text = tr("The file was written in place and now holds part of the new contents and part of the old: it "
                  "begins with a zero byte, so that it is not read as either.");
        break;
    case FileLeft::NewStart:
        text = tr("The file was written in place and now holds only the start of the new contents.");
        break;
    }
    if (!wholeCopy.isEmpty())
        text += QLatin1Char(' ')
                + (file.isEmpty() ? tr("The whole new contents are in \"%1\".").arg(wholeCopy)
                                  : take_back_text(wholeCopy, file) + QLatin1Char('.'));
    return text;
}

QString take_back_text(const QString &copy, const QString &file)
{
    // Ends without a full stop because each caller continues or closes the sentence itself. The
    // target is named without its folder, as the copy stands beside it.
    return tr("The whole new contents are in \"%1\": rename it to \"%2\" to take them back")
        .arg(copy, QFileInfo(file).fileName());
}

QString marked_file_cause(const QString &path)
{
    QString target;
    // For a link, `target` receives the file it resolves to, so the advice names the file to
    // replace and not the link. An empty path skips the search.
    const QString copy = path.isEmpty() ? QString() : whole_copy_beside(path, &target);
    const QString cause = tr("it begins with a zero byte and is not read (a save of this program that is cut off while "
                             "it writes a file in place leaves one there)");
    if (copy.isEmpty())
        return cause;
    QString takeBack = take_back_text(copy, target);
    // The sentence now follows a semicolon, so its capital goes.
    takeBack[0] = takeBack[0].toLower();
    return cause + QStringLiteral("; ") + takeBack;
}

QString file_read_failure(ReadStatus status, const QString &path, int error, qint64 limit, const QString &cantOpen)
{
    switch (status) {
    case ReadStatus::Ok:
        return QString();
    case ReadStatus::Missing:
        return tr("File \"%1\" doesn't exists").arg(path);
    case ReadStatus::NotAFile:
        return tr("Not a file: \"%1\"").arg(path);
    case ReadStatus::CantOpen:
        return with_cause(cantOpen.isEmpty() ? tr("Can't open file \"%1\" to read").arg(path) : cantOpen,
                          system_error_text(error ? error : EACCES));
    case ReadStatus::TooLarge:
        return tr("File \"%1\" is too large: the most that can be read here is %2.").arg(path, size_text(limit));
    case ReadStatus::NoMemory:
        return tr("Not enough memory to read file \"%1\".").arg(path);
    case ReadStatus::Marked:
        return tr("Can't read file \"%1\": %2.").arg(path, marked_file_cause(path));
    case ReadStatus::ReadError:
        break;
    }
    return tr("Can't read file \"%1\": %2").arg(path, system_error_text(error ? error : EIO));
}
