#include "mystring.h"

#include <algorithm>
#include <limits>
#include <new>

StringData *String::allocateBlock(uint32_t length, uint32_t capacity)
{
    void *memory = ::operator new(sizeof(StringData) + size_t(capacity) + 1, std::nothrow);
    if (!memory)
        return nullptr;
    StringData *block = static_cast<StringData *>(memory);
    block->length = length;
    block->refCount = 1;
    block->capacity = capacity;
    block->str()[length] = '\0';
    return block;
}

StringData *String::makeBlock(const char *str, uint32_t length, uint32_t copied)
{
    // Asked without throwing, so that a refusal is a std::bad_alloc of ours wherever the
    // allocator returns null instead of throwing; the built-ins that make strings take it as
    // "Not enough memory".
    StringData *block = allocateBlock(length, length);
    if (!block)
        throw std::bad_alloc();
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
    StringData *block = String::allocateBlock(uint32_t(total), uint32_t(total));
    if (!block)
        return false;
    std::memcpy(block->str(), a.str(), a.length());
    std::memcpy(block->str() + a.length(), b.str(), b.length());
    result.release();
    result.data = block;
    return true;
}

bool String::append(const String &tail)
{
    if (isEmpty() || tail.isEmpty())
        return concatenate(*this, tail, *this);
    const uint32_t length = data->length, added = tail.data->length;
    const uint64_t total = uint64_t(length) + added;
    if (total > maxLength)
        return false;
    if (data->refCount == 1 && total <= data->capacity) {
        // The tail may be these very characters: they stay where they are, below the end.
        std::memcpy(data->str() + length, tail.data->str(), added);
        data->length = uint32_t(total);
        data->str()[total] = '\0';
        return true;
    }
    // Room for as many characters again, or just for these when that much is not there.
    const uint32_t roomy = uint32_t(std::min<uint64_t>(2 * total, maxLength));
    StringData *block = allocateBlock(uint32_t(total), roomy);
    if (!block)
        block = allocateBlock(uint32_t(total), uint32_t(total));
    if (!block)
        return false;
    std::memcpy(block->str(), data->str(), length);
    std::memcpy(block->str() + length, tail.data->str(), added);
    StringData *old = data;
    data = block;
    releaseBlock(old);
    return true;
}

String operator+(const String &a, const String &b)
{
    String result;
    if (!concatenate(a, b, result))
        throw std::bad_alloc();
    return result;
}
