#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The text of a settings file in the INI form of Qt's settings classes, read and written in
// memory: what Qt's reader takes from a file this takes alike, and what this writes Qt's reader
// takes back as it was, so that the file stays readable by every program and version that reads
// the settings with Qt.
//
// The form, as Qt reads it: "[section]" lines (General is the top level; "%General" names a
// section called General), "key=value" lines (a key's "/" is written "\", other characters
// outside letters, digits, "_", "-" and "." as "%XX" or "%UXXXX"), values with C escapes, in
// quotes when they hold ";", "," or "=" or begin or end with a blank, lists as values separated
// by ",", and the typed values "@ByteArray(...)", "@Variant(...)" (a data stream), "@Rect(...)",
// "@Size(...)", "@Point(...)", "@DateTime(...)", "@String(...)" and "@Invalid()". A line that
// starts with ";" and the rest of a line after an unquoted ";" are comments. A line that is none
// of these (a "# comment", a bare word) is read past, as Qt's reader reads past it.
//
// Writing gives the whole text anew (as Qt does): comments and lines that are no settings are
// not kept. Keys keep their order; keys set anew come after, in the order they were set. A value
// that is not changed is written back exactly as it was read.
class SettingsText
{
public:
    explicit SettingsText(const QByteArray &bytes = QByteArray());

    QByteArray bytes() const;

    bool contains(const QString &key) const { return _index.contains(key); }
    // The value of `key`, or an invalid QVariant.
    QVariant value(const QString &key) const;
    // The keys, in their order.
    QStringList keys() const;
    // The lines of the text that were read as sections or settings, and those read past (lines
    // that are neither, but for ";" comments): a text of lines read past only is no settings text.
    int settingLines() const { return _settingLines; }
    int linesReadPast() const { return _linesReadPast; }

    void setValue(const QString &key, const QVariant &value);
    // Removes `key` and every key under it as a group ("" removes everything).
    void remove(const QString &key);

private:
    // A value as the text holds it: one text, or a list of texts, each unescaped.
    struct Entry
    {
        QString key;
        bool isList = false;
        QString text;
        QStringList items;
    };

    void put(Entry entry);
    void reindex();

    QVector<Entry> _entries;
    QHash<QString, int> _index;
    int _settingLines = 0;
    int _linesReadPast = 0;
};
