#pragma once

#include "assertion.h"

#include <cstdint>
#include <cstring>
#include <functional>

// The block behind one or more `String`s: the characters (followed by a NUL) live in the same
// allocation, right after this header. Characters once written never change while more than
// one `String` holds the block; the only holder may append in place (String::append).
struct StringData
{
    uint32_t length;   // characters, the terminating NUL not counted; NUL bytes may occur before it
    int32_t refCount;  // number of `String`s pointing here; plain integer (one thread at a time)
    uint32_t capacity; // characters the block has room for, the NUL not counted (>= length)

    char *str() { return reinterpret_cast<char *>(this + 1); }
    const char *str() const { return reinterpret_cast<const char *>(this + 1); }
};

// The script language's string value: immutable 8-bit characters shared by reference count.
// A null `data` is the empty string; a zero-length block is also empty but is kept as a block
// (concatenation shares it). Copying shares the block; every operation that yields other
// characters builds a new block, except an append to a String that holds its block alone, whose
// characters no other value can see (copy on write).
class String
{
public:
    String() : data(nullptr) {}
    String(const char *str) : data(nullptr) { init(str); }
    // Exactly `length` bytes of `str` (NUL bytes among them too), then a NUL.
    String(const char *str, unsigned length);
    String(const String &other) : data(other.data) { retain(); }
    String(String &&other) noexcept : data(other.data) { other.data = nullptr; }
    ~String() { release(); }

    String &operator=(const char *str);
    String &operator=(const String &other)
    {
        if (data != other.data) {
            StringData *old = data;
            data = other.data;
            retain();
            releaseBlock(old);
        }
        return *this;
    }
    String &operator=(String &&other) noexcept
    {
        if (this != &other) {
            StringData *old = data;
            data = other.data;
            other.data = nullptr;
            releaseBlock(old);
        }
        return *this;
    }

    // Drops this object's reference; `data` becomes null.
    void release()
    {
        StringData *old = data;
        data = nullptr;
        releaseBlock(old);
    }

    // The characters, NUL-terminated ("" when null).
    const char *str() const { return data ? data->str() : ""; }
    unsigned length() const { return data ? data->length : 0; }
    bool isEmpty() const { return !data || data->length == 0; }
    bool isNull() const { return data == nullptr; }

    // Reference count of the block (0 when null). For checks and tests.
    int refCount() const { return data ? data->refCount : 0; }
    // True when both share one block (or both are null).
    bool sharesWith(const String &other) const { return data == other.data; }

    friend bool concatenate(const String &a, const String &b, String &result);

    // This string followed by `tail` (which may be this string itself), as concatenate makes
    // it. The only holder of a block with room writes `tail` into it; otherwise the characters
    // go into a new block with room for as many again, so that appending to a value in a loop
    // takes time in proportion to its final length. False, with nothing changed, where
    // concatenate fails.
    bool append(const String &tail);

    // The longest string that concatenation builds.
    static constexpr uint32_t maxLength = 0x7fffffffu;

private:
    // Fills a fresh block from a NUL-terminated string.
    void init(const char *str);
    // A block of `length` characters copied from `str` (first `copied` of them when given).
    static StringData *makeBlock(const char *str, uint32_t length, uint32_t copied);
    // A block for `length` characters with room for `capacity`, none written; null when the
    // memory is not there.
    static StringData *allocateBlock(uint32_t length, uint32_t capacity);
    void retain()
    {
        if (data) {
            QRL_ASSERT(data->refCount > 0);
            ++data->refCount;
        }
    }
    static void releaseBlock(StringData *block)
    {
        if (block) {
            --block->refCount;
            QRL_ASSERT(block->refCount >= 0);
            if (block->refCount == 0)
                ::operator delete(block);
        }
    }

    StringData *data;
};

// Comparison: an empty string (null or zero length) sorts before every non-empty one; two
// non-empty strings compare with strcmp (unsigned bytes, up to the first NUL).
inline int compare(const String &a, const String &b)
{
    const bool aEmpty = a.isEmpty(), bEmpty = b.isEmpty();
    if (aEmpty)
        return bEmpty ? 0 : -1;
    if (bEmpty)
        return 1;
    return std::strcmp(a.str(), b.str());
}
inline bool operator==(const String &a, const String &b) { return compare(a, b) == 0; }
inline bool operator!=(const String &a, const String &b) { return compare(a, b) != 0; }
inline bool operator<(const String &a, const String &b) { return compare(a, b) < 0; }
inline bool operator<=(const String &a, const String &b) { return compare(a, b) <= 0; }
inline bool operator>(const String &a, const String &b) { return compare(a, b) > 0; }
inline bool operator>=(const String &a, const String &b) { return compare(a, b) >= 0; }

// Concatenation: an empty side shares the other side's block; two non-empty sides give a new
// block holding all bytes of both (NULs inside either side included). False, with `result`
// untouched, when the joined length would pass String::maxLength or the memory for it is not
// there (lengths that a script chooses end in "Not enough memory").
bool concatenate(const String &a, const String &b, String &result);
// The same for lengths the program controls; throws std::bad_alloc where concatenate fails.
String operator+(const String &a, const String &b);

// Hash of the characters up to the first NUL: h = 5 * h + c over the bytes taken as signed
// values, in unsigned 32-bit arithmetic. Equal strings (operator==) hash alike.
inline uint32_t string_hash(const String &s)
{
    uint32_t h = 0;
    for (const char *p = s.str(); *p; ++p)
        h = 5 * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

struct StringHash
{
    size_t operator()(const String &s) const { return string_hash(s); }
};
