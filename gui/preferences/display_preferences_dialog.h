#pragma once

#include "preferences_page.h"

#include <QFont>

class QFontComboBox;
class QSpinBox;
class QTextEdit;

// The "Display" page: the console font (family and point size, shown on a sample script) and
// the output precision. It saves nothing itself: the main window reads both values after the
// dialog was accepted.
class DisplayPreferencesDialog : public PreferencesPage
{
    Q_OBJECT

public:
    explicit DisplayPreferencesDialog(QWidget *parent = nullptr);

    // The precision box (5 to 15; other values are clamped to the nearer bound).
    void setSpinValue(int value);
    int spinValue() const;
    // Shows `font` in the font choice and the sample.
    void setConsoleFont(const QFont &font);
    // The chosen family at the chosen point size.
    QFont consoleFont() const;

    QFontComboBox *fontComboBox() const { return _fontComboBox; }
    QSpinBox *fontSizeSpinBox() const { return _fontSizeSpinBox; }
    QSpinBox *precSpinBox() const { return _precSpinBox; }
    QTextEdit *fontSampleTextEdit() const { return _fontSampleTextEdit; }

public slots:
    // The sample shows all of its text in `font` (it is plain text from then on).
    void fontChanged(const QFont &font);
    void fontSizeChanged(int size);

private:
    QFontComboBox *_fontComboBox = nullptr;
    QSpinBox *_fontSizeSpinBox = nullptr;
    QSpinBox *_precSpinBox = nullptr;
    QTextEdit *_fontSampleTextEdit = nullptr;
};
