/*
 * Saves the variables of a workspace table as a binary stream of records, and reads such a stream
 * back to load or merge it into a table. Saving adds up the size of the records first, then writes
 * header and records in chunks and commits only when the bytes written equal that sum, so the size
 * functions and write_record have to agree byte for byte. Reading fills a separate list of entries
 * and touches no table. A load then calls prepare_workspace_load, which does the steps that can
 * fail, before insert_workspace_entries moves the values in; a merge settles what happens to each
 * entry before it adds names. Failures travel as a WorkspaceStatus, which the save functions turn
 * into an error on the machine or a notice.
 */
#include "workspace_file.h"

#include "file_messages.h"
#include "file_reader.h"
#include "file_writer.h"

#include "call_context.h"
#include "compile_state.h"
#include "error_messages.h"
#include "machine.h"

#include "error_codes.h"
#include "notifier.h"
#include "vector.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>

#include <unistd.h>

namespace {

// Workspace files are the data streams of the first program version; the stream version is
// fixed so that a newer Qt never changes a byte of them.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_4_8;

// Writer and reader both pass through here, so the two sides can't drift apart. Other code counts
// on these settings too: value_size takes 8 bytes for a double, and read_matrix swaps doubles from
// big-endian itself, without the stream's help.
void set_up(QDataStream &stream)
{
    stream.setVersion(streamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

// The context is part of the key under which a translation is found: with another one these texts
// would come out untranslated.
QString tr(const char *text)
{
    return QCoreApplication::translate("VariableModel", text);
}

// --- Writing ---------------------------------------------------------------------------------

uint64_t text_size(const String &text)
{
    // A 4-byte length, the characters and a final NUL: "ab" takes 4 + 2 + 1 = 7 bytes and an empty
    // string 5.
    return 4 + uint64_t(text.length()) + 1;
}

// The bytes that write_record puts between the type byte and the end marker. A change to one has
// to be made in the other, or the total no longer matches and write_workspace_file fails the save.
// A 2 by 3 matrix of doubles takes 1 (element type) + 8 (rows and columns) + 48 = 57 bytes.
uint64_t value_size(const Variable &value)
{
    switch (value.type()) {
    case UNDEFINED_TYPE: return 0;
    case BOOLEAN_TYPE: return 1;
    case DOUBLE_TYPE: return 8;
    case STRING_TYPE: return text_size(value.getString());
    case VECTOR_TYPE: {
        const Vector &vector = value.getVector();
        uint64_t size = 1;
        switch (vector.type()) {
        case UNDEFINED_TYPE: return size;
        case BOOLEAN_TYPE: return size + 8 + uint64_t(vector.count());
        case DOUBLE_TYPE: return size + 8 + 8 * uint64_t(vector.count());
        case STRING_TYPE: {
            size += 8;
            const unsigned count = vector.count();
            const String *elements = count ? vector.stringArray() : nullptr;
            for (unsigned i = 0; i < count; ++i)
                size += text_size(elements[i]);
            return size;
        }
        default: break;
        }
        break;
    }
    default: break;
    }
    // The engine never leaves integers in the workspace.
    QRL_ASSERT(!"workspace value of integer type");
    return 0;
}

// Serialises records into a memory chunk and hands the chunk to the file whenever it has grown
// large, checking that every write wrote all of it.
class ChunkWriter
{
public:
    // The stream writes into the memory buffer and not into the file, so stream errors and file
    // errors are seen apart. The buffer has to be open before the stream writes to it.
    explicit ChunkWriter(QIODevice *file) : _file(file)
    {
        _buffer.open(QIODevice::WriteOnly);
        _stream.setDevice(&_buffer);
        set_up(_stream);
    }

    QDataStream &stream() { return _stream; }

    void text(const String &text)
    {
        const uint32_t length = text.length();
        // The length written counts the NUL, so an empty string is a 1 followed by a lone NUL.
        // RecordReader::text takes that NUL off again.
        _stream << quint32(length + 1);
        // The characters are followed by their NUL in the String's block.
        _stream.writeRawData(text.str(), int(length) + 1);
        spill();
    }

    // Writes the chunk once it is large (or always, with `force`); false after a failure.
    bool spill(bool force = false)
    {
        // A failure sticks: after a short write nothing more reaches the file, so callers may
        // ignore the result inside a loop and ask failed() later.
        if (_failed)
            return false;
        if (!force && _buffer.size() < chunkSize)
            return true;
        if (_stream.status() != QDataStream::Ok) {
            _failed = true;
            return false;
        }
        const QByteArray &bytes = _buffer.data();
        const qint64 written = _file->write(bytes.constData(), bytes.size());
        if (written != bytes.size()) {
            _failed = true;
            return false;
        }
        // Only bytes the file took are counted. What still waits in the buffer is not in total(),
        // so the sum is complete only after spill(true).
        _total += uint64_t(written);
        _buffer.buffer().clear();
        // Clearing the bytes does not move the write position. Without the seek the next chunk
        // would start at the old offset, behind a gap.
        _buffer.seek(0);
        return true;
    }

    bool failed() const { return _failed; }
    uint64_t total() const { return _total; }

private:
    static constexpr int chunkSize = 1 << 16;

    QIODevice *_file;
    QBuffer _buffer;
    QDataStream _stream;
    uint64_t _total = 0;
    bool _failed = false;
};

// Writes one record: name, type byte, value, end marker. It returns nothing; a failed write is
// remembered by the writer, which write_workspace_file asks after each record.
void write_record(ChunkWriter &writer, const String &name, const Variable &value)
{
    QDataStream &out = writer.stream();
    writer.text(name);
    const VariableType type = value.type();
    out << qint8(type);
    switch (type) {
    case UNDEFINED_TYPE: break;
    case BOOLEAN_TYPE: out << qint8(value.getBoolean() ? 1 : 0); break;
    case DOUBLE_TYPE: out << value.getDouble(); break;
    case STRING_TYPE: writer.text(value.getString()); break;
    case VECTOR_TYPE: {
        const Vector &vector = value.getVector();
        const VariableType elementType = vector.type();
        out << qint8(elementType);
        // A matrix without an element type ends after that one byte, with no rows or columns.
        // value_size counts it as 1, and the reader's read_matrix stops at the same place.
        if (elementType == UNDEFINED_TYPE)
            break;
        out << qint32(vector.rowCount()) << qint32(vector.columnCount());
        const unsigned count = vector.count();
        if (count == 0)
            break;
        switch (elementType) {
        case BOOLEAN_TYPE: {
            const bool *elements = vector.booleanArray();
            for (unsigned i = 0; i < count; ++i) {
                out << qint8(elements[i] ? 1 : 0);
                if ((i & 0xfff) == 0xfff)
                    writer.spill();
            }
            break;
        }
        case DOUBLE_TYPE: {
            const double *elements = vector.doubleArray();
            for (unsigned i = 0; i < count; ++i) {
                out << elements[i];
                // Tests the chunk every 4096 elements instead of at each one. That is 32768 bytes
                // of doubles, half a chunk, so the buffer stays near its limit even for a huge
                // matrix.
                if ((i & 0xfff) == 0xfff)
                    writer.spill();
            }
            break;
        }
        case STRING_TYPE: {
            const String *elements = vector.stringArray();
            for (unsigned i = 0; i < count; ++i)
                writer.text(elements[i]);
            break;
        }
        default: QRL_ASSERT(!"workspace matrix of integer type"); break;
        }
        break;
    }
    default: QRL_ASSERT(!"workspace value of integer type"); break;
    }
    out << quint8(workspace_format::endMarker);
    writer.spill();
}

// Says why a save failed: on the machine of `context`, or through the notifier (the dock).
bool report_save(WorkspaceStatus status, const QString &path, CallContext *context, const SaveFailure &failure)
{
    if (status == WorkspaceStatus::Ok)
        return true;
    // These two statuses come from the file, so the details in `failure` are shown. The others are
    // decided without the file's help and need only their code or message.
    if (status == WorkspaceStatus::CantOpenToWrite || status == WorkspaceStatus::CantWrite) {
        if (context)
            context->machine->setFileError(path, failure.error);
        else
            notify_critical(file_write_failure(failure, tr("Can't open file \"%1\" to write").arg(path)));
    } else if (context) {
        context->machine->setError(workspace_status_code(status));
    } else {
        // An empty workspace is no fault of the save, so the user gets a plain notice. The
        // function still returns false, since no file was written.
        notify(status == WorkspaceStatus::NothingToSave ? ReportKind::Information : ReportKind::Critical,
               workspace_status_message(status, path));
    }
    return false;
}

// --- Reading ---------------------------------------------------------------------------------

class RecordReader
{
public:
    // The size is taken once, and remaining() and atEnd() measure the device's position against
    // it. This works because the stream reads straight from the device and keeps no bytes ahead.
    explicit RecordReader(QIODevice &device) : _device(device), _size(device.size()), _stream(&device)
    {
        set_up(_stream);
    }

    qint64 size() const { return _size; }
    qint64 remaining() const { return _size - _device.pos(); }
    bool atEnd() const { return _device.pos() == _size; }

    bool int32(qint32 &value) { return ok(_stream >> value); }
    bool byte(quint8 &value) { return ok(_stream >> value); }
    bool real(double &value) { return ok(_stream >> value); }

    // A text field: its N bytes, without a final NUL when there is one (N = 0 is empty). False
    // for a field the file can't hold; a text that can't be had throws std::bad_alloc, which
    // ends the reading as "Can't allocate memory" as every other block does, never as a bad
    // field.
    bool text(String &text)
    {
        // The length is checked against the bytes left before any block is asked for, so a damaged
        // length near 4 GiB costs no memory. The casts to int fit because read_all_records has
        // already compared the whole size with an int32 field.
        quint32 length;
        if (!ok(_stream >> length))
            return false;
        if (length == 0) {
            text = String();
            return true;
        }
        if (qint64(length) > remaining())
            return false;
        std::unique_ptr<char[]> bytes(new char[length]);
        if (_stream.readRawData(bytes.get(), int(length)) != int(length))
            return false;
        // Both forms of the field give the same text: length 3 with "ab" and a NUL, and length 2
        // with "ab" alone, are each 2 characters. Only one NUL is taken off; one further inside
        // stays in the text.
        const unsigned characters = bytes[length - 1] == '\0' ? length - 1 : length;
        text = String(bytes.get(), characters);
        return true;
    }

    // Reads a block as it lies in the file, with no change of byte order. The comparison with
    // remaining() comes first, so `length` is known to fit when it is cast to int.
    bool raw(void *data, qint64 length)
    {
        return length <= remaining() && _stream.readRawData(static_cast<char *>(data), int(length)) == int(length);
    }

private:
    // A stream keeps its first error status until it is reset, so once one read has failed, the
    // later int32, byte and real calls report false as well.
    bool ok(const QDataStream &stream) const { return stream.status() == QDataStream::Ok; }

    QIODevice &_device;
    qint64 _size;
    QDataStream _stream;
};

// Reads the matrix of a type-5 record into `value`.
WorkspaceStatus read_matrix(RecordReader &in, Variable &value)
{
    quint8 elementType;
    if (!in.byte(elementType))
        return WorkspaceStatus::Corrupted;
    if (elementType == UNDEFINED_TYPE) {
        value = empty_matrix();
        return WorkspaceStatus::Ok;
    }
    // Integer matrices are never written, and matrices of matrices do not exist.
    if (elementType != BOOLEAN_TYPE && elementType != DOUBLE_TYPE && elementType != STRING_TYPE)
        return WorkspaceStatus::Corrupted;
    qint32 rows, columns;
    // Zero is refused along with negative numbers, so the conversions to unsigned types below keep
    // the value and there is at least one element.
    if (!in.int32(rows) || rows <= 0 || !in.int32(columns) || columns <= 0)
        return WorkspaceStatus::Corrupted;
    unsigned count;
    if (!matrix_element_count(uint64_t(rows), uint64_t(columns), count))
        return WorkspaceStatus::Corrupted;
    // Every element takes at least one byte (a boolean), eight (a double) or four (the length of
    // a text field) of the file: a count that the rest of the file cannot hold is a corrupted
    // file, found before any storage is asked for.
    const uint64_t smallest = elementType == BOOLEAN_TYPE ? 1 : elementType == DOUBLE_TYPE ? 8 : 4;
    // A record that claims 1000 by 1000 doubles needs 8000000 bytes; with 100 bytes left it is
    // refused here. The product is taken in 64 bits and can't wrap.
    if (uint64_t(count) * smallest > uint64_t(in.remaining()))
        return WorkspaceStatus::Corrupted;

    switch (elementType) {
    case BOOLEAN_TYPE: {
        std::unique_ptr<bool[]> elements(allocate_elements<bool>(uint64_t(rows), uint64_t(columns)));
        // The bytes are read into an array of their own and not into the bools, because a bool
        // that holds anything but 0 or 1 is undefined behaviour. Each byte is checked before it
        // becomes one.
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count]);
        if (!elements || !bytes)
            return WorkspaceStatus::NoMemory;
        if (!in.raw(bytes.get(), count))
            return WorkspaceStatus::Corrupted;
        for (unsigned i = 0; i < count; ++i) {
            if (bytes[i] > 1)
                return WorkspaceStatus::Corrupted;
            elements[i] = bytes[i] == 1;
        }
        // release() comes after the last early return of this case. Until then the smart pointer
        // frees the elements when the file turns out to be corrupted.
        Vector vector(BOOLEAN_TYPE, elements.release(), count);
        vector.setSize(unsigned(rows), unsigned(columns));
        value = Variable(std::move(vector));
        return WorkspaceStatus::Ok;
    }
    case DOUBLE_TYPE: {
        std::unique_ptr<double[]> elements(allocate_elements<double>(uint64_t(rows), uint64_t(columns)));
        if (!elements)
            return WorkspaceStatus::NoMemory;
        if (!in.raw(elements.get(), qint64(count) * 8))
            return WorkspaceStatus::Corrupted;
        for (unsigned i = 0; i < count; ++i) {
            quint64 bits;
            // The swap goes through an integer: bytes in the wrong order may form a signalling
            // NaN, which can change when it is handled as a double. On a big-endian machine the
            // conversion does nothing.
            std::memcpy(&bits, &elements[i], sizeof bits);
            bits = qFromBigEndian(bits);
            std::memcpy(&elements[i], &bits, sizeof bits);
        }
        Vector vector(DOUBLE_TYPE, elements.release(), count);
        vector.setSize(unsigned(rows), unsigned(columns));
        value = Variable(std::move(vector));
        return WorkspaceStatus::Ok;
    }
    default: {
        std::unique_ptr<String[]> elements(allocate_elements<String>(uint64_t(rows), uint64_t(columns)));
        if (!elements)
            return WorkspaceStatus::NoMemory;
        // Each text has its own length, so these elements can't be read as one block. text() may
        // also throw std::bad_alloc here; the smart pointer then frees the array, and
        // read_workspace turns the exception into NoMemory.
        for (unsigned i = 0; i < count; ++i) {
            if (!in.text(elements[i]))
                return WorkspaceStatus::Corrupted;
        }
        Vector vector(STRING_TYPE, elements.release(), count);
        vector.setSize(unsigned(rows), unsigned(columns));
        value = Variable(std::move(vector));
        return WorkspaceStatus::Ok;
    }
    }
}

// Reads one record in the order write_record wrote it. After a failure `entry` may be half filled,
// which does no harm, since read_all_records drops its whole list then.
WorkspaceStatus read_record(RecordReader &in, WorkspaceEntry &entry)
{
    // A name is looked up up to its first NUL: one that holds a NUL would take the place of
    // another variable's.
    if (!in.text(entry.name) || entry.name.isEmpty()
        || std::memchr(entry.name.str(), '\0', entry.name.length()) != nullptr)
        return WorkspaceStatus::Corrupted;
    quint8 type;
    if (!in.byte(type))
        return WorkspaceStatus::Corrupted;
    switch (type) {
    case UNDEFINED_TYPE:
        // An undefined variable of a file stays a workspace variable.
        entry.value.setFlag(false);
        break;
    case BOOLEAN_TYPE: {
        quint8 byte;
        if (!in.byte(byte) || byte > 1)
            return WorkspaceStatus::Corrupted;
        entry.value = Variable(byte == 1);
        break;
    }
    case DOUBLE_TYPE: {
        double number;
        if (!in.real(number))
            return WorkspaceStatus::Corrupted;
        entry.value = Variable(number);
        break;
    }
    case STRING_TYPE: {
        String text;
        if (!in.text(text))
            return WorkspaceStatus::Corrupted;
        entry.value = Variable(text);
        break;
    }
    case VECTOR_TYPE: {
        const WorkspaceStatus status = read_matrix(in, entry.value);
        if (status != WorkspaceStatus::Ok)
            return status;
        break;
    }
    default:
        // 2 (integer) never occurs in a file, and nothing above 5 exists.
        return WorkspaceStatus::Corrupted;
    }
    // The marker shows that the value ended where the writer ended it. A wrong length inside the
    // record is so noticed here, before the bytes after it are taken for the next name.
    quint8 marker;
    if (!in.byte(marker) || marker != workspace_format::endMarker)
        return WorkspaceStatus::Corrupted;
    return WorkspaceStatus::Ok;
}

} // namespace

