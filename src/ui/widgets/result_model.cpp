/*
 * Serves the open result of a row source as table cells, reading each one on demand. setSource()
 * and the source's own resets both go through refreshColumnMap(), which fixes the row count and
 * the column map that data() relies on until the next reset. A read that throws sets m_failed
 * inside data(), which blanks the later cells at once, and a queued reportFailure() then ends the
 * result and shows the message. The title helpers split a column title at its bar for the header
 * roles.
 */
#include "ui/widgets/result_model.h"

#include "core/engine_error.h"
#include "core/query.h"
#include "ui/shell/prompts.h"

#include <QWidget>

#include <exception>

using namespace Qt::StringLiterals;

namespace abonentary {

ResultModel::ResultModel(QObject *parent) : QAbstractTableModel(parent) {}

// Null is accepted as a source and leaves the columns with no rows. The new pointer, columns and
// map all change inside one reset, so views never see new columns with an old row count.
void ResultModel::setSource(RowSource *source, const QList<GridColumn> &columns)
{
    beginResetModel();
    // Without this, a source replaced earlier would go on resetting the model for a result it no
    // longer shows.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_columns = columns;
    if (m_source) {
        // The source has already changed when it says so; no view reads in between,
        // so a begin/end pair here is still a well-formed reset.
        connect(m_source, &RowSource::resultReset, this, [this] {
            beginResetModel();
            refreshColumnMap();
            endResetModel();
        });
        connect(m_source, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_source = nullptr;
            refreshColumnMap();
            endResetModel();
        });
    }
    refreshColumnMap();
    endResetModel();
}

// Call only between beginResetModel() and endResetModel(), since the row count changes here
// without row signals. Clearing m_failed lets reads start again and also cancels a failure report
// still waiting in the queue.
void ResultModel::refreshColumnMap()
{
    m_sourceColumns.clear();
    const bool active = m_source && m_source->isActive();
    for (const GridColumn &column : std::as_const(m_columns))
        m_sourceColumns.append(active ? m_source->columnIndex(column.field) : -1);
    m_rowCount = active ? m_source->rowCount() : 0;
    m_failed = false;
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_source)
        return {};
    // A column the source lacks maps to -1 and shows as empty text, while the other columns still
    // read normally.
    const int column = m_sourceColumns.value(index.column(), -1);
    if (column < 0 || m_failed)
        return QString();
    try {
        return m_source->valueAt(index.row(), column).value_or(QString());
    } catch (const EngineError &error) {
        readFailed(error.message());
    } catch (const std::exception &error) {
        readFailed(QString::fromLocal8Bit(error.what()));
    }
    return QString();
}

// Works from const data(), hence the mutable flag. The flag is set before the report is queued, so
// if forty cells of one paint would fail, the first queues a message and the rest are not read.
void ResultModel::readFailed(const QString &message) const
{
    if (m_failed)
        return;
    m_failed = true;
    // A view is painting or measuring: the model changes only after it is done.
    auto *self = const_cast<ResultModel *>(this);
    // The model is the context object of the queued call, so the call is dropped if the model is
    // destroyed first.
    QMetaObject::invokeMethod(
        self, [self, message] { self->reportFailure(message); }, Qt::QueuedConnection);
}

void ResultModel::reportFailure(const QString &message)
{
    if (!m_failed)
        return; // a new result came in the meantime
    // Grids sharing one query each met the error; the first to report closes it,
    // and the others find it closed.
    if (auto *query = qobject_cast<Query *>(m_source.data())) {
        if (!query->isActive())
            return;
        query->close();
    } else {
        // A source that is not a Query is left as it is: the model just drops its rows, and
        // m_failed stays set until the next reset.
        beginResetModel();
        m_rowCount = 0;
        endResetModel();
    }
    auto *view = qobject_cast<QWidget *>(QObject::parent());
    prompts().error(view ? view->window() : nullptr, message);
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return fullTitle(m_columns.at(section).title);
    case UpperTitleRole:
        return splitTitle(m_columns.at(section).title).first;
    case LowerTitleRole:
        return splitTitle(m_columns.at(section).title).second;
    default:
        return {};
    }
}

Qt::ItemFlags ResultModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Splits at the first bar only: "A|B|C" gives "A" and "B|C".
std::pair<QString, QString> ResultModel::splitTitle(const QString &title)
{
    const qsizetype bar = title.indexOf(u'|');
    if (bar < 0)
        return {QString(), title};
    return {title.left(bar), title.mid(bar + 1)};
}

QString ResultModel::fullTitle(const QString &title)
{
    const auto [upper, lower] = splitTitle(title);
    // An empty upper part adds no leading space, so both "|X" and "X" give "X".
    if (upper.isEmpty())
        return lower;
    return upper + u' ' + lower;
}

} // namespace abonentary
