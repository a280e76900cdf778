/*
 * Checks a result grid, its model, header and footer, and a record navigator with Qt Test, from
 * single cell reads up to a 300,000-row SQLite table. The data comes either from a row source in
 * memory, which announces a reset when it opens, closes or changes its rows, or from a Query that
 * runs a town search in a temporary directory. The source holds the current row, so a move made by
 * key, click, button or accessibility call is checked there and then in the widgets attached to
 * it. Tests that need real geometry or input show the window and wait until it is exposed. Helpers
 * reach through the grid to the table underneath, whose row numbers are not those of the result.
 */
#include "support/windows/window_test_support.h"
#include "ui/widgets/grid_footer.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/two_level_header.h"

#include "core/engine_adapter.h"
#include "core/query.h"
#include "core/search_cycle.h"
#include "core/sqlite_database.h"
#include "engine/query_templates.h"
#include "ui/shell/prompts.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <numeric>
#include <type_traits>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::accessibleName;

namespace {

// Rows held in memory; counts which rows were read, to check the paint cost.
class MemorySource : public RowSource {
    Q_OBJECT
public:
    // The source starts closed: until open() is called it reports no rows and reads as null, even
    // though the rows are already here.
    MemorySource(QStringList columns, QList<QList<std::optional<QString>>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }

    void open() { setOpen(true); }
    void close() { setOpen(false); }
    // Works in either state. On a closed source the reset is still announced, but rowCount() stays
    // 0 until open().
    void setRows(QList<QList<std::optional<QString>>> rows)
    {
        // The new rows must be in place before the reset goes out, since a listener may ask for
        // the row count while handling it.
        m_rows = std::move(rows);
        announceReset();
    }

    bool isActive() const override { return m_open; }
    // Being closed hides the rows but not the columns, so columnCount() gives the same answer in
    // both states.
    int rowCount() const override { return m_open ? int(m_rows.size()) : 0; }
    int columnCount() const override { return int(m_columns.size()); }
    QString columnName(int column) const override { return m_columns.value(column); }
    std::optional<QString> valueAt(int row, int column) const override
    {
        // Recorded before the range check, so a read outside the result would raise the total that
        // the paint test limits.
        rowsRead.insert(row);
        if (!m_open || row < 0 || row >= m_rows.size())
            return std::nullopt;
        // QList::value() returns a default optional for a column outside the row, so a short row
        // or column -1 reads as null instead of asserting.
        return m_rows.at(row).value(column);
    }

    // Mutable because valueAt() is const. As a set it counts distinct rows: five columns read from
    // one row add one entry. A test clears it just before the paint it wants to measure.
    mutable QSet<int> rowsRead;

private:
    // Announces a reset even when the state does not change, so calling open() twice resets
    // listeners twice. The flag is set first so that they see the new state.
    void setOpen(bool open)
    {
        m_open = open;
        announceReset();
    }

    QStringList m_columns;
    QList<QList<std::optional<QString>>> m_rows;
    bool m_open = false;
};

// Rows computed from their number: a result of any size that holds nothing.
class NumberedSource : public RowSource {
    Q_OBJECT
public:
    // Holds just the count, so ten million rows take no more memory than ten.
    explicit NumberedSource(int rows, QObject *parent = nullptr) : RowSource(parent), m_rows(rows) {}

    void open()
    {
        m_open = true;
        announceReset();
    }
    void close()
    {
        m_open = false;
        announceReset();
    }

    bool isActive() const override { return m_open; }
    int rowCount() const override { return m_open ? m_rows : 0; }
    int columnCount() const override { return 2; }
    // Column 0 is the name; any other number gives the phone column, in step with valueAt().
    QString columnName(int column) const override { return column == 0 ? u"Fio"_s : u"Tel"_s; }
    std::optional<QString> valueAt(int row, int column) const override
    {
        if (!m_open || row < 0 || row >= m_rows)
            return std::nullopt;
        // Row 7 reads "АБОНЕНТ 7" in column 0 and "5-7" in column 1, so a test can tell from a
        // cell's text which row it came from.
        return column == 0 ? subscriber(row) : u"5-%1"_s.arg(row);
    }

    // Static so that a test can build the expected name from a row number alone, without reading
    // it back from the source under test.
    static QString subscriber(int row) { return u"АБОНЕНТ %1"_s.arg(row); }

private:
    int m_rows;
    bool m_open = false;
};

// Rows of a town result: Fio, Ul, Dom, Kv, Tel.
QList<QList<std::optional<QString>>> townRows(int count)
{
    QList<QList<std::optional<QString>>> rows;
    // Row 53, for example, is "ИВАНОВ 53", house 3, no flat, phone "5-10053". Name and phone are
    // unique to a row, while houses repeat after 50.
    for (int i = 0; i < count; ++i)
        rows.append(
            {u"ИВАНОВ %1"_s.arg(i), u"ЛЕНИНА"_s, QString::number(i % 50), std::nullopt, u"5-%1"_s.arg(10000 + i)});
    return rows;
}

// Returns a closed source that the caller must open. The parent owns it; with a null parent the
// caller has to delete it, which sourceGoneEmptiesTheGrid() uses to end its life early.
MemorySource *townSource(int count, QObject *parent)
{
    auto *source = new MemorySource({u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s}, townRows(count));
    source->setParent(parent);
    return source;
}

// A column without a footer cell. Width 0 means it has no design width, and the character count
// then gives its share of the grid.
GridColumn column(const QString &field, const QString &title, int width = 0, int chars = 10)
{
    return {field, title, width, chars, GridColumn::Footer::None, {}};
}

// The town grid's columns.
QList<GridColumn> townColumns()
{
    using F = GridColumn::Footer;
    // The order differs from the source's: the phone is column 0 here but column 4 in townRows(),
    // so cells are matched by field name. The bar in a title splits it into an upper and a lower
    // line, and the three neighbours with "Адрес:" above share one upper cell. The footer text
    // stands under column 1 and the count under column 2.
    return {
        {u"Tel"_s, u"Телефон"_s, 0, 10, F::None, {}},
        {u"Fio"_s, u"Фамилия, Имя, Отчество"_s, 275, 10, F::Text, u"Найдено записей:"_s},
        {u"Ul"_s, u"Адрес:|Улица"_s, 249, 10, F::Count, {}},
        {u"Dom"_s, u"Адрес:|Дом"_s, 62, 10, F::None, {}},
        {u"Kv"_s, u"Адрес:|Квартира"_s, 58, 10, F::None, {}},
    };
}

QList<int> sectionSizes(const QHeaderView *header)
{
    QList<int> sizes;
    for (int i = 0; i < header->count(); ++i)
        sizes.append(header->sectionSize(i));
    return sizes;
}

// The table underneath the grid, which holds only the rows on screen.
const QTableView &table(const ResultGrid &grid)
{
    // The table's rows are numbered from the first one it currently holds, not from the start of
    // the result. Use the grid's cellRect() and rowAt() to go between result rows and positions on
    // screen.
    return *grid.findChild<QTableView *>();
}

QAccessibleTableInterface *accessibleTable(const ResultGrid &grid)
{
    // The cast is needed because Qt's query takes a non-const object. Qt keeps and owns the
    // interface, so callers must not delete it.
    return QAccessible::queryAccessibleInterface(const_cast<ResultGrid *>(&grid))->tableInterface();
}

// Whether the grid shows a row of the result selected: to assistive technology,
// and in the table when the row is on screen.
bool rowSelected(const ResultGrid &grid, int row)
{
    // Assistive technology has to agree first, wherever the row is. The table is asked as well
    // only if the row is on screen.
    if (!accessibleTable(grid)->isRowSelected(row))
        return false;
    const QPoint centre = grid.cellRect(row, 0).center();
    // The table holds no such row when it is scrolled away, so the accessible answer has to
    // suffice.
    if (!grid.viewport()->rect().contains(centre))
        return true;
    // The row is found by height, because its number in the table differs from its number in the
    // result once the grid is scrolled. Passing result row 250 straight to the selection model
    // would ask about the wrong row or none.
    return table(grid).selectionModel()->isRowSelected(table(grid).rowAt(centre.y()), {});
}

QList<int> selectedRows(const ResultGrid &grid)
{
    return accessibleTable(grid)->selectedRows();
}

// Two grids and a navigator on one result, as the organizations window has them.
struct SharedResultWindow {
    // Declared first because the initialisers below pass it as parent to the widgets they create.
    // It owns them, so they go when the window does.
    QWidget window;
    ResultGrid *grid = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s, &window);
    ResultGrid *names = new ResultGrid(u"DBGridEh2"_s, u"Результаты поиска"_s, &window);
    RecordNavigator *navigator = new RecordNavigator(u"DBNavigator1"_s, &window);