// A defined value counts once it has a block; an undefined one only when it is no longer fresh.
// This tells an undefined variable that belongs to the workspace from a name that merely has a
// place in the table, and saving and merging both depend on it.
bool is_workspace_variable(const Variable &value)
{
    return value.hasBlock() && (value.type() != UNDEFINED_TYPE || !value.isFresh());
}

// Gives the text for the user, empty for Ok. The switch has no default, so a compiler can warn
// when a new status lacks its text here.
QString workspace_status_message(WorkspaceStatus status, const QString &fileName)
{
    switch (status) {
    case WorkspaceStatus::Ok: return QString();
    case WorkspaceStatus::NothingToSave: return tr("Nothing to save");
    case WorkspaceStatus::CantOpenToWrite: return tr("Can't open file to write");
    case WorkspaceStatus::CantWrite: return tr("Can't allocate space on device");
    case WorkspaceStatus::TooLarge: return tr("Workspace is too large for a workspace file");
    case WorkspaceStatus::NoSuchFile: return tr("File \"%1\" doesn't exists").arg(fileName);
    case WorkspaceStatus::NotAFile: return tr("Not a file: \"%1\"").arg(fileName);
    case WorkspaceStatus::CantOpenToRead: return tr("Can't open file to read");
    case WorkspaceStatus::NoMemory: return tr("Can't allocate memory");
    case WorkspaceStatus::Corrupted: return tr("Workspace file corrupted");
    case WorkspaceStatus::Marked:
        return tr("Workspace file corrupted") + QStringLiteral(": ") + read_error(ReadStatus::Marked, 0, fileName).cause;
    case WorkspaceStatus::TooManyNames: return ErrorMessages::message(ERR_IDENTIFIER_COUNT_LIMIT);
    case WorkspaceStatus::FileTooLarge: return tr("File too large: \"%1\"").arg(fileName);
    }
    return QString();
}

