/*
 * Shows what an import would add to the book and lets the user choose which CSV column feeds which
 * field. Each choice runs replan(), which builds the contacts anew, plans them against the book
 * and hands the plan to ImportPlanModel for the table. The summary and the state of the import
 * button come from that same plan. A source without CSV data gets no column choices and is planned
 * as it came. Accepting only closes the dialog; the adding is left to the caller.
 */
#include "ui/kniga/import_preview_dialog.h"

#include "core/row_source.h"
#include "ui/widgets/screen_fit.h"

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// Keeps a value of several lines within one table row: "a\nb" is shown as "a ⏎ b". The text is
// taken by value, so the record itself keeps its line breaks.
QString oneLine(QString text)
{
    text.replace(u'\n', u" ⏎ "_s);
    return text;
}

// The order here is the order in each combo box, and the constructor uses a kind's position as the
// box's index. A kind missing from the list would give index -1, a box with nothing selected.
const QList<ContactColumn> &columnChoices()
{
    static const QList<ContactColumn> choices = {ContactColumn::Ignore,    ContactColumn::Name,
                                                 ContactColumn::Surname,   ContactColumn::GivenName,
                                                 ContactColumn::MiddleName, ContactColumn::Address,
                                                 ContactColumn::Phone,     ContactColumn::Mail};
    return choices;
}

} // namespace

// The remarks are worked out once per plan, so that data() need not describe a record at each
// repaint. m_remarks runs parallel to the records and is read by row number, so both must change
// together, inside the reset that makes views drop their old indexes.
void ImportPlanModel::setPlan(const ImportPlan &plan)
{
    beginResetModel();
    m_plan = plan;
    m_remarks.clear();
    m_remarks.reserve(m_plan.records.size());
    for (const PlannedRecord &planned : m_plan.records)
        m_remarks.append(describePlannedRecord(planned).join(u"; "_s));
    endResetModel();
}

int ImportPlanModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_plan.records.size());
}

int ImportPlanModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ImportPlanModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PlannedRecord &planned = m_plan.records[index.row()];
    const int column = index.column();
    // Fields are counted from FioColumn, so the name column gives 0. The line and remarks columns
    // stand for no field and must be dealt with before this number is used.
    const int field = column - FioColumn;
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        if (column == LineColumn)
            return planned.record.line;
        if (column == RemarksColumn)
            return m_remarks[index.row()];
        const QString &value = contactField(planned.record.fields, field);
        // The tooltip keeps the real line breaks that the cell replaces.
        return role == Qt::ToolTipRole ? value : oneLine(value);
    }
    if (role == Qt::ForegroundRole) {
        // Flagged records and values too long for their field stand out.
        const bool tooLong = column != LineColumn && column != RemarksColumn && planned.tooLong.contains(field);
        // A flagged record colours only its remarks; a value cell turns red only when that very
        // field is too long.
        if (tooLong || (column == RemarksColumn && planned.isFlagged()))
            return QColor(0xB0, 0, 0);
    }
    if (role == Qt::TextAlignmentRole && column == LineColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ImportPlanModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const QStringList titles = {u"Строка"_s, u"Фамилия, Имя, Отчество"_s, u"Адрес"_s, u"Телефон"_s,
                                       u"e-mail"_s, u"Замечания"_s};
    // The titles must stay in the order of the model's columns; value() gives an empty string for
    // a section beyond them.
    return titles.value(section);
}

