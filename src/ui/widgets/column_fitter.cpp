#include "ui/widgets/column_fitter.h"

#include "ui/widgets/result_model.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace abonentary {

ColumnFitter::ColumnFitter(QHeaderView *header, const ResultModel *model) : m_header(header), m_model(model) {}

int ColumnFitter::designWidth(const GridColumn &column, const QWidget *grid)
{
    if (column.width > 0)
        return column.width;
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return std::max(1, column.chars) * std::max(1, grid->fontMetrics().averageCharWidth()) + 2 * margin;
}

void ColumnFitter::resetWeights(const QWidget *grid)
{
    m_weights.clear();
    for (const GridColumn &column : m_model->columns())
        m_weights.append(designWidth(column, grid));
}

QList<double> ColumnFitter::weightsKeepingTitles(int available) const
{
    // Columns whose share is smaller than their title get the title's width, the
    // others share the rest in their proportions. Where even that cannot fit, the
    // plain proportions stay.
    const int count = int(m_weights.size());
    QList<double> minimum(count, 0.0);
    const QFontMetrics metrics(m_header->font());
    const int margins = 2 * m_header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, m_header) + 4;
    double needed = 0;
    for (int i = 0; i < count; ++i) {
        const QString lower = m_model->headerData(i, Qt::Horizontal, ResultModel::LowerTitleRole).toString();
        minimum[i] = metrics.horizontalAdvance(lower) + margins;
        needed += minimum[i];
    }
    if (needed >= available)
        return m_weights;

    QList<bool> pinned(count, false);
    QList<double> widths(count, 0.0);
    for (bool changed = true; changed;) {
        changed = false;
        double freeWeight = 0;
        double freeWidth = available;
        for (int i = 0; i < count; ++i) {
            if (pinned[i])
                freeWidth -= minimum[i];
            else
                freeWeight += m_weights[i];
        }
        for (int i = 0; i < count; ++i) {
            widths[i] = pinned[i] ? minimum[i] : (freeWeight > 0 ? m_weights[i] / freeWeight * freeWidth : 0);
            if (!pinned[i] && widths[i] < minimum[i]) {
                pinned[i] = true;
                changed = true;
            }
        }
    }
    return widths;
}

void ColumnFitter::fit(int available)
{
    const int count = m_header->count();
    if (count == 0 || m_weights.size() != count || available <= 0)
        return;
    const double total = std::accumulate(m_weights.cbegin(), m_weights.cend(), 0.0);
    if (total <= 0)
        return;
    const QScopedValueRollback guard(m_fitting, true);
    const QList<double> weights = weightsKeepingTitles(available);
    const double sum = std::accumulate(weights.cbegin(), weights.cend(), 0.0);
    // Round the running edge rather than each width, so the columns fill the width exactly.
    double edge = 0;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        edge += weights.at(i) / sum * total;
        const int next = int(std::lround(edge / total * available));
        m_header->resizeSection(i, std::max(0, next - previous));
        previous = next;
    }
}

void ColumnFitter::userResized(int logicalIndex, int oldSize, int newSize)
{
    if (m_fitting)
        return;
    const QScopedValueRollback guard(m_fitting, true);
    int remaining = newSize - oldSize;
    const int minimum = m_header->minimumSectionSize();
    for (int i = logicalIndex + 1; i < m_header->count() && remaining != 0; ++i) {
        const int size = m_header->sectionSize(i);
        const int resized = std::max(minimum, size - remaining);
        remaining -= size - resized;
        m_header->resizeSection(i, resized);
    }
    if (remaining != 0)
        m_header->resizeSection(logicalIndex, newSize - remaining);
    m_weights.clear();
    for (int i = 0; i < m_header->count(); ++i)
        m_weights.append(m_header->sectionSize(i));
}

} // namespace abonentary