    // The query is held by reference and must outlive this object; the tests declare it first for
    // that reason. The first grid alone shows a footer, and both grids and the navigator take
    // their current row from the query.
    explicit SharedResultWindow(Query &query)
    {
        grid->setSource(&query, townColumns());
        grid->setFooterVisible(true);
        names->setSource(&query, townColumns());
        navigator->setSource(&query);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(names);
        layout->addWidget(navigator);
        window.resize(700, 500);
        window.show();
    }
};

// Rows in the large town table the tests make: row i is "АБОНЕНТ i", house i % 50.
constexpr int LargeTownRows = 300'000;

// The text on screen in a column of the row under a viewport height.
QString shownAt(const ResultGrid &grid, int y, int column)
{
    // Asks the table itself, so it reports what is on screen and not what the result holds. Two
    // pixels past the column's left edge lands inside that column. A height without a row gives an
    // invalid index and so an empty string.
    return table(grid).indexAt(QPoint(table(grid).columnViewportPosition(column) + 2, y)).data().toString();
}

// The centre of a data cell in viewport coordinates.
QPoint cellCentre(const ResultGrid &grid, int row, int column)
{
    return grid.cellRect(row, column).center();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test: it fills the table for the slot of the same name, which then runs once per data row. All
// tests share one object of this class, so state kept in a member carries over from one to the
// next.
class ResultGridTest : public QObject {
    Q_OBJECT

private slots:
    void modelPassesTheTester();
    void modelReadsCellsByName();
    void modelFlagsAreReadOnly();
    void titlesShareUpperCells_data();
    void titlesShareUpperCells();
    void headerTextsAreFullTitles();
    void columnsFillTheWidthInProportion();
    void userResizingKeepsTheWidth();
    void footerFollowsTheResult();
    void footerCellsLineUpWithColumns();
    void sourceGoneEmptiesTheGrid();
    void gridFollowsSourceRow();
    void userMoveSetsSourceRow();
    void twoGridsShareOneRow();
    void cellClickOnDataCellOnly();
    void escapeAndEnterReachTheWindow_data();
    void escapeAndEnterReachTheWindow();
    void selectionVisibleWithoutFocus();
    void paintingReadsOnlyVisibleRows();
    void accessibleNames();
    void navigatorEnablingAndMoves();
    void navigatorOnEmptyResult();
    void realQueryOnFixtureTable();
    void footerReadsOverAccessibility();
    void accessibleTableCoversTheWholeResult_data();
    void accessibleTableCoversTheWholeResult();
    void damagedTableUnderOpenResult_data();
    void damagedTableUnderOpenResult();
    void tenMillionRowsKeepAScreenful();
    void navigationCoversTheWholeResult_data();
    void navigationCoversTheWholeResult();
    void resultOpenedAndClosedRepeatedlyHoldsNoMore();

private:
    // A town table of LargeTownRows rows, made once.
    QString largeTown();

    // Null until largeTown() is first called. As a member it keeps the directory alive between
    // tests, and the directory is removed when the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_largeTown;
};

void ResultGridTest::modelPassesTheTester()
{
    QObject owner;
    MemorySource *source = townSource(25, &owner);
    ResultModel model;
    // Attached before the source is set, so that it watches every change that follows: attaching,
    // opening, shrinking from 25 rows to 3, closing and detaching. In this mode a broken model
    // rule fails the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSource(source, townColumns());
    // The source already holds 25 rows, but it is closed.
    QCOMPARE(model.rowCount(), 0);
    source->open();
    QCOMPARE(model.rowCount(), 25);
    source->setRows(townRows(3));
    QCOMPARE(model.rowCount(), 3);
    source->close();
    QCOMPARE(model.rowCount(), 0);
    model.setSource(nullptr, {});
    QCOMPARE(model.columnCount(), 0);
}

void ResultGridTest::modelReadsCellsByName()
{
    MemorySource source({u"FIO"_s, u"kv"_s}, {{u"ПЕТРОВ"_s, std::nullopt}});
    source.open();
    ResultModel model;
    // Grid fields match source columns whatever their case; an unknown field shows empty cells.
    model.setSource(&source, {column(u"Kv"_s, u"Кв."_s), column(u"Fio"_s, u"ФИО"_s), column(u"Nothing"_s, u"?"_s)});
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.index(0, 1).data().toString(), u"ПЕТРОВ"_s);
    // A null in the source becomes a valid variant with empty text. That differs from the invalid
    // variant which the edit role gives at the end of this test.
    const QVariant null = model.index(0, 0).data();
    QVERIFY(null.isValid());
    QCOMPARE(null.toString(), QString());
    QCOMPARE(model.index(0, 2).data().toString(), QString());
    QVERIFY(!model.index(0, 1).data(Qt::EditRole).isValid());
}

void ResultGridTest::modelFlagsAreReadOnly()
{
    QObject owner;
    MemorySource *source = townSource(2, &owner);
    source->open();
    ResultModel model;
    model.setSource(source, townColumns());
    const Qt::ItemFlags flags = model.flags(model.index(1, 2));
    QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
    QVERIFY(flags.testFlag(Qt::ItemIsEnabled));
    QVERIFY(!flags.testFlag(Qt::ItemIsEditable));
    // Setting a value has to be refused as well, since the flags alone do not stop code from
    // calling setData().
    QVERIFY(!model.setData(model.index(1, 2), u"X"_s));
}

void ResultGridTest::titlesShareUpperCells_data()
{
    QTest::addColumn<QStringList>("titles");
    // Per section: first and last section of its joint upper cell, -1 for a single-level title.
    QTest::addColumn<QList<int>>("spans");

    // Sections 2 to 4 share "Адрес:", so each of them reports the pair 2, 4, while the two plain
    // titles report -1, -1.
    QTest::newRow("town") << QStringList{u"Телефон"_s, u"Фамилия, Имя, Отчество"_s, u"Адрес:|Улица"_s, u"Адрес:|Дом"_s,
                                         u"Адрес:|Квартира"_s}
                          << QList<int>{-1, -1, -1, -1, 2, 4, 2, 4, 2, 4};
    // The same upper text on both sides of "Б" must not join up: sections 0 and 1 form one cell,
    // and section 3 gets its own, reported as 3, 3.
    QTest::newRow("a run broken by a single title")
        << QStringList{u"А|1"_s, u"А|2"_s, u"Б"_s, u"А|3"_s} << QList<int>{0, 1, 0, 1, -1, -1, 3, 3};
    // A run of one section still has an upper cell. "А" spans 0 to 0, and "Б" spans 1 to 2.
    QTest::newRow("two neighbouring runs") << QStringList{u"А|1"_s, u"Б|1"_s, u"Б|2"_s} << QList<int>{0, 0, 1, 2, 1, 2};
    QTest::newRow("single level only") << QStringList{u"Код"_s, u"Область"_s} << QList<int>{-1, -1, -1, -1};
}

void ResultGridTest::titlesShareUpperCells()
{
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, spans);
    QList<GridColumn> columns;
    // One field name serves all columns, because no source is attached and the titles alone matter
    // here.
    for (const QString &title : titles)
        columns.append(column(u"F"_s, title));
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(nullptr, columns);
    auto *header = qobject_cast<TwoLevelHeader *>(table(grid).horizontalHeader());
    QVERIFY(header);
    QList<int> actual;
    for (int i = 0; i < titles.size(); ++i) {
        const auto [first, last] = header->upperSpan(i);
        // Flattened to two numbers per section, in the same order as the expected list.
        actual << first << last;
    }
    QCOMPARE(actual, spans);

    // Two lines high with two-level titles, one line without.
    const bool twoLevels =
        std::any_of(titles.cbegin(), titles.cend(), [](const QString &t) { return t.contains(u'|'); });
    const int line = header->fontMetrics().height();
    // Compares two yes/no answers, so it fails both when a two-level header is too low and when a
    // single-level one takes up two lines.
    QCOMPARE(header->sizeHint().height() >= 2 * line, twoLevels);
    QVERIFY(header->sizeHint().height() >= line);
}

