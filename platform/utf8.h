#pragma once

// The one reading of UTF-8 that the window, the file names and the text built-ins share.

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes there, left >= 1) and
// its code point in `*codePoint`; 0 when the bytes there form none: a stray continuation byte,
// a cut or overlong sequence, a surrogate or a value past U+10FFFF.
inline int utf8_sequence(const unsigned char *p, int left, char32_t *codePoint)
{
    const unsigned char lead = p[0];
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2;
        value = lead & 0x1f;
        smallest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        value = lead & 0x0f;
        smallest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (length > left)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3f);
    }
    if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}
