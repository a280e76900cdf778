#pragma once

#include <QLine>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace abonentary {

class ResultRows;

// The kinds of text on a printed page; the painting side gives each its font.
enum class PrintStyle {
    Title,  // the document's title
    Text,   // rows, criteria, the date
    Bold,   // column titles, section titles, group headings
    Footer, // page numbers
};

// Measures text in the fonts the pages are painted in, in the device's units.
class TextMeasure {
public:
    virtual ~TextMeasure();
    virtual double width(const QString &text, PrintStyle style) const = 0;
    virtual double lineHeight(PrintStyle style) const = 0;
};

// One printed column: a column of the rows, its title as the grid shows it
// ("upper|lower" for a two-level title), and its part of the page's width.
struct PrintColumn {
    QString field;
    QString title;
    double share = 1;
};

// One result in the document: its title, criteria and count above its column titles and rows.
struct PrintSection {
    QString title;        // empty: none
    QStringList criteria; // the search's own criteria, "Label: value" each
    QString summary;      // "Найдено записей: 12"; empty: none
    QList<PrintColumn> columns;
    std::shared_ptr<ResultRows> rows;
    // Rows in runs of one value of this column get a heading over each run: the
    // value, then `groupDetailLines` lines that groupDetails gives for it.
    QString groupField;
    int groupDetailLines = 0;
    std::function<QStringList(const QString &groupValue)> groupDetails;
};

struct PrintDocument {
    QString title;
    QStringList criteria; // criteria all sections share
    QString date;         // as printed
    QList<PrintSection> sections;
};

// A text placed on a page, already fitted to its box (elided when longer).
struct PrintText {
    QRect box;
    QString text;
    PrintStyle style = PrintStyle::Text;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

struct PrintPage {
    int number = 0; // from 1
    QList<PrintText> texts;
    QList<QLine> rules;
};

// Lays a document out on pages of one size: the heading (title, criteria, date)
// on the first page, each section's title, criteria and count, its column titles
// (again at the top of every page it goes on to), its rows a line each with every
// value fitted to its column, and "Страница N из M" at the foot of every page.
// Columns share the width in proportion, so a wide one never reaches out of the page.
//
// Pages come one at a time from the rows, so a result of any size costs a page of
// memory. Counting walks the rows too, but reads only grouped sections' group column.
class PrintLayout {
public:
    // `page` is the printable area in the measure's units.
    PrintLayout(PrintDocument document, const TextMeasure &measure, QSize page);
    ~PrintLayout();

    // Told the rows walked so far; answers false to stop.
    using Progress = std::function<bool(qint64 rowsDone)>;
    // The number of pages; 0 when stopped. Raises what the rows raise.
    int countPages(const Progress &progress = {});
    // Lays out the pages in order, each given to `take`, which answers false to
    // stop; `pageCount` is what countPages answered. True when every page was laid out.
    bool layOut(int pageCount, const std::function<bool(const PrintPage &)> &take);

    // `text` on one line within `width`: line breaks become blanks, and a longer
    // text ends in "…" (never splitting a character).
    QString fit(const QString &text, PrintStyle style, int width) const;
    // Items joined by "; " into lines within `width`, starting with `lead`.
    QStringList wrap(const QString &lead, const QStringList &items, PrintStyle style, int width) const;

    static QString pageNumberText(int page, int count);
    static QString emptySectionText();

private:
    class Walk;
    int height(PrintStyle style) const;

    PrintDocument m_document;
    const TextMeasure &m_measure;
    QSize m_page;
};

} // namespace abonentary