void ResultGridTest::headerTextsAreFullTitles()
{
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(nullptr, townColumns());
    const QAbstractItemModel *model = grid.resultModel();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), u"Телефон"_s);
    // The bar of "Адрес:|Улица" turns into a space in the full title.
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), u"Адрес: Улица"_s);
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), u"Адрес: Квартира"_s);
    // The row indicator carries no numbers.
    QVERIFY(model->headerData(0, Qt::Vertical).toString().isEmpty());
}

void ResultGridTest::columnsFillTheWidthInProportion()
{
    QObject owner;
    MemorySource *source = townSource(500, &owner);
    source->open();
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(source, townColumns());
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    // The phone column has no design width: its ten characters give its share.
    const int telWeight = grid.designWidth(townColumns().at(0));
    // At least, not exactly, ten average characters: the design width may include some padding.
    QVERIFY(telWeight >= 10 * grid.fontMetrics().averageCharWidth());
    // In the order of townColumns(). These are weights and not pixels to be met; only their ratios
    // matter.
    const QList<double> weights = {double(telWeight), 275, 249, 62, 58};
    // Goes wider first and then narrower than the start, so columns have to grow as well as
    // shrink, and the narrow case may leave too little room for the titles.
    for (const int width : {700, 1100, 420}) {
        grid.resize(width, 300);
        // Taken from the viewport, which leaves out the row indicator and any room a vertical
        // scroll bar takes.
        const int available = grid.viewport()->width();
        // Waits, because the columns may be laid out again only after the resize has gone through
        // the event loop.
        QTRY_COMPARE(table(grid).horizontalHeader()->length(), available);
        const QList<int> sizes = sectionSizes(table(grid).horizontalHeader());
        // Where the titles fit at all, every lower title shows whole and the columns
        // clearly wider than their title keep the design proportions among themselves;
        // otherwise the plain proportions hold.
        const QFontMetrics metrics(table(grid).horizontalHeader()->font());
        // The style's header margin on both sides, plus four pixels of slack.
        const int margins =
            2 * grid.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, table(grid).horizontalHeader()) + 4;
        QList<int> titleWidths;
        // The width all lower titles need together. Whether it fits into the available width
        // decides which of the two rules is checked below.
        double need = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString lower =
                grid.resultModel()->headerData(i, Qt::Horizontal, ResultModel::LowerTitleRole).toString();
            titleWidths.append(metrics.horizontalAdvance(lower));
            need += titleWidths.last() + margins;
        }
        // The columns held to the design proportions. When the titles fit, a column about as wide
        // as its title may have been kept at that minimum, so it is left out of the comparison.
        QList<int> proportional;
        for (int i = 0; i < sizes.size(); ++i) {
            if (need < available) {
                QVERIFY2(sizes.at(i) >= titleWidths.at(i),
                         qPrintable(u"column %1: %2 of %3"_s.arg(i).arg(sizes.at(i)).arg(available)));
                if (sizes.at(i) > titleWidths.at(i) + margins + 1)
                    proportional.append(i);
            } else {
                proportional.append(i);
            }
        }
        // Shares are worked out among the chosen columns alone. If just those of weight 275 and
        // 249 were left with 600 pixels between them, the expected widths would be 275 / 524 * 600
        // = 314.9 and 285.1. The tolerance of 1.5 allows for whole pixels.
        double proportionalWeight = 0;
        int proportionalWidth = 0;
        for (const int i : proportional) {
            proportionalWeight += weights.at(i);
            proportionalWidth += sizes.at(i);
        }
        for (const int i : proportional)
            QVERIFY2(std::abs(sizes.at(i) - weights.at(i) / proportionalWeight * proportionalWidth) <= 1.5,
                     qPrintable(u"column %1: %2 of %3"_s.arg(i).arg(sizes.at(i)).arg(available)));
        // Columns that fill the width exactly leave nothing to scroll sideways.
        QCOMPARE(table(grid).horizontalScrollBar()->maximum(), 0);
        QCOMPARE(table(grid).horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    // Rows keep one fixed height from the font.
    QCOMPARE(table(grid).verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // Compares a row on screen with the last one, far below it: cellRect() has to answer for both.
    QCOMPARE(grid.cellRect(0, 0).height(), grid.cellRect(499, 0).height());
    QVERIFY(grid.rowHeight() >= grid.fontMetrics().height());
}

void ResultGridTest::userResizingKeepsTheWidth()
{
    ResultGrid grid(u"Grid"_s, {});
    // None of these columns has a design width, so the character counts 50, 70, 25 and 40 set
    // their first shares.
    grid.setSource(nullptr, {column(u"FIO"_s, u"Ф.И.О."_s, 0, 50), column(u"ADR"_s, u"Адрес"_s, 0, 70),
                             column(u"TEL"_s, u"Телефон"_s, 0, 25), column(u"MAIL"_s, u"e-mail"_s, 0, 40)});
    grid.setUserResizableColumns(true);
    grid.resize(800, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QHeaderView *header = table(grid).horizontalHeader();
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    const int available = grid.viewport()->width();
    QCOMPARE(header->length(), available);
    const QList<int> before = sectionSizes(header);

    // Widening one column narrows its right neighbour by as much.
    header->resizeSection(1, before.at(1) + 40);
    // The three comparisons together show that the 40 pixels came from the right neighbour alone:
    // the column on the left and the total stay as they were.
    QCOMPARE(header->sectionSize(1), before.at(1) + 40);
    QCOMPARE(header->sectionSize(2), before.at(2) - 40);
    QCOMPARE(header->sectionSize(0), before.at(0));
    QCOMPARE(header->length(), available);

    // The user's proportions survive a resize of the grid.
    const QList<int> chosen = sectionSizes(header);
    grid.resize(1600, 300);
    QTRY_COMPARE(header->length(), grid.viewport()->width());
    // The ratio of the viewport widths, not of the grid widths 800 and 1600, because the parts
    // beside the columns do not grow with the grid. Two pixels of tolerance cover rounding on top
    // of the user's change.
    const double scale = double(grid.viewport()->width()) / available;
    for (int i = 0; i < chosen.size(); ++i)
        QVERIFY(std::abs(header->sectionSize(i) - chosen.at(i) * scale) <= 2.0);
}

void ResultGridTest::footerFollowsTheResult()
{
    QObject owner;
    MemorySource *source = townSource(3, &owner);
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(source, townColumns());
    grid.setFooterVisible(true);
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(grid.isFooterVisible());
    QCOMPARE(grid.footerText(), u"Найдено записей:"_s);
    // A closed result has an empty count. That is not the same as "0", which stands for an open
    // result without rows and is checked below.
    QCOMPARE(grid.footerCount(), QString());

    source->open();
    QCOMPARE(grid.footerCount(), u"3"_s);
    source->setRows(townRows(1234));
    QCOMPARE(grid.footerCount(), u"1234"_s);
    source->setRows({});
    QCOMPARE(grid.footerCount(), u"0"_s);
    source->close();
    QCOMPARE(grid.footerCount(), QString());

    auto *footer = grid.findChild<GridFooter *>();
    QVERIFY(footer);
    auto *count = footer->findChild<QLabel *>(u"FooterCount"_s);
    QVERIFY(count);
    // The grid stayed attached while the source was closed, so opening it again is enough to bring
    // the footer back.
    source->open();
    source->setRows(townRows(3));
    QCOMPARE(count->text(), u"3"_s);
    QCOMPARE(count->font().bold(), true);
    QCOMPARE(count->palette().color(QPalette::WindowText), QColor(Qt::red));

    grid.setFooterVisible(false);
    QVERIFY(!grid.isFooterVisible());
    // isHidden() tells whether the footer itself was hidden, whatever the state of the windows
    // above it.
    QVERIFY(footer->isHidden());
}

void ResultGridTest::footerCellsLineUpWithColumns()
{
    QObject owner;
    MemorySource *source = townSource(200, &owner);
    source->open();
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(source, townColumns());
    grid.setFooterVisible(true);
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    auto *footer = grid.findChild<GridFooter *>();
    QVERIFY(footer && footer->isVisible());

    // The footer sits right under the rows, across the indicator and the columns.
    const QRect rows = grid.viewport()->geometry();
    // QRect::bottom() is the last pixel line inside the rectangle, so the footer starts one below
    // it. The check waits because layout may still be pending.
    QTRY_COMPARE(footer->geometry().top(), rows.bottom() + 1);
    QCOMPARE(footer->geometry().right(), rows.right());
    QVERIFY(footer->height() >= footer->fontMetrics().height());

    // Both helpers map into the grid's coordinates. A label and a table column have different
    // parents, so their own positions could not be compared.
    const auto cellLeft = [&](const QString &name) {
        return footer->findChild<QLabel *>(name)->mapTo(&grid, QPoint(0, 0)).x();
    };
    const auto columnLeft = [&](int column) {
        return grid.viewport()->mapTo(&grid, QPoint(table(grid).columnViewportPosition(column), 0)).x();
    };
    // townColumns() puts the text under column 1 and the count under column 2.
    QCOMPARE(cellLeft(u"FooterText"_s), columnLeft(1));
    QCOMPARE(cellLeft(u"FooterCount"_s), columnLeft(2));

    // The last row can still be scrolled fully into view above the footer.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    // The last of 200 rows. Its lower edge has to stay within the viewport, otherwise the footer
    // would cover part of it.
    const QRect last = grid.cellRect(199, 0);
    QVERIFY(last.isValid());
    QVERIFY2(last.bottom() <= grid.viewport()->height(), qPrintable(QString::number(last.bottom())));
}

void ResultGridTest::sourceGoneEmptiesTheGrid()
{
    // No parent, so that the test can delete the source while the grid is still attached to it.
    auto *source = townSource(12, nullptr);
    source->open();
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(source, townColumns());
    grid.setFooterVisible(true);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.footerCount(), u"12"_s);
    delete source;
    // The pointer and the model are checked at once, before any event is handled. The footer text
    // may follow a little later and is waited for.
    QVERIFY(!grid.source());
    QCOMPARE(grid.resultModel()->rowCount(), 0);
    QTRY_COMPARE(grid.footerCount(), QString());
    // Paints the grid once more: a pointer still held to the deleted source would be used here.
    grid.grab();
}

void ResultGridTest::gridFollowsSourceRow()
{
    QObject owner;
    MemorySource *source = townSource(300, &owner);
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(source, townColumns());
    grid.resize(600, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    // The source opens after it was attached and shown, and the grid takes row 0 as its current
    // row without being told.
    source->open();
    QCOMPARE(grid.currentRow(), 0);
    QVERIFY(rowSelected(grid, 0));

    // The move is made on the source, not on the grid, so this covers the way from source to grid.
    // Row 250 lies far below what 200 pixels can show.
    source->setCurrentRow(250);
    QCOMPARE(grid.currentRow(), 250);
    QVERIFY(rowSelected(grid, 250));
    QCOMPARE(selectedRows(grid).size(), 1);
    // Scrolled into view.
    QVERIFY(grid.viewport()->rect().contains(cellCentre(grid, 250, 0)));

    source->close();
    // Negative stands for no current row.
    QVERIFY(grid.currentRow() < 0);
    QVERIFY(selectedRows(grid).isEmpty());
}

void ResultGridTest::userMoveSetsSourceRow()
{
    QObject owner;
    MemorySource *source = townSource(50, &owner);
    source->open();
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(source, townColumns());
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Created after open(), so that what the source sends on opening is not counted among the
    // moves.
    QSignalSpy moves(source, &RowSource::currentRowChanged);

    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(source->currentRow(), 1);
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(source->currentRow(), 49);
    // After Ctrl+End the grid is scrolled, so the target is taken from the screen: the row under
    // the one found ten pixels from the top.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, grid.rowAt(10) + 1, 1));
    QCOMPARE(source->currentRow(), grid.rowAt(10) + 1);
    // One signal per move: the grid does not echo the source's answer back.
    QCOMPARE(moves.size(), 3);

    // Ctrl+click on the current row keeps it selected.
    const int row = source->currentRow();
    // In a plain single-selection view, Ctrl+click on the selected row would deselect it. The grid
    // must keep the current row selected.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(grid, row, 1));
    QVERIFY(rowSelected(grid, row));
}

void ResultGridTest::twoGridsShareOneRow()
{
    QObject owner;
    MemorySource *source = townSource(40, &owner);
    source->open();
    QWidget window;
    auto *names = new ResultGrid(u"DBGridEh2"_s, {}, &window);
    auto *departments = new ResultGrid(u"DBGridEh1"_s, {}, &window);
    // The two grids show different fields of one source, so the current row is all they have in
    // common.
    names->setSource(source, {column(u"Fio"_s, u"Название"_s)});
    departments->setSource(source, {column(u"Tel"_s, u"Телефон"_s), column(u"Ul"_s, u"Улица"_s)});
    // Placed by hand: rows of pixels 0 to 199 and 210 to 409 fit into the window's 420 without
    // overlapping, so a click reaches the grid it is meant for.
    names->setGeometry(0, 0, 300, 200);
    departments->setGeometry(0, 210, 300, 200);
    window.resize(300, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    names->setFocus();
    QTest::keyClick(names, Qt::Key_Down);
    QTest::keyClick(names, Qt::Key_Down);
    QCOMPARE(source->currentRow(), 2);
    // The second grid had no input of its own. It learns of the move from the source.
    QCOMPARE(departments->currentRow(), 2);

    QTest::mouseClick(departments->viewport(), Qt::LeftButton, {}, cellCentre(*departments, 5, 0));
    QCOMPARE(source->currentRow(), 5);
    QCOMPARE(names->currentRow(), 5);
    QVERIFY(rowSelected(*names, 5));

    // A move that neither grid started has to reach both of them.
    source->last();
    QCOMPARE(names->currentRow(), 39);
    QCOMPARE(departments->currentRow(), 39);
}

void ResultGridTest::cellClickOnDataCellOnly()
{
    QObject owner;
    MemorySource *source = townSource(3, &owner);
    source->open();
    ResultGrid grid(u"DBGridEh2"_s, {});
    grid.setSource(source, townColumns());
    grid.resize(600, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    QList<int> rowAtClick;
    // Notes the source's row at the moment the signal arrives. The value 2 expected below shows
    // that the row moves before the click is reported, so a handler can read the clicked record
    // from the source.
    connect(&grid, &ResultGrid::cellClicked, this, [&](int, int) { rowAtClick.append(source->currentRow()); });
    QSignalSpy clicks(&grid, &ResultGrid::cellClicked);

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, 3));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 2);
    QCOMPARE(clicks.at(0).at(1).toInt(), 3);
    QCOMPARE(rowAtClick, QList<int>{2});

    // Below the last row: no click, and the row stays.
    const QPoint below(cellCentre(grid, 0, 1).x(), grid.cellRect(2, 0).top() + 3 * grid.rowHeight());
    QVERIFY(!table(grid).indexAt(below).isValid());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(source->currentRow(), 2);
    QVERIFY(rowSelected(grid, 2));

    // A closed result has no cells to click.
    source->close();
    // This point lay within the first row while the result was open.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(40, 5));
    QCOMPARE(clicks.size(), 1);
}

void ResultGridTest::escapeAndEnterReachTheWindow_data()
{
    QTest::addColumn<int>("key");
    // Whether the grid uses the key itself. Where this is false, the key press has to travel on to
    // the parent window.
    QTest::addColumn<bool>("consumed");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false;
    QTest::newRow("Down") << int(Qt::Key_Down) << true;
}

void ResultGridTest::escapeAndEnterReachTheWindow()
{
    QFETCH(int, key);
    QFETCH(bool, consumed);
    QObject owner;
    MemorySource *source = townSource(5, &owner);
    source->open();
    QWidget window;
    auto *grid = new ResultGrid(u"Grid"_s, {}, &window);
    grid->setSource(source, townColumns());
    window.resize(500, 300);
    grid->resize(500, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    grid->setFocus();

    // What the grid leaves unhandled goes on to its window.
    struct Catcher : QObject {
        QList<int> keys;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Qt offers a key press that a widget ignores to its parent, where this filter sees
            // it. Returning false lets the window handle it as usual.
            if (event->type() == QEvent::KeyPress)
                keys.append(static_cast<QKeyEvent *>(event)->key());
            return false;
        }
    } catcher;
    window.installEventFilter(&catcher);
    QTest::keyClick(grid, Qt::Key(key));
    // Works in both directions: Esc and both Enter keys must arrive, Down must not.
    QCOMPARE(catcher.keys.contains(key), !consumed);
}

void ResultGridTest::selectionVisibleWithoutFocus()
{
    ResultGrid grid(u"Grid"_s, {});
    const QPalette look = grid.palette();
    // The inactive colours must equal the active ones, so that the selected row looks the same
    // when the focus is elsewhere.
    QCOMPARE(look.color(QPalette::Inactive, QPalette::Highlight), look.color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(look.color(QPalette::Inactive, QPalette::HighlightedText),
             look.color(QPalette::Active, QPalette::HighlightedText));

    // A palette set later (a theme change) is brought back into line.
    QPalette other = look;
    // The two groups are made to differ on purpose. The grid has to copy the active dark green
    // over the inactive light grey.
    other.setColor(QPalette::Active, QPalette::Highlight, Qt::darkGreen);
    other.setColor(QPalette::Inactive, QPalette::Highlight, Qt::lightGray);
    grid.setPalette(other);
    QCOMPARE(grid.palette().color(QPalette::Inactive, QPalette::Highlight), QColor(Qt::darkGreen));
    QCOMPARE(table(grid).selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table(grid).selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table(grid).editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(table(grid).showGrid());
}

void ResultGridTest::paintingReadsOnlyVisibleRows()
{
    QObject owner;
    MemorySource *source = townSource(100000, &owner);
    ResultGrid grid(u"Grid"_s, {});
    grid.setSource(source, townColumns());
    grid.setFooterVisible(true);
    grid.resize(700, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Opened after the window is up, and the reads this causes are then thrown away, so that the
    // set holds just what the grab below reads.
    source->open();
    source->rowsRead.clear();
    grid.grab();
    // The division drops a row cut off at the bottom, so one is added for it and one to spare. A
    // viewport of 380 pixels with rows of 20 allows 21 reads out of 100,000.
    const int visible = grid.viewport()->height() / grid.rowHeight() + 2;
    QVERIFY(!source->rowsRead.isEmpty());
    QVERIFY2(source->rowsRead.size() <= visible, qPrintable(QString::number(source->rowsRead.size())));
    // The count is complete although hardly a screenful of rows was read.
    QCOMPARE(grid.footerCount(), u"100000"_s);

    source->rowsRead.clear();
    // The scroll bar counts rows, not pixels: 50000 brings row 50000 to the top, and the next grab
    // has to read it.
    grid.verticalScrollBar()->setValue(50000);
    grid.grab();
    QVERIFY(source->rowsRead.size() <= visible);
    QVERIFY(source->rowsRead.contains(50000));
}

void ResultGridTest::accessibleNames()
{
    QObject owner;
    MemorySource *source = townSource(7, &owner);
    source->open();
    ResultGrid grid(u"DBGridEh1"_s, u"Результаты поиска"_s);
    grid.setSource(source, townColumns());
    grid.setFooterVisible(true);
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    QCOMPARE(grid.toolTip(), u"Результаты поиска"_s);
    QCOMPARE(accessibleName(&grid), u"Результаты поиска"_s);

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&grid);
    QVERIFY(iface && iface->tableInterface());
    // This local name hides the table() helper for the rest of the function.
    QAccessibleTableInterface *table = iface->tableInterface();
    QCOMPARE(table->columnCount(), 5);
    QCOMPARE(table->rowCount(), 7);
    QCOMPARE(table->columnDescription(2), u"Адрес: Улица"_s);
    QCOMPARE(table->columnDescription(1), u"Фамилия, Имя, Отчество"_s);
    // Row 3 and grid column 1, the name, which the source keeps in its own column 0.
    QAccessibleInterface *cell = table->cellAt(3, 1);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), u"ИВАНОВ 3"_s);

    auto *footer = grid.findChild<GridFooter *>();
    QCOMPARE(accessibleName(footer->findChild<QLabel *>(u"FooterText"_s)), u"Найдено записей:"_s);
    QCOMPARE(accessibleName(footer->findChild<QLabel *>(u"FooterCount"_s)), u"7"_s);
    source->close();
    QCOMPARE(accessibleName(footer->findChild<QLabel *>(u"FooterCount"_s)), QString());
}

void ResultGridTest::navigatorEnablingAndMoves()
{
    RecordNavigator navigator(u"DBNavigator1"_s);
    // These names are the keys for button() and are listed in the order of the hints below, so the
    // two lists must stay in step.
    const QStringList names = {u"First"_s, u"Prior"_s, u"Next"_s, u"Last"_s};
    const QStringList hints = {u"Первая запись"_s, u"Предыдущая запись"_s, u"Следующая запись"_s,
                               u"Последняя запись"_s};
    for (int i = 0; i < names.size(); ++i) {
        QToolButton *button = navigator.button(names.at(i));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), hints.at(i));
        QCOMPARE(accessibleName(button), hints.at(i));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(button->autoRaise());
        QVERIFY(!button->icon().isNull());
        QVERIFY(!button->isEnabled()); // no source
    }
    QCOMPARE(navigator.objectName(), u"DBNavigator1"_s);

    const auto enabled = [&] {
        QList<bool> states;
        for (const QString &name : names)
            states.append(navigator.button(name)->isEnabled());
        return states;
    };
    // Held in an optional so that the test can destroy the source at a chosen moment. The rows
    // have five values and the source names one column; the others go unread.
    std::optional<MemorySource> source(std::in_place, QStringList{u"Fio"_s}, townRows(10));
    navigator.setSource(&*source);
    QCOMPARE(enabled(), QList<bool>(4, false));
    source->open();
    QCOMPARE(enabled(), QList<bool>(4, true));

    QTest::mouseClick(navigator.button(u"Next"_s), Qt::LeftButton);
    QCOMPARE(source->currentRow(), 1);
    QTest::mouseClick(navigator.button(u"Last"_s), Qt::LeftButton);
    QCOMPARE(source->currentRow(), 9);
    // Already on row 9 of 0 to 9. The button stays enabled at the end, and a further press leaves
    // the row as it is. The same holds for Prior on row 0 below.
    QTest::mouseClick(navigator.button(u"Next"_s), Qt::LeftButton);
    QCOMPARE(source->currentRow(), 9);
    QTest::mouseClick(navigator.button(u"Prior"_s), Qt::LeftButton);
    QCOMPARE(source->currentRow(), 8);
    QTest::mouseClick(navigator.button(u"First"_s), Qt::LeftButton);
    QCOMPARE(source->currentRow(), 0);
    QTest::mouseClick(navigator.button(u"Prior"_s), Qt::LeftButton);
    QCOMPARE(source->currentRow(), 0);

    source->close();
    QCOMPARE(enabled(), QList<bool>(4, false));
    source->open();
    // Destroyed while open and without a close(): the navigator must notice the loss and turn its
    // buttons off.
    source.reset();
    QCOMPARE(enabled(), QList<bool>(4, false));
}

