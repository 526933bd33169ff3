#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The entry point every fuzz target defines; libFuzzer or the replay main calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace qrl_fuzz {

// A scratch directory for the whole process (in /dev/shm when it exists, so that targets that
// must go through files stay fast), removed at exit.
const QString &scratch_dir();
// Removes the scratch directory (at the latest at exit): where memory runs out, it is left behind.
void remove_scratch_dir() noexcept;

// Stops the process with a message that names the broken property, so the fuzzer records the
// input as a finding (an assert that survives release builds).
[[noreturn]] void fail(const char *what, const QByteArray &detail = QByteArray());

inline void check(bool condition, const char *what, const QByteArray &detail = QByteArray())
{
    if (!condition)
        fail(what, detail);
}

// Reads input bytes front to back: a few control values first, the payload after.
class InputReader
{
public:
    InputReader(const uint8_t *data, size_t size) : _data(data), _size(size) {}

    uint8_t byte() { return _pos < _size ? _data[_pos++] : 0; }
    // The bytes not read yet.
    QByteArray rest() const
    {
        return QByteArray(reinterpret_cast<const char *>(_data + _pos), int(_size - _pos));
    }

private:
    const uint8_t *_data;
    size_t _size;
    size_t _pos = 0;
};

} // namespace qrl_fuzz
