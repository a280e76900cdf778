#include "ui/print/print_job.h"

#include "core/engine_error.h"
#include "ui/print/page_painter.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/screen_fit.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPromise>
#include <QSaveFile>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const QString PrintCaption = u"Печать"_s;
const QString PdfCaption = u"Сохранение в PDF"_s;

// A worker's pages go out through this, one by one.
using PageSink = std::function<bool(const PrintPage &page)>;

// The worker's pass over the pages, painting each on `device`; the promise carries the progress and the cancel.
bool paintPages(QPromise<PrintJob::Outcome> &promise, const PrintDocument &document, const QString &family, QSize area,
                int pages, QPagedPaintDevice &device, QPainter &painter, int dotsPerInch)
{
    const PrintFonts fonts(family);
    PrintLayout layout(document, fonts, area);
    promise.setProgressRange(0, pages);
    return layout.layOut(pages, [&](const PrintPage &page) {
        if (promise.isCanceled())
            return false;
        if (page.number > 1 && !device.newPage())
            return false;
        paintPage(painter, page, fonts, dotsPerInch);
        promise.setProgressValueAndText(page.number, u"Страница %1 из %2"_s.arg(page.number).arg(pages));
        return !promise.isCanceled();
    });
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError &engineError) {
        return engineError.message();
    } catch (const std::exception &other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return u"Неизвестная ошибка"_s;
    }
}

} // namespace

PrintJob::PrintJob(QWidget *window, PrintDocument document)
    : QObject(window), m_window(window), m_document(std::move(document)), m_family(QApplication::font().family())
{
}

PrintJob::~PrintJob()
{
    // A worker still running reads the document: it stops and is waited for.
    if (m_watcher.isRunning()) {
        m_watcher.future().cancel();
        m_watcher.waitForFinished();
    }
    if (m_preview)
        delete m_preview;
}

QString PrintJob::pagesText(int pages)
{
    const int tens = pages % 100;
    const int units = pages % 10;
    const QString word = tens >= 11 && tens <= 14   ? u"страниц"_s
                         : units == 1               ? u"страницу"_s
                         : units >= 2 && units <= 4 ? u"страницы"_s
                                                    : u"страниц"_s;
    return QLocale(QLocale::Russian).toString(pages) + u' ' + word;
}

void PrintJob::end(bool written)
{
    if (m_ended)
        return;
    m_ended = true;
    emit finished(written);
    deleteLater();
}

void PrintJob::preview()
{
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setPageLayout(defaultPageLayout());
    m_printer->setDocName(m_document.title);
    auto *dialog = new QPrintPreviewDialog(m_printer.get(), m_window);
    dialog->setObjectName(u"PrintPreview"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_preview = dialog;
    connect(dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *printer) {
        // Qt's preview paints on a picture engine; its print button hands over the real printer.
        if (printer->paintEngine() && printer->paintEngine()->type() == QPaintEngine::Picture)
            paintPreview(printer);
        else
            QMetaObject::invokeMethod(this, &PrintJob::printFromPreview, Qt::QueuedConnection);
    });
    connect(dialog, &QDialog::rejected, this, [this] { end(false); });
    dialog->setWindowTitle(u"Предварительный просмотр"_s);
    // Qt's own size shows a page too small to read: most of the screen, and room for the whole tool bar.
    if (const QScreen *screen = m_window ? m_window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog->resize(fittedSize((area.size() * 0.8).expandedTo(dialog->sizeHint()), dialog->minimumSizeHint(), area,
                                  expectedFrame(dialog)));
    }
    dialog->open();
}

