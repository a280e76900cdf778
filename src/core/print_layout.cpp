#include "core/print_layout.h"

#include "core/result_rows.h"

#include <QHash>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace abonentary {

TextMeasure::~TextMeasure() = default;

namespace {

constexpr int ProgressEvery = 4096; // rows between progress reports

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

std::pair<QString, QString> splitTitle(const QString &title)
{
    const qsizetype bar = title.indexOf(u'|');
    if (bar < 0)
        return {QString(), title};
    return {title.left(bar), title.mid(bar + 1)};
}

} // namespace

// One pass over the document: places every line, breaking pages as they fill.
// Counting and laying out take the same pass, so they always agree.
class PrintLayout::Walk {
public:
    Walk(const PrintLayout &layout, bool paint) : m_layout(layout), m_doc(layout.m_document), m_paint(paint)
    {
        m_text = layout.height(PrintStyle::Text);
        m_bold = layout.height(PrintStyle::Bold);
        m_pad = std::max(1, m_text / 4);
        m_row = m_text + m_pad / 2;
        m_width = layout.m_page.width();
        m_footer = layout.height(PrintStyle::Footer);
        m_bottom = layout.m_page.height() - m_footer - m_pad;
    }

    // False when stopped.
    bool run(const Progress &progress, int pageCount, const std::function<bool(const PrintPage &)> &take)
    {
        m_count = pageCount;
        m_take = take;
        startPage();
        heading();
        qint64 done = 0;
        for (const PrintSection &section : m_doc.sections) {
            if (!sectionRows(section, progress, done))
                return false;
            m_y += m_text;
        }
        return finishPage();
    }
    int pages() const { return m_number; }

private:
    void startPage()
    {
        ++m_number;
        m_y = 0;
        m_fresh = true;
        if (m_paint) {
            m_pageOut = PrintPage();
            m_pageOut.number = m_number;
        }
    }
    bool finishPage()
    {
        if (!m_paint)
            return true;
        const int footerTop = m_layout.m_page.height() - m_footer;
        text(QRect(0, footerTop, m_width, m_footer), pageNumberText(m_number, std::max(m_count, m_number)),
             PrintStyle::Footer, Qt::AlignHCenter | Qt::AlignVCenter);
        return !m_take || m_take(m_pageOut);
    }
    bool newPage()
    {
        if (!finishPage())
            return false;
        startPage();
        return true;
    }
    void text(const QRect &box, const QString &value, PrintStyle style, Qt::Alignment alignment)
    {
        if (m_paint)
            m_pageOut.texts.append({box, m_layout.fit(value, style, box.width()), style, alignment});
    }
    void line(PrintStyle style, const QString &value, int indent = 0)
    {
        const int h = m_layout.height(style);
        text(QRect(indent, m_y, m_width - indent, h), value, style, Qt::AlignLeft | Qt::AlignVCenter);
        m_y += h;
    }

    void heading()
    {
        line(PrintStyle::Title, m_doc.title);
        for (const QString &criteria : m_layout.wrap(u"Условия поиска: "_s, m_doc.criteria, PrintStyle::Text, m_width))
            line(PrintStyle::Text, criteria);
        if (!m_doc.date.isEmpty())
            line(PrintStyle::Text, u"Дата: "_s + m_doc.date);
        m_y += m_text;
    }

    // The section's title, criteria and count.
    int sectionHeadHeight(const PrintSection &section, const QStringList &criteria) const
    {
        return (section.title.isEmpty() ? 0 : m_bold) + int(criteria.size()) * m_text +
               (section.summary.isEmpty() ? 0 : m_text);
    }
    bool twoLevels(const PrintSection &section) const
    {
        return std::ranges::any_of(section.columns, [](const PrintColumn &c) { return c.title.contains(u'|'); });
    }
    int titlesHeight(const PrintSection &section) const { return (twoLevels(section) ? 2 : 1) * m_bold + m_pad; }
    // The columns' edges across the page, in proportion to their shares; a column
    // narrower than its (lower) title gets the title's width while the page has room.
    QList<int> columnEdges(const PrintSection &section) const
    {
        const QList<PrintColumn> &columns = section.columns;
        const qsizetype count = columns.size();
        QList<double> shares;
        QList<double> minimum;
        double needed = 0;
        for (const PrintColumn &column : columns) {
            shares.append(std::max(column.share, 0.0) > 0 ? column.share : 1.0);
            minimum.append(std::ceil(m_layout.m_measure.width(splitTitle(column.title).second, PrintStyle::Bold)) +
                           2 * m_pad + 1);
            needed += minimum.last();
        }
        QList<double> widths(count, 0.0);
        QList<bool> fixed(count, false);
        if (needed < m_width) {
            for (bool changed = true; changed;) {
                changed = false;
                double rest = m_width;
                double total = 0;
                for (qsizetype i = 0; i < count; ++i) {
                    if (fixed.at(i))
                        rest -= minimum.at(i);
                    else
                        total += shares.at(i);
                }
                for (qsizetype i = 0; i < count; ++i) {
                    widths[i] = fixed.at(i) ? minimum.at(i) : rest * shares.at(i) / total;
                    if (!fixed.at(i) && widths.at(i) < minimum.at(i)) {
                        fixed[i] = true;
                        changed = true;
                    }
                }
            }
        } else {
            double total = 0;
            for (double share : shares)
                total += share;
            for (qsizetype i = 0; i < count; ++i)
                widths[i] = m_width * shares.at(i) / total;
        }
        QList<int> edges{0};
        double sum = 0;
        for (double width : widths) {
            sum += width;
            edges.append(int(std::lround(sum)));
        }
        if (count > 0)
            edges.last() = m_width;
        return edges;
    }
    int groupHeight(const PrintSection &section) const { return m_bold + section.groupDetailLines * m_text; }