void ResultGridTest::navigatorOnEmptyResult()
{
    MemorySource source({u"Fio"_s}, {});
    RecordNavigator navigator(u"DBNavigator1"_s);
    navigator.setSource(&source);
    source.open();
    // An open result, even an empty one, enables the buttons; moves stay on no row.
    QVERIFY(navigator.button(u"Last"_s)->isEnabled());
    navigator.button(u"Last"_s)->click();
    navigator.button(u"Next"_s)->click();
    // No row exists to move to, so the current row keeps the value -1.
    QCOMPARE(source.currentRow(), -1);
}

void ResultGridTest::realQueryOnFixtureTable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The inner block closes the database before the query opens the same file.
        SqliteDatabase db(QDir(dir.path()).filePath(u"gphones.db"_s), SqliteDatabase::Mode::Create);
        db.exec(u"CREATE TABLE gphones (Fio TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT)"_s);
        db.exec(u"INSERT INTO gphones VALUES ('ИВАНОВ ИВАН', 'ЛЕНИНА', '1', '2', '5-11-11'),"
                u" ('ИВАНОВА АННА', 'МИРА', '3', NULL, '5-22-22'),"
                u" ('ПЕТРОВ ПЁТР', 'ЛЕНИНА', '5', '7', '5-33-33')"_s);
    }
    Query query(templates::TownSearch);
    query.setDirectory(dir.path());
    ResultGrid grid(u"DBGridEh1"_s, u"Результаты поиска"_s);
    grid.setSource(&query, townColumns());
    grid.setFooterVisible(true);
    RecordNavigator navigator(u"DBNavigator1"_s);
    navigator.setSource(&query);
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Watches the result model through the searches, the second result replacing the first, and
    // the close.
    QAbstractItemModelTester tester(grid.resultModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Edit1 is matched against the name: two of the three rows contain "ИВАНОВ".
    QCOMPARE(runSearch(query, searches::Town, {{u"Edit1"_s, u"ИВАНОВ"_s}}), SearchOutcome::Found);
    QCOMPARE(grid.resultModel()->rowCount(), 2);
    QCOMPARE(grid.footerCount(), u"2"_s);
    QCOMPARE(grid.currentRow(), 0);
    QCOMPARE(grid.resultModel()->index(1, 0).data().toString(), u"5-22-22"_s);
    QCOMPARE(grid.resultModel()->index(1, 1).data().toString(), u"ИВАНОВА АННА"_s);
    QCOMPARE(grid.resultModel()->index(1, 4).data().toString(), QString()); // Null flat
    QVERIFY(navigator.button(u"Next"_s)->isEnabled());

    navigator.button(u"Next"_s)->click();
    QCOMPARE(grid.currentRow(), 1);
    // The query reads its current row, which the navigator has just moved. "FIO" finds the column
    // "Fio", so case does not matter here either.
    QCOMPARE(query.value(u"FIO"_s), std::optional<QString>(u"ИВАНОВА АННА"_s));

    // Searches again while the last result is still open and on row 1. The new result must start
    // at row 0, and here its row count is 2 again, so the count alone would not reveal a stale
    // grid.
    QCOMPARE(runSearch(query, searches::Town, {{u"Edit3"_s, u"ЛЕНИНА"_s}}), SearchOutcome::Found);
    QCOMPARE(grid.footerCount(), u"2"_s);
    QCOMPARE(grid.resultModel()->index(1, 1).data().toString(), u"ПЕТРОВ ПЁТР"_s);
    QCOMPARE(grid.currentRow(), 0);

    query.close();
    QCOMPARE(grid.resultModel()->rowCount(), 0);
    QCOMPARE(grid.footerCount(), QString());
    QVERIFY(!navigator.button(u"First"_s)->isEnabled());
}

