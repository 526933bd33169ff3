/*
 * Builds the page that picks the console font and the output precision, and keeps a read-only
 * sample in step with the font. The font combo box holds the whole choice, family and size
 * together: a new size is written into its current font, and consoleFont() reads it back from
 * there. Both font controls end in fontChanged(), which redraws the sample, while the precision
 * box stands apart from them.
 */
#include "display_preferences_dialog.h"

#include <QFontComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// A script of the program's own language, in the sample's first font; blanks are kept.
QString sample_html()
{
    static const char *const lines[] = {
        "function fact(n)",
        "{",
        "    if(n == 1 | n == 0)",
        "    {",
        "        return 1;",
        "    }",
        "    else",
        "    {",
        "        return n * fact(n - 1);",
        "    }",
        "}",
    };
    QString html = QStringLiteral("<html><body style=\"font-family:'Courier New'; font-size:9pt;\">");
    for (const char *line : lines) {
        // Escaping comes before the blanks are replaced: the other way round, the ampersand of
        // each inserted entity would be escaped too and show up as text. HTML folds runs of plain
        // blanks, so without the replacement the eight in front of "return 1;" would be lost.
        QString text = QString::fromLatin1(line).toHtmlEscaped();
        text.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
        html += QStringLiteral("<p style=\"margin-top:0px; margin-bottom:0px;\">") + text + QStringLiteral("</p>");
    }
    return html + QStringLiteral("</body></html>");
}

} // namespace

DisplayPreferencesDialog::DisplayPreferencesDialog(QWidget *parent)
    : PreferencesPage(parent)
{
    setObjectName(QStringLiteral("DisplayPreferencesDialog"));
    resize(469, 394);
    setFocusPolicy(Qt::NoFocus);

    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setObjectName(QStringLiteral("verticalLayout_2"));

    auto *fontGroup = new QGroupBox(tr("Command Window &Font"), this);
    fontGroup->setObjectName(QStringLiteral("groupBox"));
    auto *fontLayout = new QVBoxLayout(fontGroup);
    fontLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *fontRow = new QHBoxLayout;
    fontRow->setObjectName(QStringLiteral("horizontalLayout"));
    _fontComboBox = new QFontComboBox(fontGroup);
    _fontComboBox->setObjectName(QStringLiteral("fontComboBox"));
    _fontSizeSpinBox = new QSpinBox(fontGroup);
    _fontSizeSpinBox->setObjectName(QStringLiteral("fontSizeSpinBox"));
    _fontSizeSpinBox->setRange(0, 99);
    fontRow->addWidget(_fontComboBox);
    fontRow->addWidget(_fontSizeSpinBox);
    fontRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    fontLayout->addLayout(fontRow);
    auto *label = new QLabel(tr("Example:"), fontGroup);
    label->setObjectName(QStringLiteral("label"));
    fontLayout->addWidget(label);
    _fontSampleTextEdit = new QTextEdit(fontGroup);
    _fontSampleTextEdit->setObjectName(QStringLiteral("fontSampleTextEdit"));
    _fontSampleTextEdit->setReadOnly(true);
    _fontSampleTextEdit->setFocusPolicy(Qt::NoFocus);
    _fontSampleTextEdit->setHtml(sample_html());
    fontLayout->addWidget(_fontSampleTextEdit);
    pageLayout->addWidget(fontGroup);

    auto *formatRow = new QHBoxLayout;
    formatRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    auto *formatGroup = new QGroupBox(tr("F&ormat"), this);
    formatGroup->setObjectName(QStringLiteral("groupBox_2"));
    auto *formatLayout = new QHBoxLayout(formatGroup);
    formatLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    _precSpinBox = new QSpinBox(formatGroup);
    _precSpinBox->setObjectName(QStringLiteral("precSpinBox"));
    _precSpinBox->setRange(5, 15);
    formatLayout->addWidget(_precSpinBox);
    formatRow->addWidget(formatGroup);
    formatRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pageLayout->addLayout(formatRow);

    // Connected last, when the combo box and the sample that the two slots use exist.
    connect(_fontComboBox, &QFontComboBox::currentFontChanged, this, &DisplayPreferencesDialog::fontChanged);
    connect(_fontSizeSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DisplayPreferencesDialog::fontSizeChanged);
}

void DisplayPreferencesDialog::setSpinValue(int value)
{
    _precSpinBox->setValue(value);
}

int DisplayPreferencesDialog::spinValue() const
{
    return _precSpinBox->value();
}

// The two setters can reach the sample through their signals, but these are sent only on a change,
// so the last call covers a font that the controls already show. A font sized in pixels has a
// point size of -1, which the box clamps to 0.
void DisplayPreferencesDialog::setConsoleFont(const QFont &font)
{
    _fontComboBox->setCurrentFont(font);
    _fontSizeSpinBox->setValue(font.pointSize());
    fontChanged(font);
}

QFont DisplayPreferencesDialog::consoleFont() const
{
    return _fontComboBox->currentFont();
}

void DisplayPreferencesDialog::fontChanged(const QFont &font)
{
    // setPlainText() inserts the text in the current character format, so the font has to be set
    // first. Setting the font alone would leave the text that is already there as it was.
    _fontSampleTextEdit->setCurrentFont(font);
    _fontSampleTextEdit->setPlainText(_fontSampleTextEdit->toPlainText());
}

// A size of 0 (the box's lowest value) is no font size: the font keeps the one it has.
void DisplayPreferencesDialog::fontSizeChanged(int size)
{
    QFont font = _fontComboBox->currentFont();
    if (size > 0)
        font.setPointSize(size);
    // The combo box must get the sized font, as consoleFont() returns what it holds. When the font
    // is unchanged no signal comes from it, and the direct call refreshes the sample.
    _fontComboBox->setCurrentFont(font);
    fontChanged(font);
}
