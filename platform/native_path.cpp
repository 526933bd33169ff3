/*
 * Turns file names into text and back without losing a byte, and asks the system about entries by
 * their raw bytes. The two converters are a pair: the first marks undecodable bytes with lone
 * surrogates, and the second picks its encoding by whether it finds such marks. The queries keep
 * no state and turn down an empty path or one with a NUL byte before any system call, as the C
 * string would end at the NUL and name another entry.
 */
#include "native_path.h"
#include "utf8.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const ushort escapeBase = 0xdc00;

// The characters that stand for bytes: U+DC00 for a NUL byte, U+DC80 to U+DCFF for the bytes
// that begin no valid UTF-8 sequence (a decoder never makes a lone surrogate of its own).
bool is_escape(QChar c)
{
    return c.unicode() == escapeBase || (c.unicode() >= escapeBase + 0x80 && c.unicode() <= escapeBase + 0xff);
}

// A NUL byte would end the name early: such a name leads nowhere.
bool holds_nul(const QByteArray &path)
{
    return path.contains('\0');
}

} // namespace

QString native_path_text(const QByteArray &name)
{
    const QString decoded = QFile::decodeName(name);
    if (!holds_nul(name) && QFile::encodeName(decoded) == name)
        return decoded;
    QString text;
    text.reserve(name.size());
    const auto *p = reinterpret_cast<const unsigned char *>(name.constData());
    const int size = name.size();
    int i = 0;
    while (i < size) {
        char32_t codePoint = 0;
        // A length of 0 marks a byte to escape, and a NUL is given it without asking the decoder.
        // For "d\xe9", d is taken as a character and 0xe9, with nothing after it, becomes U+DCE9.
        const int length = p[i] == 0 ? 0 : utf8_sequence(p + i, size - i, &codePoint);
        if (length == 0) {
            text += QChar(ushort(escapeBase + p[i]));
            ++i;
        } else {
            text += QString::fromUcs4(&codePoint, 1);
            i += length;
        }
    }
    return text;
}

QByteArray native_path_bytes(const QString &text)
{
    if (std::none_of(text.begin(), text.end(), is_escape))
        return QFile::encodeName(text);
    // Made by native_path_text from bytes that were not valid: the rest is UTF-8.
    QByteArray bytes;
    bytes.reserve(text.size());
    int start = 0;
    // Runs one step past the end so that the text after the last escape is flushed too. For d and
    // U+DCE9, step 1 adds "d" and the byte 0xe9, and step 2 adds an empty run.
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_escape(text.at(i)))
            continue;
        bytes += text.midRef(start, i - start).toUtf8();
        if (i < text.size())
            bytes += char(text.at(i).unicode() - escapeBase);
        start = i + 1;
    }
    return bytes;
}

NativeEntry native_entry(const QByteArray &path)
{
    struct stat info;
    if (path.isEmpty() || holds_nul(path) || ::stat(path.constData(), &info) != 0)
        return NativeEntry::Missing;
    if (S_ISDIR(info.st_mode))
        return NativeEntry::Directory;
    return S_ISREG(info.st_mode) ? NativeEntry::File : NativeEntry::Other;
}

bool native_readable(const QByteArray &path)
{
    return !path.isEmpty() && !holds_nul(path) && ::access(path.constData(), R_OK) == 0;
}

QByteArray native_canonical_path(const QByteArray &path)
{
    if (path.isEmpty() || holds_nul(path))
        return QByteArray();
    // With a null buffer realpath allocates the result itself, so it is freed here once copied.
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return QByteArray();
    const QByteArray canonical(resolved);
    std::free(resolved);
    return canonical;
}

QDateTime native_modified(const QByteArray &path)
{
    struct stat info;
    if (path.isEmpty() || holds_nul(path) || ::stat(path.constData(), &info) != 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
}

QList<QByteArray> native_directory_entries(const QByteArray &path, NativeEntry kind)
{
    QList<QByteArray> names;
    if (path.isEmpty() || holds_nul(path))
        return names;
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The kind is asked through the joined path, so a link counts as what it leads to; a
        // broken link, or an entry removed since it was listed, is Missing.
        if (native_entry(native_child_path(path, name)) == kind)
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

QByteArray native_child_path(const QByteArray &directory, const QByteArray &name)
{
    if (directory.endsWith('/'))
        return directory + name;
    return directory + '/' + name;
}