// Screen readers meet the table's cells and never the footer painted under them:
// the table's description carries the footer.
void ResultGridTest::footerReadsOverAccessibility()
{
    MemorySource source(
        {u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s},
        {{u"ИВАНОВ"_s, u"ЛЕНИНА"_s, u"1"_s, {}, u"5-11-11"_s}, {u"ПЕТРОВ"_s, u"МИРА"_s, u"2"_s, {}, u"5-22-22"_s}});
    ResultGrid grid(u"DBGridEh1"_s, u"Результаты поиска"_s);
    grid.setSource(&source, townColumns());
    grid.setFooterVisible(true);
    // Asks for the interface on each call, so the text is the one valid at that moment.
    const auto description = [&grid] {
        return QAccessible::queryAccessibleInterface(&grid)->text(QAccessible::Description);
    };
    // Without an open result there is no count to give, so the footer's words are left out too.
    QCOMPARE(description(), u"Результаты поиска"_s);

    source.open();
    QCOMPARE(description(), u"Результаты поиска. Найдено записей: 2"_s);
    source.close();
    QCOMPARE(description(), u"Результаты поиска"_s);
}

void ResultGridTest::accessibleTableCoversTheWholeResult_data()
{
    // "rows" is the size of the result, which has to exceed a screenful at 400 pixels high;
    // "current" is the row chosen in it, counted from 0.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::newRow("a few screens, a row on the first") << 160 << 12;
    QTest::newRow("a few screens, the last row") << 160 << 159;
    QTest::newRow("ten thousand, far down") << 10'000 << 7345;
    QTest::newRow("ten thousand, the first row") << 10'000 << 0;
}