    void columnTitles(const PrintSection &section, const QList<int> &edges)
    {
        const int top = m_y;
        const int h = titlesHeight(section);
        m_y += h;
        m_fresh = true;
        if (!m_paint)
            return;
        const bool two = twoLevels(section);
        const int half = top + m_pad / 2 + m_bold;
        m_pageOut.rules.append(QLine(0, top, m_width, top));
        m_pageOut.rules.append(QLine(0, top + h, m_width, top + h));
        const Qt::Alignment centred = Qt::AlignCenter;
        for (qsizetype i = 0; i < section.columns.size(); ++i) {
            const auto [upper, lower] = splitTitle(section.columns.at(i).title);
            const int left = edges.at(i);
            const int right = edges.at(i + 1);
            if (i > 0)
                m_pageOut.rules.append(QLine(left, top, left, top + h));
            if (upper.isEmpty()) {
                text(QRect(left + m_pad, top, right - left - 2 * m_pad, h), lower, PrintStyle::Bold, centred);
                continue;
            }
            text(QRect(left + m_pad, half, right - left - 2 * m_pad, top + h - half), lower, PrintStyle::Bold, centred);
            // A run of neighbours with the same upper text shares one upper cell.
            const bool runStart = i == 0 || splitTitle(section.columns.at(i - 1).title).first != upper;
            if (!runStart || !two)
                continue;
            qsizetype last = i;
            while (last + 1 < section.columns.size() && splitTitle(section.columns.at(last + 1).title).first == upper)
                ++last;
            const int runRight = edges.at(last + 1);
            text(QRect(left + m_pad, top, runRight - left - 2 * m_pad, half - top), upper, PrintStyle::Bold, centred);
            m_pageOut.rules.append(QLine(left, half, runRight, half));
        }
        // Separators inside a shared upper cell stop at its lower edge.
        if (two) {
            for (QLine &rule : m_pageOut.rules) {
                if (rule.x1() == rule.x2() && rule.y1() == top) {
                    const qsizetype column = edges.indexOf(rule.x1());
                    if (column > 0 && column < section.columns.size()) {
                        const QString upper = splitTitle(section.columns.at(column).title).first;
                        if (!upper.isEmpty() && splitTitle(section.columns.at(column - 1).title).first == upper)
                            rule.setP1(QPoint(rule.x1(), half));
                    }
                }
            }
        }
    }

    // Starts a page when `need` more does not fit, unless nothing is on this page yet.
    bool ensure(int need, const PrintSection *section, const QList<int> *edges)
    {
        if (m_y + need <= m_bottom || m_fresh)
            return true;
        if (!newPage())
            return false;
        if (section)
            columnTitles(*section, *edges);
        return true;
    }

