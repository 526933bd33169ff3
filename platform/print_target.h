#pragma once

#include <QString>

#include <functional>
#include <memory>

class FileWriter;
class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;
class QTextDocument;
class QWidget;

// Where a print goes once the print dialog was accepted. On a printer that is the printer. When
// the user chose to print to a PDF file, Qt's printer would write that file in place, so that a
// full disk leaves a cut file where the old one was: the PDF is written instead by a PDF writer
// into a FileWriter (a temporary beside the file, every write checked), with the printer's page
// layout and resolution, and it replaces the old file only when whole.
class PrintTarget
{
public:
    explicit PrintTarget(QPrinter *printer);
    ~PrintTarget();
    PrintTarget(const PrintTarget &) = delete;
    PrintTarget &operator=(const PrintTarget &) = delete;

    // The device to paint on; null when the file can't be opened to write (failure() says why).
    // Painting must have ended (QPainter::end) before finish().
    QPagedPaintDevice *device() const { return _device; }
    // Puts the printed file in place; false when the print did not go through whole.
    bool finish();
    // What to tell the user when device() is null or finish() failed (the file's name and the
    // cause); empty otherwise.
    QString failure() const;

private:
    std::unique_ptr<FileWriter> _file;
    std::unique_ptr<QPdfWriter> _pdf;
    QPagedPaintDevice *_device = nullptr;
    QString _failure;
};

// Prints `document` on the printer chosen in the print dialog (through a PrintTarget); what to
// tell the user when the print did not go through, or empty.
QString print_document(QTextDocument *document, QPrinter *printer);

// Asks for a printer in the print dialog for `page` and prints on it with `paint`, which says
// whether it painted (painting ended); what to tell the user when the print did not go through,
// or empty. Nothing is printed when there is no room to open the dialog, or when the page was
// closed while the dialog was open (a run that ends in `quit`).
QString print_page(QWidget *page, const std::function<bool(const QPrinter &, QPagedPaintDevice *)> &paint);