// A screen reader hears the whole result: "row 7346 of 10000", not a row of the
// screenful the table underneath holds. Any row's cells read from the source.
void ResultGridTest::accessibleTableCoversTheWholeResult()
{
    QFETCH(int, rows);
    QFETCH(int, current);
    // Stops the build if the grid ever becomes an item view itself. Qt supplies its own accessible
    // table for those, built on the view's model.
    static_assert(!std::is_base_of_v<QAbstractItemView, ResultGrid>, "the grid's view is its own");
    QObject owner;
    auto *source = new NumberedSource(rows, &owner);
    source->open();
    ResultGrid grid(u"DBGridEh1"_s, u"Результаты поиска"_s);
    grid.setSource(source, {column(u"Fio"_s, u"Абонент"_s), column(u"Tel"_s, u"Телефон"_s)});
    grid.resize(600, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The checks below mean something only if the table underneath holds fewer rows than the
    // result.
    QVERIFY(table(grid).model()->rowCount() < rows);

    grid.setCurrentRow(current);
    QCOMPARE(source->currentRow(), current);
    grid.setFocus();
    // The focused state checked further down needs real keyboard focus, which the window system
    // may grant a little later.
    QTRY_VERIFY(grid.hasFocus());

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&grid);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Table);
    QCOMPARE(iface->text(QAccessible::Name), u"Результаты поиска"_s);
    QAccessibleTableInterface *accessible = iface->tableInterface();
    QVERIFY(accessible);
    QCOMPARE(accessible->rowCount(), rows);
    QCOMPARE(accessible->columnCount(), 2);
    QCOMPARE(accessible->columnDescription(0), u"Абонент"_s);
    QCOMPARE(accessible->columnDescription(1), u"Телефон"_s);
    QCOMPARE(accessible->selectedRows(), QList<int>{current});
    QCOMPARE(accessible->selectedRowCount(), 1);
    QVERIFY(accessible->isRowSelected(current));
    // A neighbouring row must not be selected: the one before, or row 1 when the current row is 0.
    QVERIFY(!accessible->isRowSelected(current == 0 ? 1 : current - 1));

    const QList<QAccessibleInterface *> selected = accessible->selectedCells();
    // One cell for each of the two columns in the single selected row.
    QCOMPARE(selected.size(), 2);
    for (QAccessibleInterface *cell : selected)
        QCOMPARE(cell->tableCellInterface()->rowIndex(), current);
    QAccessibleInterface *focused = iface->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->tableCellInterface()->rowIndex(), current);
    QVERIFY(focused->state().focused);
    QCOMPARE(focused->text(QAccessible::Name), NumberedSource::subscriber(current));
    QCOMPARE(focused->parent(), iface);
    QCOMPARE(iface->indexOfChild(focused) >= 0, true);
    // The same interface object has to come back, not merely an equal one, so looking up a child's
    // index and taking the child at that index must undo each other.
    QCOMPARE(iface->child(iface->indexOfChild(focused)), focused);

    // Any row reads, on screen or far from it, from the source.
    for (const int row : {0, rows / 2, rows - 1}) {
        for (int c = 0; c < 2; ++c) {
            QAccessibleInterface *cell = accessible->cellAt(row, c);
            QVERIFY(cell);
            QCOMPARE(cell->role(), QAccessible::Cell);
            QCOMPARE(cell->text(QAccessible::Name), source->valueAt(row, c).value_or(QString()));
            QCOMPARE(cell->tableCellInterface()->rowIndex(), row);
            QCOMPARE(cell->tableCellInterface()->columnIndex(), c);
            QCOMPARE(cell->tableCellInterface()->isSelected(), row == current);
            QCOMPARE(cell->tableCellInterface()->table(), iface);
        }
    }
    // Rows count from 0, so this asks for one past the last and must get null.
    QVERIFY(!accessible->cellAt(rows, 0));
    // The children stay a screenful: the titles and the rows on screen.
    QVERIFY(iface->childCount() <= (grid.pageRows() + 2) * 2);
    // The titles come first among the children: child 0 is the first column's title and child 1
    // the second's.
    QCOMPARE(iface->child(0)->role(), QAccessible::ColumnHeader);
    QCOMPARE(iface->child(1)->text(QAccessible::Name), u"Телефон"_s);
    // The table underneath speaks for no rows of its own.
    QAccessibleInterface *underneath = QAccessible::queryAccessibleInterface(const_cast<QTableView *>(&table(grid)));
    QVERIFY(!underneath || !underneath->tableInterface());

    // Choosing a row through assistive technology moves the grid and the source.
    QVERIFY(accessible->selectRow(rows - 1));
    QCOMPARE(grid.currentRow(), rows - 1);
    QCOMPARE(source->currentRow(), rows - 1);
    QCOMPARE(accessible->selectedRows(), QList<int>{rows - 1});

    source->close();
    QCOMPARE(accessible->rowCount(), 0);
    QVERIFY(accessible->selectedRows().isEmpty());
}