// The same statuses as codes for the machine, 0 for Ok. Marked and Corrupted share one code; only
// the message tells them apart.
int workspace_status_code(WorkspaceStatus status)
{
    switch (status) {
    case WorkspaceStatus::Ok: return 0;
    case WorkspaceStatus::NothingToSave: return ERR_EMPTY_WORKSPACE;
    case WorkspaceStatus::CantOpenToWrite: return ERR_CANT_OPEN_FILE_TO_WRITE;
    case WorkspaceStatus::CantWrite: return ERR_NO_SPACE_ON_DEVICE;
    case WorkspaceStatus::TooLarge: return ERR_WORKSPACE_TOO_LARGE;
    case WorkspaceStatus::NoSuchFile: return ERR_FILE_DOESNT_EXIST;
    case WorkspaceStatus::NotAFile: return ERR_NOT_A_FILE;
    case WorkspaceStatus::CantOpenToRead: return ERR_CANT_OPEN_FILE_TO_READ;
    case WorkspaceStatus::NoMemory: return ERR_NOT_ENOUGH_MEMORY;
    case WorkspaceStatus::Corrupted:
    case WorkspaceStatus::Marked: return ERR_WORKSPACE_FILE_CORRUPTED;
    case WorkspaceStatus::TooManyNames: return ERR_IDENTIFIER_COUNT_LIMIT;
    case WorkspaceStatus::FileTooLarge: return ERR_FILE_TOO_LARGE;
    }
    return 0;
}