void PrintJob::paintPreview(QPrinter *printer)
{
    try {
        const PrintFonts fonts(m_family);
        PrintLayout layout(m_document, fonts, printArea(printer->pageLayout()));
        const int pages = layout.countPages();
        QPainter painter(printer);
        layout.layOut(pages, [&](const PrintPage &page) {
            if (page.number > 1)
                printer->newPage();
            paintPage(painter, page, fonts, printer->resolution());
            return page.number < PreviewPages;
        });
        if (m_preview) {
            const QString count = QLocale(QLocale::Russian).toString(pages);
            m_preview->setWindowTitle(
                pages > PreviewPages
                    ? u"Предварительный просмотр: первые %1 страниц (всего страниц: %2)"_s.arg(PreviewPages).arg(count)
                    : u"Предварительный просмотр (страниц: %1)"_s.arg(count));
            describePages(pages);
        }
    } catch (...) {
        const QString message = describe(std::current_exception());
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                if (m_preview)
                    m_preview->reject();
                prompts().error(m_window, message);
            },
            Qt::QueuedConnection);
    }
}

void PrintJob::describePages(int pages)
{
    // The pages are pictures: a screen reader hears what they hold instead.
    auto *view = m_preview->findChild<QGraphicsView *>();
    if (!view)
        return;
    QStringList description{m_document.title};
    if (!m_document.criteria.isEmpty())
        description.append(u"Условия поиска: "_s + m_document.criteria.join(u"; "_s));
    for (const PrintSection &section : std::as_const(m_document.sections)) {
        QStringList parts{section.title, section.criteria.join(u"; "_s), section.summary};
        parts.removeAll(QString());
        description.append(parts.join(u", "_s));
    }
    description.append(u"Дата: "_s + m_document.date);
    view->setAccessibleName(u"Страницы для печати, всего %1"_s.arg(pages));
    view->setAccessibleDescription(description.join(u". "_s));
}

void PrintJob::printFromPreview()
{
    if (!m_printer)
        return end(false);
    const bool toFile = m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty();
    count(PrintCaption, [this, toFile](int pages) {
        if (!confirm(pages, PrintCaption, u"Печатать"_s))
            return end(false);
        if (toFile)
            writePdf(m_printer->outputFileName(), pages);
        else
            printPages(pages);
    });
}

void PrintJob::saveAsPdf()
{
    count(PdfCaption, [this](int pages) {
        if (!confirm(pages, PdfCaption, u"Сохранить"_s))
            return end(false);
        askFileAndWrite(pages);
    });
}