void ResultGridTest::damagedTableUnderOpenResult_data()
{
    // Chooses how the unread rows are reached: by moving the current row to the end, or by
    // scrolling, which leaves it alone.
    QTest::addColumn<bool>("throughNavigator");
    QTest::newRow("grid scrolled") << false;
    QTest::newRow("navigator to the last row") << true;
}

// A table overwritten while its result is open fails the reads of rows not yet
// shown. The grids paint empty cells, the result closes, one error is reported,
// and the program runs on.
void ResultGridTest::damagedTableUnderOpenResult()
{
    QFETCH(bool, throughNavigator);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(u"gphones.db"_s);
    {
        // The block closes the database before the query opens it. The script below makes 1500
        // rows with a street of 6000 characters each, as hex() writes two per byte. The first 300
        // match the search, and the 1200 after them come to about 7 million characters.
        SqliteDatabase db(path, SqliteDatabase::Mode::Create);
        db.exec(u"CREATE TABLE gphones (Fio TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT)"_s);
        // Streets longer than a page, and more rows after the ones found than the
        // engine's page cache holds: by the time the search is over, the pages of
        // the rows found but not yet shown are no longer cached.
        db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)"
                u" INSERT INTO gphones SELECT CASE WHEN i <= 300 THEN 'ИВАНОВ ' ELSE 'ПЕТРОВ ' END || i,"
                u" hex(zeroblob(3000)), i, NULL, '5-11-11' FROM n"_s);
    }
    // Records the prompts, so that the test can count the errors reported and look at the icon of
    // the first.
    RecordingPrompts prompts;
    test::recordPrompts(prompts);
    // Declared after the recorder and therefore run before it is destroyed, whichever way the test
    // ends, so the prompts do not outlive it.
    const auto restore = qScopeGuard([] { setPrompts(nullptr); });

    Query query(templates::TownSearch);
    query.setDirectory(dir.path());
    SharedResultWindow shown(query);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    ResultGrid *grid = shown.grid, *names = shown.names;
    RecordNavigator *navigator = shown.navigator;
    QCOMPARE(runSearch(query, searches::Town, {{u"Edit1"_s, u"ИВАНОВ"_s}}), SearchOutcome::Found);
    QCOMPARE(grid->footerCount(), u"300"_s);
    // Lets both grids paint their first rows while the file is still whole.
    QCoreApplication::processEvents();

    {
        // The block closes the file, which flushes the buffered bytes to disk before the grid
        // reads again.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        // The length stays the same and every byte changes, so later reads meet damaged content
        // and not a short file.
        QCOMPARE(file.write(QByteArray(size, '\xA5')), size);
    }
    if (throughNavigator)
        navigator->button(u"Last"_s)->click();
    else
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());

    // The count must be exactly one, although two grids and a navigator hang on the same query.
    // The wait allows for a report that arrives through the event loop.
    QTRY_COMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked().constFirst().icon, QMessageBox::Critical);
    QVERIFY(!query.isActive());
    QCOMPARE(grid->resultModel()->rowCount(), 0);
    // The second grid was not touched. It empties because the shared query has closed.
    QCOMPARE(names->resultModel()->rowCount(), 0);
    QCOMPARE(grid->footerCount(), QString());
    QVERIFY(!navigator->button(u"Last"_s)->isEnabled());
    // Nothing more is read or reported, and a repaint finds nothing to read.
    grid->viewport()->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(prompts.asked().size(), 1);
}

// Returns the directory and not the file, as that is what Query::setDirectory() takes. The first
// caller pays for building the table, and later ones get the same path.
QString ResultGridTest::largeTown()
{
    if (!m_largeTown) {
        m_largeTown = std::make_unique<QTemporaryDir>();
        SqliteDatabase db(QDir(m_largeTown->path()).filePath(u"gphones.db"_s), SqliteDatabase::Mode::Create);
        db.exec(u"CREATE TABLE gphones (Fio TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT)"_s);
        // Counting starts at 0 and goes on while i is below 299,999, which gives rows 0 to 299,999
        // and so 300,000 in all. They are inserted in that order, so row i of the full result is
        // "АБОНЕНТ i".
        db.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                u" INSERT INTO gphones SELECT 'АБОНЕНТ ' || i, 'ЛЕНИНА', i % 50, NULL, '5-' || i FROM n"_s.arg(
                    LargeTownRows - 1));
    }
    return m_largeTown->path();
}