// A double named "x" takes 6 + 1 + 8 + 1 = 16 bytes.
uint64_t workspace_record_size(const String &name, const Variable &value)
{
    // Name field, type byte, value, end marker.
    return text_size(name) + 1 + value_size(value) + 1;
}

WorkspaceStatus write_workspace_file(const QString &path, const IndexHash<Variable> &table,
                                     const QVector<int> &indexes, SaveFailure *failure)
{
    // The size field stands in front of the records, and the file is written as a stream, so the
    // sum has to be known beforehand. A workspace that is too large is thus also refused before
    // the file is opened. The sum is 64 bits wide so that it can pass the int32 limit and be
    // compared with it.
    uint64_t total = workspace_format::headerSize;
    for (int index : indexes) {
        const IndexHashPair<Variable> &entry = table.at(index);
        total += workspace_record_size(entry.name, entry.value);
    }
    // The size field is an int32.
    if (total > uint64_t(std::numeric_limits<qint32>::max()))
        return WorkspaceStatus::TooLarge;

    FileWriter file(path);
    // Call this only after a step of `file` went wrong: any status other than CantOpen and
    // NotAFile becomes CantWrite. `failure` may be null when the caller needs no details.
    const auto failed = [&] {
        if (failure)
            *failure = file.failure();
        const FileWriter::Status status = file.status();
        return status == FileWriter::CantOpen || status == FileWriter::NotAFile ? WorkspaceStatus::CantOpenToWrite
                                                                                 : WorkspaceStatus::CantWrite;
    };
    if (!file.open())
        return failed();

    ChunkWriter writer(&file);
    // The header goes through the same writer as the records, so total() includes its three int32
    // fields, and headerSize has to count them too.
    writer.stream() << qint32(workspace_format::magic) << qint32(total) << qint32(indexes.size());
    for (int index : indexes) {
        const IndexHashPair<Variable> &entry = table.at(index);
        write_record(writer, entry.name, entry.value);
        if (writer.failed())
            break;
    }
    // Only a file whose every byte was written, and no more, replaces the old one.
    if (!writer.spill(true) || writer.total() != total) {
        if (file.status() == FileWriter::Ok && failure) {
            // The records could not be made (never the file's fault): a failed write all the same.
            failure->status = FileWriter::WriteError;
            failure->error = file_error(EIO, FileStep::Write);
            failure->systemError = EIO;
            failure->fileName = path;
            return WorkspaceStatus::CantWrite;
        }
        return failed();
    }
    if (!file.commit())
        return failed();
    return WorkspaceStatus::Ok;
}