    bool sectionRows(const PrintSection &section, const Progress &progress, qint64 &done)
    {
        const QList<int> edges = columnEdges(section);
        const QStringList criteria = m_layout.wrap({}, section.criteria, PrintStyle::Text, m_width);
        ResultRows *rows = section.rows.get();
        const qint64 count = rows ? rows->rowCount() : 0;
        const bool grouped = !section.groupField.isEmpty() && rows;
        const int groupColumn = grouped ? rows->columnIndex(section.groupField) : -1;
        QList<int> valueColumns;
        for (const PrintColumn &column : section.columns)
            valueColumns.append(rows && m_paint ? rows->columnIndex(column.field) : -1);

        // The section's head stays with its column titles and the first row.
        const int firstNeed = count == 0 ? m_text : m_row + (grouped ? groupHeight(section) : 0);
        m_fresh = m_fresh || m_y == 0;
        if (!ensure(sectionHeadHeight(section, criteria) + titlesHeight(section) + firstNeed, nullptr, nullptr))
            return false;
        if (!section.title.isEmpty())
            line(PrintStyle::Bold, section.title);
        for (const QString &criterion : criteria)
            line(PrintStyle::Text, criterion);
        if (!section.summary.isEmpty())
            line(PrintStyle::Text, section.summary);
        columnTitles(section, edges);
        if (count == 0) {
            line(PrintStyle::Text, emptySectionText(), m_pad);
            return true;
        }

        QString previous;
        for (qint64 row = 0; row < count; ++row) {
            bool newGroup = false;
            QString group;
            if (grouped) {
                group = groupColumn >= 0 ? rows->value(row, groupColumn).value_or(QString()) : QString();
                newGroup = row == 0 || group != previous;
                previous = group;
            }
            if (!ensure(m_row + (newGroup ? groupHeight(section) : 0), &section, &edges))
                return false;
            m_fresh = false;
            if (newGroup) {
                line(PrintStyle::Bold, group, m_pad);
                QStringList details;
                if (m_paint && section.groupDetails)
                    details = section.groupDetails(group);
                for (int i = 0; i < section.groupDetailLines; ++i)
                    line(PrintStyle::Text, details.value(i), 3 * m_pad);
            }
            if (m_paint) {
                for (qsizetype i = 0; i < section.columns.size(); ++i) {
                    const int column = valueColumns.at(i);
                    const QString value = column >= 0 ? rows->value(row, column).value_or(QString()) : QString();
                    text(QRect(edges.at(i) + m_pad, m_y, edges.at(i + 1) - edges.at(i) - 2 * m_pad, m_row), value,
                         PrintStyle::Text, Qt::AlignLeft | Qt::AlignVCenter);
                }
            }
            m_y += m_row;
            if (++done % ProgressEvery == 0 && progress && !progress(done))
                return false;
        }
        return true;
    }

    const PrintLayout &m_layout;
    const PrintDocument &m_doc;
    const bool m_paint;
    std::function<bool(const PrintPage &)> m_take;
    int m_text = 0;
    int m_bold = 0;
    int m_pad = 0;
    int m_row = 0;
    int m_width = 0;
    int m_footer = 0;
    int m_bottom = 0;
    int m_count = 0;
    int m_number = 0;
    int m_y = 0;
    bool m_fresh = true; // nothing but titles on the page yet: whatever comes is placed here
    PrintPage m_pageOut;
};

PrintLayout::PrintLayout(PrintDocument document, const TextMeasure &measure, QSize page)
    : m_document(std::move(document)), m_measure(measure), m_page(page)
{
}

PrintLayout::~PrintLayout() = default;

int PrintLayout::height(PrintStyle style) const
{
    return std::max(1, int(std::ceil(m_measure.lineHeight(style))));
}

int PrintLayout::countPages(const Progress &progress)
{
    Walk walk(*this, false);
    if (!walk.run(progress, 0, {}))
        return 0;
    return walk.pages();
}

bool PrintLayout::layOut(int pageCount, const std::function<bool(const PrintPage &)> &take)
{
    Walk walk(*this, true);
    return walk.run({}, pageCount, take);
}

QString PrintLayout::fit(const QString &text, PrintStyle style, int width) const
{
    const QString line = oneLine(text);
    if (width <= 0)
        return {};
    if (m_measure.width(line, style) <= width)
        return line;
    const QString ellipsis(QChar(0x2026));
    if (m_measure.width(ellipsis, style) > width)
        return {};
    // The longest start that fits with the ellipsis; a surrogate pair stays whole.
    qsizetype low = 0;
    qsizetype high = line.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (m_measure.width(line.left(middle) + ellipsis, style) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    if (low > 0 && line.at(low - 1).isHighSurrogate())
        --low;
    return line.left(low) + ellipsis;
}

QStringList PrintLayout::wrap(const QString &lead, const QStringList &items, PrintStyle style, int width) const
{
    QStringList lines;
    QString current = lead;
    bool empty = true;
    for (const QString &item : items) {
        const QString candidate = empty ? current + oneLine(item) : current + u"; "_s + oneLine(item);
        if (empty || m_measure.width(candidate, style) <= width) {
            current = candidate;
        } else {
            lines.append(fit(current, style, width));
            current = oneLine(item);
        }
        empty = false;
    }
    if (!empty)
        lines.append(fit(current, style, width));
    return lines;
}

QString PrintLayout::pageNumberText(int page, int count)
{
    return u"Страница %1 из %2"_s.arg(page).arg(count);
}

QString PrintLayout::emptySectionText()
{
    return u"Нет записей"_s;
}

} // namespace abonentary
