#pragma once

#include "core/print_layout.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QProgressDialog>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace abonentary {

// One printing of a document for a window: the preview, the printer or a PDF.
//
// Pages are counted and painted in a worker (QtConcurrent with a QPromise), with
// the progress in a dialog that can cancel; the document's rows are the worker's
// own (ResultRows), so the window stays free. A document of more than ManyPages
// pages asks first. A PDF is written under a temporary name and takes its own
// only when whole, so a cancelled or failed one leaves no file behind.
//
// The preview paints on the application's thread, as Qt's preview wants its pages
// at once: the first PreviewPages pages, and its caption says how many there are.
// The job ends itself (deleteLater) when it is done.
class PrintJob : public QObject {
    Q_OBJECT
public:
    static constexpr int ManyPages = 300;
    static constexpr int PreviewPages = 100;

    PrintJob(QWidget *window, PrintDocument document);
    ~PrintJob() override;

    // Opens the preview; its print button prints as print() does.
    void preview();
    // Asks for a file through the prompts, then writes the PDF.
    void saveAsPdf();

    QPrintPreviewDialog *previewDialog() const { return m_preview; }
    QProgressDialog *progressDialog() const { return m_progress; }

    // "1 234 страницы" and the like, as the question and the preview say it.
    static QString pagesText(int pages);

    // What a worker ends with.
    struct Outcome {
        int pages = 0;
        bool done = false;
        QString error;
    };

signals:
    // The job is over: `written` when every page went out.
    void finished(bool written);

private:
    using Then = std::function<void(int pages)>;
    void paintPreview(QPrinter *printer);
    void describePages(int pages);
    // Counts the pages in a worker, then goes on with `then` (unless cancelled or failed).
    void count(const QString &caption, Then then);
    // Whether to go on with `pages` pages; asks only for many.
    bool confirm(int pages, const QString &caption, const QString &action);
    void askFileAndWrite(int pages);
    void writePdf(const QString &path, int pages);
    // The preview's print button: the printer the user chose, or its PDF file.
    void printFromPreview();
    void printPages(int pages);
    void run(const QString &caption, std::function<Outcome(QPromise<Outcome> &)> work,
             std::function<void(const Outcome &)> then);
    void end(bool written);

    QPointer<QWidget> m_window;
    PrintDocument m_document;
    QString m_family;
    std::unique_ptr<QPrinter> m_printer;
    QPointer<QPrintPreviewDialog> m_preview;
    QPointer<QProgressDialog> m_progress;
    QFutureWatcher<Outcome> m_watcher;
    bool m_ended = false;
};

} // namespace abonentary