// The indexes come in table order, which is then the order of the records in the file.
QVector<int> workspace_variables(const IndexHash<Variable> &table)
{
    QVector<int> indexes;
    for (int i = 0; i < table.size(); ++i) {
        if (is_workspace_variable(table.valueAt(i)))
            indexes.append(i);
    }
    return indexes;
}

bool save_workspace(const QString &path, const IndexHash<Variable> &table, CallContext *context)
{
    const QVector<int> indexes = workspace_variables(table);
    if (indexes.isEmpty())
        return report_save(WorkspaceStatus::NothingToSave, path, context, SaveFailure());
    return save_variables(path, table, indexes, context);
}

// Saves just the variables the caller picked. An empty list is not refused here, as it is in
// save_workspace: it gives a file with a header and no records, which the reader accepts.
bool save_variables(const QString &path, const IndexHash<Variable> &table, const QVector<int> &indexes,
                    CallContext *context)
{
    SaveFailure failure;
    const WorkspaceStatus status = write_workspace_file(path, table, indexes, &failure);
    return report_save(status, path, context, failure);
}

namespace {

WorkspaceStatus read_all_records(QIODevice &device, WorkspaceEntries &entries)
{
    RecordReader in(device);
    qint32 magic, size, count;
    // Only the upper bits of the magic have to agree; its lowest byte may differ. The unsigned
    // cast keeps the shift from dragging a sign bit along.
    if (!in.int32(magic) || (quint32(magic) >> 8) != (workspace_format::magic >> 8))
        return WorkspaceStatus::Corrupted;
    // A file cut short or with bytes added fails here, before any record is read. The check also
    // bounds the device's size by the int32 range, on which the casts in RecordReader rely.
    if (!in.int32(size) || qint64(size) != in.size())
        return WorkspaceStatus::Corrupted;
    if (!in.int32(count) || count < 0)
        return WorkspaceStatus::Corrupted;
    // The smallest record (a one-character name without its NUL, undefined) takes 7 bytes.
    if (qint64(count) * 7 > in.remaining())
        return WorkspaceStatus::Corrupted;
    WorkspaceEntries read;
    // The count was just compared with the bytes left, so a damaged one can't ask for a list far
    // larger than the file could fill.
    read.reserve(size_t(count));
    for (qint32 i = 0; i < count; ++i) {
        read.emplace_back();
        const WorkspaceStatus status = read_record(in, read.back());
        if (status != WorkspaceStatus::Ok)
            return status;
    }
    if (!in.atEnd())
        return WorkspaceStatus::Corrupted;
    // The caller's list is filled only after the last check, so it never shows part of a file.
    entries.swap(read);
    return WorkspaceStatus::Ok;
}

} // namespace

