#include "mystring.h"

#include <limits>
#include <new>

StringData *String::makeBlock(const char *str, uint32_t length, uint32_t copied)
{
    // Asked without throwing, so that a refusal is a std::bad_alloc of ours wherever the
    // allocator returns null instead of throwing; the built-ins that make strings take it as
    // "Not enough memory".
    void *memory = ::operator new(sizeof(StringData) + size_t(length) + 1, std::nothrow);
    if (!memory)
        throw std::bad_alloc();
    StringData *block = static_cast<StringData *>(memory);
    block->length = length;
    block->refCount = 1;
    char *dest = block->str();
    if (copied)
        std::memcpy(dest, str, copied);
    dest[length] = '\0';
    return block;
}

void String::init(const char *str)
{
    QRL_ASSERT(str != 0);
    const size_t length = std::strlen(str);
    QRL_ASSERT(length <= std::numeric_limits<uint32_t>::max());
    data = makeBlock(str, uint32_t(length), uint32_t(length));
}

String::String(const char *str, unsigned length) : data(nullptr)
{
    QRL_ASSERT(str != 0);
    data = makeBlock(str, length, length);
}

String &String::operator=(const char *str)
{
    // Build the new block before releasing the old one: `str` may point into it.
    StringData *old = data;
    data = nullptr;
    init(str);
    releaseBlock(old);
    return *this;
}

bool concatenate(const String &a, const String &b, String &result)
{
    // An empty side shares the other side's block.
    if (b.isEmpty()) {
        result = a.isEmpty() ? b : a;
        return true;
    }
    if (a.isEmpty()) {
        result = b;
        return true;
    }
    const uint64_t total = uint64_t(a.length()) + b.length();
    if (total > String::maxLength)
        return false;
    void *memory = ::operator new(sizeof(StringData) + size_t(total) + 1, std::nothrow);
    if (!memory)
        return false;
    StringData *block = static_cast<StringData *>(memory);
    block->length = uint32_t(total);
    block->refCount = 1;
    std::memcpy(block->str(), a.str(), a.length());
    std::memcpy(block->str() + a.length(), b.str(), b.length());
    block->str()[total] = '\0';
    result.release();
    result.data = block;
    return true;
}

String operator+(const String &a, const String &b)
{
    String result;
    if (!concatenate(a, b, result))
        throw std::bad_alloc();
    return result;
}
