#pragma once

#include "core/print_layout.h"
#include "ui/print/print_job.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QWidget;

namespace abonentary {

class ResultGrid;
class SearchPanel;

// The columns a grid shows, titled as it titles them, each with its share of the grid's width.
QList<PrintColumn> printColumns(const ResultGrid *grid);
// "Label: text" for each criteria field that holds text, the label being the one that names the field.
QStringList printCriteria(const QList<QWidget *> &fields);
// The criteria of the search `panel` ran last, as printCriteria reads them when it starts
// (the fields may change after it); none once the panel is cleared.
std::function<QStringList()> searchCriteria(SearchPanel *panel);
// The result a grid shows, as a section of a printed document, or nothing while its
// result is closed. The rows are the worker's own: a copy of the result's row ids
// with a connection of their own, or a copy of a small source's rows.
std::optional<PrintSection> printSection(const ResultGrid *grid, const QString &title = {});

// "Печать…" (Ctrl+P) and "Сохранить в PDF…" (Ctrl+Shift+P) of a window: shortcuts for the whole
// window and items of its grids' menus. `document` makes the document when the user asks; a
// document without sections has nothing to print, which the user is told.
class PrintCommands : public QObject {
    Q_OBJECT
public:
    using DocumentSource = std::function<PrintDocument()>;

    PrintCommands(QWidget *window, const QList<ResultGrid *> &grids, DocumentSource document);

    QAction *printAction() const { return m_print; }
    QAction *pdfAction() const { return m_pdf; }

    // Opens the preview, from which the user prints.
    void print();
    void saveAsPdf();
    // The job running now, if any.
    PrintJob *job() const { return m_job; }

private:
    PrintJob *start();

    QWidget *m_window;
    QList<ResultGrid *> m_grids;
    DocumentSource m_document;
    QAction *m_print = nullptr;
    QAction *m_pdf = nullptr;
    QPointer<PrintJob> m_job;
};

// Today's date and time as a printed heading shows it.
QString printDate();

} // namespace abonentary