// The table holds a screenful of rows, whatever the size of the result; its
// scroll bar runs over every row.
void ResultGridTest::tenMillionRowsKeepAScreenful()
{
    constexpr int Rows = 10'000'000;
    QObject owner;
    auto *source = new NumberedSource(Rows, &owner);
    ResultGrid grid(u"Grid"_s, {});
    using F = GridColumn::Footer;
    grid.setSource(source, {{u"Fio"_s, u"Абонент"_s, 0, 20, F::Text, u"Найдено записей:"_s},
                            {u"Tel"_s, u"Телефон"_s, 0, 10, F::Count, {}}});
    grid.setFooterVisible(true);
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Watches the table's own small model, which changes as the grid scrolls, and not the model of
    // the whole result.
    QAbstractItemModelTester tester(table(grid).model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    source->open();
    const int page = grid.pageRows();
    // A page is the number of rows that fit whole; one more may be cut off at the bottom edge.
    const int screenful = page + 1;
    QVERIFY(page > 3);
    QCOMPARE(grid.resultModel()->rowCount(), Rows);
    QCOMPARE(grid.footerCount(), u"10000000"_s);
    QVERIFY2(table(grid).model()->rowCount() <= screenful,
             qPrintable(QString::number(table(grid).model()->rowCount())));
    QVERIFY(table(grid).verticalHeader()->count() <= screenful);
    // The bar's value is the result row at the top. With a page of 12 the maximum would be
    // 9,999,988, which shows rows 9,999,988 to 9,999,999.
    QCOMPARE(grid.verticalScrollBar()->maximum(), Rows - page);
    QCOMPARE(grid.verticalScrollBar()->pageStep(), page);
    // Two pixels from the top lies inside the first row shown.
    QCOMPARE(shownAt(grid, 2, 0), NumberedSource::subscriber(0));

    // The end of the scroll bar shows the last row whole at the bottom.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    const QRect last = grid.cellRect(Rows - 1, 0);
    QVERIFY(grid.viewport()->rect().contains(last));
    QCOMPARE(grid.rowAt(last.center().y()), Rows - 1);
    QCOMPARE(shownAt(grid, last.center().y(), 0), NumberedSource::subscriber(Rows - 1));
    QCOMPARE(shownAt(grid, 2, 0), NumberedSource::subscriber(Rows - page));

    grid.verticalScrollBar()->setValue(5'000'000);
    QCOMPARE(grid.rowAt(2), 5'000'000);
    QCOMPARE(shownAt(grid, 2, 1), u"5-5000000"_s);
    QVERIFY(table(grid).verticalHeader()->count() <= screenful);
    // The current row, scrolled away, is still the current row of the result.
    QCOMPARE(grid.currentRow(), 0);
    QVERIFY(rowSelected(grid, 0));
    // Row 0 is not among the rows the table now holds, so the table has no current cell. The grid
    // answers for the row itself.
    QVERIFY(!table(grid).currentIndex().isValid());

    source->close();
    QCOMPARE(table(grid).model()->rowCount(), 0);
    QCOMPARE(grid.verticalScrollBar()->maximum(), 0);
    QVERIFY(grid.currentRow() < 0);
}

void ResultGridTest::navigationCoversTheWholeResult_data()
{
    // The moves, then the row they reach: `row` plus `pages` pages (-1 for the last row).
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("pages");
    // 299,999, as rows count from 0.
    const int last = LargeTownRows - 1;
    QTest::newRow("Ctrl+End") << QStringList{u"Ctrl+End"_s} << last << 0;
    QTest::newRow("Ctrl+End, Up") << QStringList{u"Ctrl+End"_s, u"Up"_s} << last - 1 << 0;
    // The size of a page depends on font and window, so the row is given as a distance: one page
    // before the last.
    QTest::newRow("Ctrl+End, PgUp") << QStringList{u"Ctrl+End"_s, u"PgUp"_s} << last << -1;
    QTest::newRow("Ctrl+End, Ctrl+Home") << QStringList{u"Ctrl+End"_s, u"Ctrl+Home"_s} << 0 << 0;
    QTest::newRow("Down, Down, Up") << QStringList{u"Down"_s, u"Down"_s, u"Up"_s} << 1 << 0;
    QTest::newRow("PgDown three times") << QStringList{u"PgDown"_s, u"PgDown"_s, u"PgDown"_s} << 0 << 3;
    // From the last row but one, a full page would run past the end. The move has to stop at the
    // last row.
    QTest::newRow("PgDown past the end") << QStringList{u"Ctrl+End"_s, u"Up"_s, u"PgDown"_s} << last << 0;
    QTest::newRow("navigator Last") << QStringList{u"Last"_s} << last << 0;
    QTest::newRow("navigator Last, Prior") << QStringList{u"Last"_s, u"Prior"_s} << last - 1 << 0;
    QTest::newRow("navigator Last, First, Next") << QStringList{u"Last"_s, u"First"_s, u"Next"_s} << 1 << 0;
    // Scrolling leaves the current row where it was; a key moves on from it.
    QTest::newRow("wheel, Down") << QStringList{u"Wheel"_s, u"Down"_s} << 1 << 0;
    QTest::newRow("scroll bar to the end, click the bottom row")
        << QStringList{u"ScrollBar:end"_s, u"ClickBottom"_s} << last << 0;
    QTest::newRow("scroll bar dragged, click the top row")
        << QStringList{u"ScrollBar:150000"_s, u"ClickTop"_s} << 150'000 << 0;
    // Down is pressed on the last row with the view scrolled to row 1000. The row cannot change,
    // yet the view has to return to it, as the test checks that the current row is on screen.
    QTest::newRow("scroll bar dragged, Down") << QStringList{u"Last"_s, u"ScrollBar:1000"_s, u"Down"_s} << last << 0;
}

// A large result from a real table: every way of moving reaches the row it
// should, the whole result through, and the record there is the right one.
void ResultGridTest::navigationCoversTheWholeResult()
{
    QFETCH(QStringList, moves);
    QFETCH(int, row);
    QFETCH(int, pages);
    Query query(templates::TownSearch);
    query.setDirectory(largeTown());
    QWidget window;
    auto *grid = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s, &window);
    grid->setSource(&query, townColumns());
    grid->setFooterVisible(true);
    auto *navigator = new RecordNavigator(u"DBNavigator1"_s, &window);
    navigator->setSource(&query);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(grid);
    layout->addWidget(navigator);
    window.resize(700, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Empty criteria find the whole table.
    QCOMPARE(runSearch(query, searches::Town, {}), SearchOutcome::Found);
    QCOMPARE(grid->footerCount(), QString::number(LargeTownRows));
    grid->setFocus();

    const int page = grid->pageRows();
    const int rowHeight = grid->rowHeight();
    QScrollBar *bar = grid->verticalScrollBar();
    for (const QString &move : std::as_const(moves)) {
        // A move is first tried as the name of a navigator button. Null means it is not one, and
        // the branches below try the wheel, the scroll bar, a click and at last a key.
        if (QToolButton *button = navigator->button(move)) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (move == u"Wheel"_s) {
            const QPointF at(20, 20);
            // An angle of -120 is one notch of an ordinary mouse wheel, turned to scroll down.
            QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &wheel);
            QVERIFY(bar->value() > 0);
        } else if (move.startsWith(u"ScrollBar:"_s)) {
            const QString to = move.section(u':', 1);
            // Sets the slider position, as dragging does. The part after the colon is a row number
            // or "end".
            bar->setSliderPosition(to == u"end"_s ? bar->maximum() : to.toInt());
        } else if (move == u"ClickTop"_s || move == u"ClickBottom"_s) {
            // The middle of the first or of the last whole row. With 12 rows of 20 pixels that is
            // height 10 or 230.
            const int y = move == u"ClickTop"_s ? rowHeight / 2 : (page - 1) * rowHeight + rowHeight / 2;
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              QPoint(table(*grid).columnViewportPosition(1) + 4, y));
        } else {
            // Key names such as "Ctrl+End" are parsed by QKeySequence; its first combination holds
            // both key and modifiers.
            const QKeyCombination key = QKeySequence(move)[0];
            QTest::keyClick(grid, key.key(), key.keyboardModifiers());
        }
    }
    // With a page of 12, "Ctrl+End, PgUp" expects 299,999 - 12 = 299,987.
    const int expected = row + pages * page;

    QCOMPARE(query.currentRow(), expected);
    QCOMPARE(grid->currentRow(), expected);
    QVERIFY(rowSelected(*grid, expected));
    // Name and number match in this table, so the text proves that the record read is the one at
    // that row.
    QCOMPARE(query.value(u"Fio"_s), std::optional<QString>(u"АБОНЕНТ %1"_s.arg(expected)));
    // The current row is on screen, and shows that record.
    const QRect cell = grid->cellRect(grid->currentRow(), grid->currentColumn());
    QVERIFY(grid->viewport()->rect().contains(cell));
    QCOMPARE(grid->rowAt(cell.center().y()), expected);
    QCOMPARE(shownAt(*grid, cell.center().y(), 1), u"АБОНЕНТ %1"_s.arg(expected));
    QCOMPARE(shownAt(*grid, cell.center().y(), 0), u"5-%1"_s.arg(expected));
    // The table's current row must be selected in its own numbering too, which is why its index is
    // used and not the expected result row.
    QVERIFY(table(*grid).selectionModel()->isRowSelected(table(*grid).currentIndex().row(), {}));
    QVERIFY(table(*grid).verticalHeader()->count() <= page + 1);
}

// A result opened and closed again and again leaves nothing behind: no rows
// held, no objects, no more of the table than a screenful.
void ResultGridTest::resultOpenedAndClosedRepeatedlyHoldsNoMore()
{
    Query query(templates::TownSearch);
    query.setDirectory(largeTown());
    SharedResultWindow shown(query);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QWidget &window = shown.window;
    ResultGrid *grid = shown.grid, *names = shown.names;

    // Every row (a range of ids), and houses of one character (a fifth of the rows, scattered).
    const QList<Criteria> searches = {{}, {{u"Edit4"_s, u"_"_s}}};
    // One round: search, jump to the last row, check what is held, close. A failed check leaves
    // this lambda and not the test itself.
    const auto cycle = [&](const Criteria &criteria) {
        QCOMPARE(runSearch(query, searches::Town, criteria), SearchOutcome::Found);
        // Houses run from 0 to 49, and ten of those have a single character, so the second search
        // finds 60,000 of the 300,000 rows. The memory limit below is 37,500 + 4,096 = 41,596
        // bytes, which even one byte per row found would exceed.
        QVERIFY(query.rowCount() >= LargeTownRows / 5);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(query.currentRow(), query.rowCount() - 1);
        QCoreApplication::processEvents();
        // A bit per row of the table at most: never a list of ids.
        QVERIFY2(query.memoryUsed() <= LargeTownRows / 8 + 4096, qPrintable(QString::number(query.memoryUsed())));
        for (const ResultGrid *shown : {grid, names}) {
            QVERIFY(table(*shown).verticalHeader()->count() <= shown->pageRows() + 1);
            QVERIFY(table(*shown).model()->rowCount() <= shown->pageRows() + 1);
            // The current row is the last one in both grids by now, and each has to report it as
            // the one selected row.
            QCOMPARE(selectedRows(*shown).size(), 1);
        }
        query.close();
        // Closing has to give back everything at once, without waiting for events.
        QCOMPARE(query.memoryUsed(), 0);
        QCOMPARE(table(*grid).model()->rowCount(), 0);
    };
    // Counts the objects below the window and below the query separately, so growth in either
    // shows up.
    const auto objects = [&] {
        return QList<qsizetype>{window.findChildren<QObject *>().size(), query.findChildren<QObject *>().size()};
    };
    // A first round before counting, so that objects made once on first use belong to the baseline
    // and are not taken for growth.
    cycle(searches.at(1));
    const QList<qsizetype> before = objects();
    for (int i = 0; i < 5; ++i) {
        // Alternates the two searches, beginning with the full one, so each result follows one of
        // the other kind.
        cycle(searches.at(i % 2));
        QCOMPARE(objects(), before);
    }
    // Work may still be running in the thread pool after the last close. It has to come to an end
    // without help.
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
}

// Provides main() with the application object that widgets need. The moc file has to be included
// below because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(ResultGridTest)
#include "result_grid_test.moc"