// The source is copied, so the column choices made here change the dialog's copy and not the
// caller's object.
ImportPreviewDialog::ImportPreviewDialog(const ContactSource &source, const RowSource &book, const QString &fileName,
                                         QWidget *parent)
    : QDialog(parent), m_source(source), m_book(book), m_fileName(fileName)
{
    setObjectName(u"ImportPreviewDialog"_s);
    setWindowTitle(u"Импорт в телефонную книгу"_s);
    auto *layout = new QVBoxLayout(this);

    m_summary = new QLabel(this);
    m_summary->setObjectName(u"SummaryLabel"_s);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);

    if (m_source.csv) {
        auto *box = new QGroupBox(u"Столбцы файла и поля книги"_s, this);
        box->setObjectName(u"ColumnsBox"_s);
        auto *grid = new QGridLayout(box);
        const QStringList &header = m_source.csv->header;
        for (qsizetype i = 0; i < header.size(); ++i) {
            auto *label = new QLabel(header[i].isEmpty() ? u"(столбец %1)"_s.arg(i + 1) : header[i], box);
            auto *choice = new QComboBox(box);
            choice->setObjectName(u"Column%1"_s.arg(i + 1));
            for (const ContactColumn kind : columnChoices())
                choice->addItem(contactColumnLabel(kind), int(kind));
            // A column without a proposed kind starts as Ignore. The index is set before the
            // signal is connected: filling the box would otherwise call replan() while m_model is
            // still null.
            choice->setCurrentIndex(int(columnChoices().indexOf(m_source.columns.value(i, ContactColumn::Ignore))));
            label->setBuddy(choice);
            connect(choice, &QComboBox::currentIndexChanged, this, &ImportPreviewDialog::replan);
            // Three label and box pairs go in a row. The eighth column, i = 7, lands in row 2 with
            // its label in grid column 2 and its box in 3.
            const int row = int(i / 3);
            const int column = int(i % 3) * 2;
            grid->addWidget(label, row, column);
            grid->addWidget(choice, row, column + 1);
            // The boxes are kept in the file's column order, which replan() relies on when it
            // reads them back.
            m_columns.append(choice);
        }
        // A file of many columns (an Outlook export has about ninety) scrolls rather than fills the screen.
        auto *scroll = new QScrollArea(this);
        scroll->setWidget(box);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(180);
        scroll->setFrameShape(QFrame::NoFrame);
        layout->addWidget(scroll);
    }

    m_model = new ImportPlanModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(u"PreviewGrid"_s);
    m_table->setAccessibleName(u"Записи для добавления"_s);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table, 1);

    auto *buttons = new QDialogButtonBox(this);
    m_import = buttons->addButton(u"Добавить в книгу"_s, QDialogButtonBox::AcceptRole);
    m_import->setObjectName(u"ImportButton"_s);
    QPushButton *cancel = buttons->addButton(u"Отмена"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"CancelButton"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The first plan has to wait until here, as replan() writes to the model, the summary and the
    // import button.
    replan();
    const QFontMetrics metrics(font());
    // Widths in average characters for the first five columns, plus 12 pixels each; the remarks
    // take the rest as the stretched last section. With 7-pixel characters the name column gets 30
    // * 7 + 12 = 222 pixels.
    const QList<int> widths = {6, 30, 34, 15, 24};
    for (int i = 0; i < widths.size(); ++i)
        m_table->setColumnWidth(i, metrics.averageCharWidth() * widths[i] + 12);
    // Room for the columns' widths where the screen has it; a smaller screen scrolls the table.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    resize(fittedSize(QSize(metrics.averageCharWidth() * 160, metrics.height() * 32), minimumSizeHint(),
                      screen ? screen->availableGeometry() : QRect(), expectedFrame(this)));
}

ImportPreviewDialog::~ImportPreviewDialog() = default;

void ImportPreviewDialog::replan()
{
    if (m_source.csv) {
        QList<ContactColumn> columns;
        for (QComboBox *choice : std::as_const(m_columns))
            columns.append(ContactColumn(choice->currentData().toInt()));
        m_source.columns = columns;
        // The contacts are always rebuilt from the raw CSV data, so nothing of an earlier choice
        // of columns remains.
        m_source.file = contactsFromCsv(*m_source.csv, columns);
    }
    const bool mapped = !m_source.csv || mapsAnyField(m_source.columns);
    // With every column ignored the plan is empty, which clears the table and disables the button
    // below.
    m_model->setPlan(mapped ? planImport(m_source.file, m_book) : ImportPlan{});
    // Read back after setPlan(), so the summary counts the very plan the table shows.
    const ImportPlan &plan = m_model->plan();

    QStringList lines;
    if (!mapped)
        lines << u"Файл «%1»: укажите, какие столбцы файла идут в поля книги."_s.arg(m_fileName);
    else
        lines << u"Файл «%1»: будет добавлено записей: %2, из них помечено: %3, не вошедших значений: %4. "
                 u"Перед добавлением книга будет скопирована рядом с собой."_s.arg(m_fileName)
                     .arg(plan.records.size())
                     .arg(plan.flaggedCount())
                     .arg(plan.leftOutCount());
    lines << plan.notes;
    m_summary->setText(lines.join(u'\n'));
    m_import->setEnabled(!plan.records.isEmpty());
}

} // namespace abonentary