WorkspaceStatus read_workspace(QIODevice &device, WorkspaceEntries &entries)
{
    entries.clear();
    // Any block of the reading (the list of records, a text, a matrix, the stream's buffer)
    // that can't be had ends the reading; what was read so far goes with the local list.
    try {
        return read_all_records(device, entries);
    } catch (const std::bad_alloc &) {
        entries.clear();
        return WorkspaceStatus::NoMemory;
    }
}

WorkspaceStatus read_workspace_file(const QString &path, WorkspaceEntries &entries)
{
    entries.clear();
    try {
        // Streamed, but never past what the file's int32 size field can tell.
        ReadStatus status;
        QFile file;
        // A file above 2147483647 bytes is turned away by its size, since no size field could
        // match it.
        open_regular_file(path, file, status, std::numeric_limits<qint32>::max());
        switch (status) {
        case ReadStatus::Ok: break;
        case ReadStatus::Missing: return WorkspaceStatus::NoSuchFile;
        case ReadStatus::NotAFile: return WorkspaceStatus::NotAFile;
        case ReadStatus::TooLarge: return WorkspaceStatus::FileTooLarge;
        case ReadStatus::NoMemory: return WorkspaceStatus::NoMemory;
        case ReadStatus::Marked: return WorkspaceStatus::Marked;
        case ReadStatus::CantOpen:
        case ReadStatus::ReadError: return WorkspaceStatus::CantOpenToRead;
        }
        // Has a handler for std::bad_alloc of its own; the one below serves the opening of the
        // file and its path.
        return read_workspace(file, entries);
    } catch (const std::bad_alloc &) {
        entries.clear();
        return WorkspaceStatus::NoMemory;
    }
}

