/*
 * Paints a print on the printer itself or, for a named PDF file, on a writer whose output goes in
 * place only at commit. The constructor picks the device, and the members carry the state from
 * then on: no device means a failed open or a finished file print, a device without a file means
 * the printer. Both print functions build the target, check its device, paint, finish and hand
 * back the failure text.
 */
#include "print_target.h"

#include "dialogs.h"
#include "file_messages.h"
#include "file_writer.h"
#include "page_dialogs.h"

#include <QCoreApplication>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextDocument>

PrintTarget::PrintTarget(QPrinter *printer)
{
    const QString fileName = printer->outputFileName();
    if (printer->outputFormat() != QPrinter::PdfFormat || fileName.isEmpty()) {
        _device = printer;
        return;
    }
    _file = std::make_unique<FileWriter>(fileName);
    if (!_file->open()) {
        _failure = file_write_failure(
            *_file, QCoreApplication::translate("PrintTarget", "Can't print to file \"%1\"").arg(fileName));
        return;
    }
    _pdf = std::make_unique<QPdfWriter>(_file.get());
    _pdf->setResolution(printer->resolution());
    _pdf->setPageLayout(printer->pageLayout());
    _pdf->setTitle(printer->docName());
    _pdf->setCreator(printer->creator());
    _device = _pdf.get();
}

PrintTarget::~PrintTarget()
{
    // The PDF writer goes first: it may still hold the file.
    _pdf.reset();
}

bool PrintTarget::finish()
{
    if (!_device)
        return false;
    if (!_file)
        return true;
    // The writer must be gone before the commit, so that it writes nothing after it. With the
    // device cleared, a second finish() returns false and commits nothing.
    _pdf.reset();
    _device = nullptr;
    if (_file->commit())
        return true;
    _failure = file_write_failure(
        *_file, QCoreApplication::translate("PrintTarget", "Can't print to file \"%1\"").arg(_file->fileName()));
    return false;
}

QString PrintTarget::failure() const
{
    return _failure;
}

QString print_document(QTextDocument *document, QPrinter *printer)
{
    PrintTarget target(printer);
    if (!target.device())
        return target.failure();
    // The printer itself takes its page range and copies from the dialog.
    if (target.device() == printer)
        document->print(printer);
    else
        document->print(target.device());
    target.finish();
    return target.failure();
}

QString print_page(QWidget *page, const std::function<bool(const QPrinter &, QPagedPaintDevice *)> &paint)
{
    const PrintEntry room;
    if (!room.granted())
        return QString();
    QPrinter printer;
    // Held until the function returns, not just for the dialog, so delete_page only hides the page
    // while paint runs.
    const PageDialogGuard open(page);
    if (!dialogs().choosePrinter(nullptr, &printer) || open.pageClosed())
        return QString();
    PrintTarget target(&printer);
    // When paint says false, the file is left uncommitted and the failure text stays empty.
    if (target.device() && paint(printer, target.device()))
        target.finish();
    return target.failure();
}
