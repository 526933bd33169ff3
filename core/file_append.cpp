#include "file_append.h"

#include "regular_file.h"

#include <QFile>

namespace {

// Passes writes to an unbuffered file and notes any that does not go through whole. A short
// write is followed up with the rest, so that a full disk shows as a failed write rather than
// as a short count that a text stream would take for done.
class WholeWrites : public QIODevice
{
public:
    explicit WholeWrites(QFile &file) : _file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    bool failed() const { return _failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (_failed)
            return -1;
        qint64 done = 0;
        while (done < length) {
            const qint64 written = _file.write(data + done, length - done);
            if (written <= 0) {
                _failed = true;
                return -1;
            }
            done += written;
        }
        return length;
    }

private:
    QFile &_file;
    bool _failed = false;
};

} // namespace

bool append_whole(const QString &path, const std::function<bool(QIODevice &)> &write,
                  AppendFailure *failure)
{
    if (failure)
        *failure = AppendFailure::None;
    QFile file;
    if (!open_regular_file_to_append(file, path)) {
        if (failure)
            *failure = AppendFailure::CantOpen;
        return false;
    }
    const qint64 before = file.size();
    WholeWrites device(file);
    const bool written = write(device);
    if (written && !device.failed() && file.flush() && file.error() == QFileDevice::NoError)
        return true;
    // Cut back through the handle the page went to, so that the file taken back is the one
    // written even if its name has been moved meanwhile.
    file.resize(before);
    if (failure)
        *failure = AppendFailure::CantWrite;
    return false;
}