bool same_workspace_value(const Variable &a, const Variable &b)
{
    const VariableType type = a.type();
    if (type != b.type())
        return false;
    switch (type) {
    case UNDEFINED_TYPE: return true;
    case BOOLEAN_TYPE: return a.getBoolean() == b.getBoolean();
    case DOUBLE_TYPE: return a.getDouble() == b.getDouble(); // a NaN equals nothing
    case STRING_TYPE: {
        const String &x = a.getString(), &y = b.getString();
        // The lengths are compared first, so memcmp never reads past the shorter text. It also
        // compares bytes behind an embedded NUL, where strcmp would stop.
        return x.length() == y.length() && std::memcmp(x.str(), y.str(), x.length()) == 0;
    }
    case VECTOR_TYPE: {
        const Vector &x = a.getVector(), &y = b.getVector();
        const unsigned count = x.count();
        // The shape counts as well as the elements: 2 by 3 and 3 by 2 both hold 6 values but
        // differ. Equal counts also keep the loops below inside both matrices.
        if (x.type() != y.type() || count != y.count() || x.rowCount() != y.rowCount()
            || x.columnCount() != y.columnCount())
            return false;
        switch (x.type()) {
        case UNDEFINED_TYPE: return true;
        case BOOLEAN_TYPE:
            for (unsigned i = 0; i < count; ++i)
                if (x.getBoolean(i) != y.getBoolean(i))
                    return false;
            return true;
        case DOUBLE_TYPE:
            for (unsigned i = 0; i < count; ++i)
                if (!(x.getDouble(i) == y.getDouble(i)))
                    return false;
            return true;
        case STRING_TYPE:
            for (unsigned i = 0; i < count; ++i) {
                const String &s = x.getString(i), &t = y.getString(i);
                if (s.length() != t.length() || std::memcmp(s.str(), t.str(), s.length()) != 0)
                    return false;
            }
            return true;
        default: return false;
        }
    }
    default: return false;
    }
}

namespace {

WorkspaceStatus count_new_names(const IndexHash<Variable> &table, const WorkspaceEntries &entries)
{
    // The table's size is capped at the limit before the subtraction, as an unsigned result below
    // zero would wrap to a huge room.
    const size_t room = size_t(CompileState::MAX_NAME_COUNT) - size_t(std::min(table.size(), CompileState::MAX_NAME_COUNT));
    // When there is room even if every entry were new, no set has to be built. Otherwise only
    // distinct new names count: with room for 10, 12 entries of which 3 are in the table bring at
    // most 9 and pass.
    if (entries.size() <= room)
        return WorkspaceStatus::Ok;
    std::unordered_set<String, StringHash> added;
    for (const WorkspaceEntry &entry : entries) {
        if (table.indexOf(entry.name) < 0) {
            added.insert(entry.name);
            if (added.size() > room)
                return WorkspaceStatus::TooManyNames;
        }
    }
    return WorkspaceStatus::Ok;
}

// Gives each entry of `entries` for which `wanted` holds the index of its name, adding the names
// that `table` lacks with no value (no workspace variable). Names added before memory ran out
// stay without a value, which nothing shows.
template<class Wanted>
WorkspaceStatus place_names(IndexHash<Variable> &table, WorkspaceEntries &entries, Wanted wanted)
{
    try {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!wanted(i))
                continue;
            WorkspaceEntry &entry = entries[i];
            // A name that occurs twice in the file gets one place: the second entry finds the one
            // added for the first, and both hold the same index.
            entry.index = table.indexOf(entry.name);
            if (entry.index < 0)
                entry.index = table.insert(entry.name, Variable());
        }
        return WorkspaceStatus::Ok;
    } catch (const std::bad_alloc &) {
        return WorkspaceStatus::NoMemory;
    }
}

} // namespace