bool PrintJob::confirm(int pages, const QString &caption, const QString &action)
{
    if (pages <= ManyPages)
        return true;
    return prompts().ask(m_window, QMessageBox::Question, caption,
                         u"Результат займёт %1. %2 все страницы?"_s.arg(pagesText(pages), action),
                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void PrintJob::askFileAndWrite(int pages)
{
    QString name = m_document.title;
    for (const QChar c : u"/\\:*?\"<>|"_s)
        name.replace(c, u' ');
    const FileChoice file =
        prompts().saveFile(m_window, u"Сохранить в PDF"_s, name.simplified() + u".pdf"_s, {u"PDF (*.pdf)"_s});
    if (file.path.isEmpty())
        return end(false);
    QString path = file.path;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_s;
    writePdf(path, pages);
}

void PrintJob::count(const QString &caption, Then then)
{
    const PrintDocument document = m_document;
    const QString family = m_family;
    const QSize area = printArea(m_printer ? m_printer->pageLayout() : defaultPageLayout());
    run(
        caption,
        [document, family, area](QPromise<Outcome> &promise) {
            promise.setProgressValueAndText(0, u"Подсчёт страниц…"_s);
            const PrintFonts fonts(family);
            PrintLayout layout(document, fonts, area);
            Outcome outcome;
            outcome.pages = layout.countPages([&promise](qint64) { return !promise.isCanceled(); });
            outcome.done = outcome.pages > 0;
            return outcome;
        },
        [then](const Outcome &outcome) { then(outcome.pages); });
}

void PrintJob::writePdf(const QString &path, int pages)
{
    const PrintDocument document = m_document;
    const QString family = m_family;
    const QPageLayout pageLayout = m_printer ? m_printer->pageLayout() : defaultPageLayout();
    run(
        PdfCaption,
        [document, family, pageLayout, path, pages](QPromise<Outcome> &promise) {
            Outcome outcome;
            outcome.pages = pages;
            // Written under a temporary name; the file is ours only once whole.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                outcome.error = u"Не удалось записать файл «%1»: %2"_s.arg(path, file.errorString());
                return outcome;
            }
            {
                QPdfWriter writer(&file);
                writer.setResolution(PrintUnitsPerInch);
                writer.setPageLayout(pageLayout);
                writer.setTitle(document.title);
                writer.setCreator(QApplication::applicationName());
                QPainter painter;
                if (!painter.begin(&writer)) {
                    outcome.error = u"Не удалось начать файл PDF «%1»."_s.arg(path);
                    file.cancelWriting();
                    return outcome;
                }
                const bool whole = paintPages(promise, document, family, printArea(pageLayout), pages, writer, painter,
                                              PrintUnitsPerInch);
                painter.end();
                if (!whole || promise.isCanceled()) {
                    file.cancelWriting();
                    return outcome;
                }
            }
            if (!file.commit()) {
                outcome.error = u"Не удалось записать файл «%1»: %2"_s.arg(path, file.errorString());
                return outcome;
            }
            outcome.done = true;
            return outcome;
        },
        [this](const Outcome &outcome) { end(outcome.done); });
}

void PrintJob::printPages(int pages)
{
    QPrinter *printer = m_printer.get();
    const PrintDocument document = m_document;
    const QString family = m_family;
    run(
        PrintCaption,
        [printer, document, family, pages](QPromise<Outcome> &promise) {
            Outcome outcome;
            outcome.pages = pages;
            QPainter painter;
            if (!painter.begin(printer)) {
                outcome.error = u"Не удалось начать печать на принтере «%1»."_s.arg(printer->printerName());
                return outcome;
            }
            const bool whole = paintPages(promise, document, family, printArea(printer->pageLayout()), pages, *printer,
                                          painter, printer->resolution());
            if (!whole || promise.isCanceled()) {
                printer->abort();
                painter.end();
                return outcome;
            }
            outcome.done = painter.end();
            if (!outcome.done)
                outcome.error = u"Принтер «%1» не принял задание."_s.arg(printer->printerName());
            return outcome;
        },
        [this](const Outcome &outcome) { end(outcome.done); });
}

void PrintJob::run(const QString &caption, std::function<Outcome(QPromise<Outcome> &)> work,
                   std::function<void(const Outcome &)> then)
{
    if (!m_progress) {
        m_progress = new QProgressDialog(m_window);
        m_progress->setObjectName(u"PrintProgress"_s);
        m_progress->setWindowModality(Qt::WindowModal);
        m_progress->setAutoReset(false);
        m_progress->setAutoClose(false);
        m_progress->setMinimumDuration(500);
        m_progress->setCancelButtonText(u"Отмена"_s);
        connect(m_progress, &QProgressDialog::canceled, this, [this] { m_watcher.future().cancel(); });
        connect(&m_watcher, &QFutureWatcherBase::progressRangeChanged, m_progress, &QProgressDialog::setRange);
        connect(&m_watcher, &QFutureWatcherBase::progressValueChanged, m_progress, &QProgressDialog::setValue);
        connect(&m_watcher, &QFutureWatcherBase::progressTextChanged, m_progress, &QProgressDialog::setLabelText);
    }
    m_progress->setWindowTitle(caption);
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_watcher.disconnect(this);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, [this, then] {
        const bool cancelled = m_watcher.isCanceled() || m_watcher.future().resultCount() == 0;
        Outcome outcome;
        if (!cancelled)
            outcome = m_watcher.result();
        m_progress->reset();
        m_progress->hide();
        if (!outcome.error.isEmpty()) {
            prompts().error(m_window, outcome.error);
            return end(false);
        }
        if (cancelled || !outcome.done)
            return end(false);
        // The next step may start another worker on this watcher: not from inside its own signal.
        QMetaObject::invokeMethod(
            this, [then, outcome] { then(outcome); }, Qt::QueuedConnection);
    });
    m_watcher.setFuture(QtConcurrent::run([work = std::move(work)](QPromise<Outcome> &promise) {
        Outcome outcome;
        try {
            outcome = work(promise);
        } catch (...) {
            outcome.done = false;
            outcome.error = describe(std::current_exception());
        }
        promise.addResult(outcome);
    }));
}

} // namespace abonentary
