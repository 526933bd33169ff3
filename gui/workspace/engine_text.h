#pragma once

#include <QString>

class String;

// The engine's strings are bytes; the window shows them as UTF-8. Bytes that are no part of a
// valid UTF-8 sequence are shown one character each, as the code point of the same value, so
// nothing is hidden and every byte stays visible.
QString display_text(const char *bytes, int size);
QString display_text(const String &text);

// A text typed in the window (a variable name) as the engine's bytes: UTF-8.
String engine_text(const QString &text);