// Changes nothing in the table, so it can be asked before the user is bothered with questions. The
// handler is for the set of new names, which may need memory.
WorkspaceStatus check_workspace_names(const IndexHash<Variable> &table, const WorkspaceEntries &entries)
{
    try {
        return count_new_names(table, entries);
    } catch (const std::bad_alloc &) {
        return WorkspaceStatus::NoMemory;
    }
}

// First half of a load: checks the limit, then gives every entry an index. The values in the table
// are still the old ones afterwards, so a failure here loses none of them.
WorkspaceStatus prepare_workspace_load(IndexHash<Variable> &table, WorkspaceEntries &entries)
{
    const WorkspaceStatus status = check_workspace_names(table, entries);
    if (status != WorkspaceStatus::Ok)
        return status;
    return place_names(table, entries, [](size_t) { return true; });
}

// Second half of a load, which can no longer fail. Each entry needs the index
// prepare_workspace_load gave it, and the table's places must not have changed since; an entry
// that a merge marked with -1 must not come here. When a name occurs twice, the later value stays.
// The values are moved out of `entries`.
void insert_workspace_entries(IndexHash<Variable> &table, WorkspaceEntries &entries) noexcept
{
    for (WorkspaceEntry &entry : entries)
        table.at(entry.index) = std::move(entry.value);
}

WorkspaceStatus apply_workspace_merge(IndexHash<Variable> &table, WorkspaceEntries &entries,
                                      const std::vector<bool> &replace)
{
    QRL_ASSERT(replace.size() == entries.size());
    enum Action : uint8_t { Keep, Add, Replace };
    std::vector<uint8_t> actions;
    try {
        actions.assign(entries.size(), Keep);
        // Settled for all entries before place_names runs: once it has added the new names,
        // indexOf would find them and they would look like variables that were there before. A
        // true in `replace` wins even for a name the table lacks.
        for (size_t i = 0; i < entries.size(); ++i)
            actions[i] = replace[i] ? Replace : table.indexOf(entries[i].name) < 0 ? Add : Keep;
    } catch (const std::bad_alloc &) {
        return WorkspaceStatus::NoMemory;
    }
    const WorkspaceStatus status = place_names(table, entries, [&](size_t i) { return actions[i] != Keep; });
    if (status != WorkspaceStatus::Ok)
        return status;
    for (size_t i = 0; i < entries.size(); ++i) {
        WorkspaceEntry &entry = entries[i];
        if (actions[i] == Keep) {
            // An index of -1 tells the caller that this entry's value did not go into the table.
            entry.index = -1;
            continue;
        }
        // A name new to the table takes the first of its values: the entries after it find a
        // workspace variable there (every value read from a file is one).
        Variable &slot = table.at(entry.index);
        // With x = 1 and x = 2 in the file and no x in the table, both entries are Add and share a
        // slot: the first stores 1, the second finds it and gets -1. A Replace entry overwrites
        // whatever the slot holds.
        if (actions[i] == Add && is_workspace_variable(slot))
            entry.index = -1;
        else
            slot = std::move(entry.value);
    }
    return WorkspaceStatus::Ok;
}

// Merges without overwriting workspace variables: one that has another value in the file keeps its
// own and is only reported to `conflict`, which may be null. Names that are in the table without a
// workspace variable take the file's value.
WorkspaceStatus merge_workspace_entries(IndexHash<Variable> &table, WorkspaceEntries &entries,
                                        MergeConflictHandler conflict, void *data)
{
    // The limit is checked first, so no conflict is reported for a file that is then refused for
    // its number of names.
    const WorkspaceStatus status = check_workspace_names(table, entries);
    if (status != WorkspaceStatus::Ok)
        return status;
    // Decided against the table as it was: true to put the file's value into an existing entry.
    std::vector<bool> replace;
    try {
        replace.assign(entries.size(), false);
        for (size_t i = 0; i < entries.size(); ++i) {
            const int index = table.indexOf(entries[i].name);
            // A name the table lacks keeps its false here; apply_workspace_merge finds by itself
            // that it has to be added.
            if (index < 0)
                continue;
            const Variable &current = table.valueAt(index);
            if (!is_workspace_variable(current))
                replace[i] = true;
            else if (!same_workspace_value(current, entries[i].value) && conflict)
                conflict(entries[i].name, data);
        }
    } catch (const std::bad_alloc &) {
        return WorkspaceStatus::NoMemory;
    }
    return apply_workspace_merge(table, entries, replace);
}
