#include "ui/print/print_commands.h"

#include "core/query.h"
#include "core/result_rows.h"
#include "ui/print/print_job.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/search_panel.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QProgressDialog>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace abonentary {

QList<PrintColumn> printColumns(const ResultGrid *grid)
{
    QList<PrintColumn> columns;
    for (const GridColumn &column : grid->resultModel()->columns())
        columns.append({column.field, column.title, double(grid->designWidth(column))});
    return columns;
}

QStringList printCriteria(const QList<QWidget *> &fields)
{
    QStringList criteria;
    for (const QWidget *field : fields) {
        QString text;
        if (const auto *edit = qobject_cast<const QLineEdit *>(field))
            text = edit->text();
        else if (const auto *combo = qobject_cast<const QComboBox *>(field))
            text = combo->currentText();
        if (text.trimmed().isEmpty())
            continue;
        QString label;
        for (const QLabel *candidate : field->window()->findChildren<QLabel *>()) {
            if (candidate->buddy() == field) {
                label = candidate->text();
                break;
            }
        }
        label.remove(u'&');
        label = label.trimmed();
        while (label.endsWith(u':'))
            label.chop(1);
        criteria.append(label.isEmpty() ? text : label + u": "_s + text);
    }
    return criteria;
}

std::function<QStringList()> searchCriteria(SearchPanel *panel)
{
    auto kept = std::make_shared<QStringList>();
    QObject::connect(panel, &SearchPanel::aboutToSearch, panel,
                     [panel, kept] { *kept = printCriteria(panel->fields()); });
    QObject::connect(panel, &SearchPanel::cleared, panel, [kept] { kept->clear(); });
    return [kept] { return *kept; };
}

std::optional<PrintSection> printSection(const ResultGrid *grid, const QString &title)
{
    RowSource *source = grid->source();
    if (!source || !source->isActive())
        return std::nullopt;
    PrintSection section;
    section.title = title;
    section.columns = printColumns(grid);
    if (auto *query = qobject_cast<Query *>(source))
        section.rows = query->rowsForWorker();
    else
        section.rows = std::make_shared<CopiedRows>(CopiedRows::copyOf(*source));
    section.summary = u"Найдено записей: %1"_s.arg(section.rows->rowCount());
    return section;
}

QString printDate()
{
    return QLocale(QLocale::Russian).toString(QDateTime::currentDateTime(), u"dd.MM.yyyy HH:mm"_s);
}

PrintCommands::PrintCommands(QWidget *window, const QList<ResultGrid *> &grids, DocumentSource document)
    : QObject(window), m_window(window), m_grids(grids), m_document(std::move(document))
{
    m_print = new QAction(u"Печать…"_s, this);
    m_print->setObjectName(u"PrintAction"_s);
    m_print->setShortcut(QKeySequence::Print);
    m_pdf = new QAction(u"Сохранить в PDF…"_s, this);
    m_pdf->setObjectName(u"PdfAction"_s);
    m_pdf->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    for (QAction *action : {m_print, m_pdf}) {
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    connect(m_print, &QAction::triggered, this, &PrintCommands::print);
    connect(m_pdf, &QAction::triggered, this, &PrintCommands::saveAsPdf);
    for (ResultGrid *grid : grids)
        grid->setMenuActions({m_print, m_pdf});
}

PrintJob *PrintCommands::start()
{
    // One printing at a time: a second request shows the one under way.
    if (m_job) {
        if (m_job->previewDialog())
            m_job->previewDialog()->activateWindow();
        return nullptr;
    }
    PrintJob *job = nullptr;
    guarded(m_window, [this, &job] {
        const RowSource *unfinished = nullptr;
        for (const ResultGrid *grid : std::as_const(m_grids)) {
            if (grid->source() && grid->source()->isActive() && !grid->source()->isComplete())
                unfinished = grid->source();
        }
        if (unfinished) {
            prompts().inform(m_window, u"Печать"_s,
                             u"Поиск ещё идёт: напечатать результат можно, когда он закончится."_s);
            return;
        }
        PrintDocument document = m_document();
        if (document.sections.isEmpty()) {
            prompts().inform(m_window, u"Печать"_s, u"Печатать нечего: сначала выполните поиск."_s);
            return;
        }
        if (document.date.isEmpty())
            document.date = printDate();
        job = new PrintJob(m_window, std::move(document));
    });
    m_job = job;
    return job;
}

void PrintCommands::print()
{
    if (PrintJob *job = start())
        job->preview();
}

void PrintCommands::saveAsPdf()
{
    if (PrintJob *job = start())
        job->saveAsPdf();
}

} // namespace abonentary
