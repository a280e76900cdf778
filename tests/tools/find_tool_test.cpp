// abonentary-find run as a process on the sample directory. The expected results
// are computed from the sample's CSV files, the source its tables are packed from.

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

using CsvRow = QStringList;

// RFC 4180: commas, double quotes around fields, a quote inside doubled, line breaks in quotes.
QList<CsvRow> readCsv(const QString &path)
{
    // One pass over the decoded text with a single state flag, quoted. The line "a,""b""",c yields
    // the two fields a,"b" and c, because the comma and the doubled quotes are read while quoted
    // is set.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QString text = QString::fromUtf8(file.readAll());
    QList<CsvRow> rows;
    CsvRow row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one. Otherwise the pair would
            // close and reopen the field, and the quote character would be lost.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(field);
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            // CR LF is one line end. Without the skip, the LF would add a second row holding a
            // single empty field.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
        } else {
            field += c;
        }
    }
    // Closes a last line that has no line break. After a final line break both are empty, so no
    // extra row appears, while a file ending in "a," still gets its empty last field.
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

// One sample table: its header and rows from the CSV file.
struct Table {
    QStringList header;
    QList<CsvRow> rows;

    // An unknown name gives -1, and value() turns an index out of range into an empty string. A
    // misspelt column therefore shows up as empty fields, not as a crash.
    int column(const QString &name) const { return int(header.indexOf(name)); }
    QString value(const CsvRow &row, const QString &name) const { return row.value(column(name)); }
    // The tool's lines for the rows that pass, with the named columns.
    QStringList lines(const QStringList &columns, const std::function<bool(const CsvRow &)> &keep = {}) const
    {
        // Rows keep the order of the CSV file, so a comparison with these lines checks the tool's
        // row order too. An empty keep is tested first because calling an empty std::function
        // throws.
        QStringList out;
        for (const CsvRow &row : rows) {
            if (keep && !keep(row))
                continue;
            QStringList fields;
            for (const QString &name : columns)
                fields.append(value(row, name));
            // An empty field still leaves its tab, so each line splits back into as many fields as
            // there are columns.
            out.append(fields.join(u'\t'));
        }
        return out;
    }
};

Table sampleTable(const QString &name)
{
    QList<CsvRow> rows = readCsv(QDir(test::sampleDir()).filePath(name + u".csv"_s));
    Table table;
    // The header leaves the list, so rows.first() is the first data row. An empty file leaves the
    // header empty, which the comparisons in initTestCase() catch.
    if (!rows.isEmpty())
        table.header = rows.takeFirst();
    table.rows = rows;
    return table;
}

// This order serves twice: as the header the CSV must have and as the order of the printed fields.
// The tests also index rows by it, for example 3 for Kv and 4 for Tel, so a reordering has to
// reach those indexes.
const QStringList TownColumns = {u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s};
const QStringList DistrictColumns = {u"Fio"_s, u"Np"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s};
const QStringList OrganizationColumns = {u"Naim"_s, u"Otdel"_s, u"Tel"_s};
const QStringList AddressColumns = {u"Naim"_s, u"Point"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s};

using Run = test::ToolRun;
using test::runFindTool;

QString tablesDir()
{
    return QDir(test::sampleDir()).filePath(u"tables"_s);
}

QStringList withCount(QStringList lines)
{
    // The size is taken before the line is added, so the count line does not count itself. An
    // empty list becomes the single line "# rows: 0".
    lines.append(u"# rows: %1"_s.arg(lines.size()));
    return lines;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot with the _data suffix first
// to supply the rows for its namesake. A new data slot must keep that naming.
class FindToolTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void sampleHasItsCounts();
    void allCriteriaEmptyListEveryRow_data();
    void allCriteriaEmptyListEveryRow();
    void townCriteria_data();
    void townCriteria();
    void organizationByMiddleWord();
    void address();
    void district();
    void global();
    void codes();
    void countOnly();
    void workingDirectoryByDefault();
    void missingTable();
    void badUsage_data();
    void badUsage();
    void help();
    void longCriterion_data();
    void longCriterion();
    void unreadableFolder_data();
    void unreadableFolder();
    void endOfOptions();

private:
    // Filled once in initTestCase() and only read afterwards, so the tests do not depend on one
    // another's order.
    Table m_town, m_district, m_organizations, m_addresses, m_codes;
};

void FindToolTest::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the other tests, so a sample that is not
    // built gives one clear message.
    QVERIFY2(QFile::exists(QDir(tablesDir()).filePath(u"gphones.db"_s)), "the sample directory is not built");
    m_town = sampleTable(u"gphones"_s);
    m_district = sampleTable(u"pphones"_s);
    m_organizations = sampleTable(u"prphones"_s);
    m_addresses = sampleTable(u"pradres"_s);
    m_codes = sampleTable(u"kod"_s);
    // The predicates below use column numbers, such as row[0] and row[4]. These header checks are
    // what make those numbers valid.
    QCOMPARE(m_town.header, TownColumns);
    QCOMPARE(m_district.header, DistrictColumns);
    QCOMPARE(m_organizations.header, OrganizationColumns);
    QCOMPARE(m_addresses.header, AddressColumns);
    // The outer parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    QCOMPARE(m_codes.header, (QStringList{u"Obl"_s, u"Np"_s, u"Kod"_s}));
}

void FindToolTest::sampleHasItsCounts()
{
    // The counts the About window states.
    QCOMPARE(runFindTool({u"-C"_s, tablesDir(), u"town"_s, u"--count"_s}).lines, QStringList{u"# rows: 20944"_s});
    // These numbers are literals, not counted from the CSV files, so a sample whose CSV and tables
    // changed together still fails here.
    QCOMPARE(runFindTool({u"-C"_s, tablesDir(), u"district"_s, u"--count"_s}).lines, QStringList{u"# rows: 8941"_s});
    QCOMPARE(runFindTool({u"-C"_s, tablesDir(), u"org"_s, u"--count"_s}).lines, QStringList{u"# rows: 4233"_s});
}

void FindToolTest::allCriteriaEmptyListEveryRow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");

    QTest::newRow("town") << QStringList{u"town"_s} << u"town"_s << TownColumns;
    // An option given with an empty value sets no criterion, so the expected result is the whole
    // table, as with no options.
    QTest::newRow("town, options given empty")
        << QStringList{u"town"_s, u"--surname"_s, u""_s, u"--phone"_s, u""_s, u"--street"_s,
                       u""_s,     u"--house"_s,   u""_s, u"--flat"_s,  u""_s}
        << u"town"_s << TownColumns;
    // The whole table is expected here as well: this phone text does not narrow the search. The
    // same holds for the district and org rows with 05234.
    QTest::newRow("town, phone 05234") << QStringList{u"town"_s, u"--phone"_s, u"05234"_s} << u"town"_s << TownColumns;
    // A value may begin with a dash. The argument after --phone is taken as its value and is not
    // read as another option.
    QTest::newRow("town, phone -52345 is a value")
        << QStringList{u"town"_s, u"--phone"_s, u"-52345"_s} << u"town"_s << TownColumns;
    QTest::newRow("district") << QStringList{u"district"_s} << u"district"_s << DistrictColumns;
    // This row covers the form with an equals sign, where option and value share one argument.
    QTest::newRow("district, phone 05234")
        << QStringList{u"district"_s, u"--phone=05234"_s} << u"district"_s << DistrictColumns;
    QTest::newRow("org") << QStringList{u"org"_s} << u"org"_s << OrganizationColumns;
    QTest::newRow("org, phone 05234") << QStringList{u"org"_s, u"--phone"_s, u"05234"_s} << u"org"_s
                                      << OrganizationColumns;
    // The codes command refuses to run without a criterion, so listing the whole table takes an
    // explicit empty --settlement.
    QTest::newRow("codes by settlement") << QStringList{u"codes"_s, u"--settlement"_s, u""_s} << u"codes"_s
                                         << QStringList{u"Obl"_s, u"Np"_s, u"Kod"_s};
}

void FindToolTest::allCriteriaEmptyListEveryRow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, table);
    QFETCH(QStringList, columns);

    // Any table name other than the first three selects m_codes, so a data row for a new table
    // needs its own branch here.
    const Table &source = table == u"town"_s       ? m_town
                          : table == u"district"_s ? m_district
                          : table == u"org"_s      ? m_organizations
                                                   : m_codes;
    const Run run = runFindTool(QStringList{u"-C"_s, tablesDir()} + arguments);
    // The error text is compared first because QCOMPARE leaves the test at the first mismatch. A
    // failing run then shows the tool's own message and not just a status number.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, withCount(source.lines(columns)));

    if (table == u"town"_s) {
        // Private houses have no flat and are listed all the same.
        const qsizetype withoutFlat = std::count_if(run.lines.cbegin(), run.lines.cend(), [](const QString &line) {
            const QStringList fields = line.split(u'\t');
            // The size test keeps out the closing count line, which has no tabs and splits into
            // one field, and so also protects the access to fields[3].
            return fields.size() == 5 && fields[3].isEmpty();
        });
        QVERIFY(withoutFlat > 0);
    }
}

void FindToolTest::townCriteria_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<std::function<bool(const CsvRow &)>>("keep");

    // The helpers return std::function explicitly because the type streamed into a data row must
    // be exactly the column's type; a bare lambda would not match. They capture by value since the
    // function outlives the helper's parameters.
    auto startsWith = [](int column, const QString &prefix) {
        return std::function<bool(const CsvRow &)>([=](const CsvRow &row) { return row[column].startsWith(prefix); });
    };
    auto contains = [](int column, const QString &text) {
        return std::function<bool(const CsvRow &)>([=](const CsvRow &row) { return row[column].contains(text); });
    };
    QTest::newRow("surname typed in lower case")
        << QStringList{u"--surname"_s, u"абрам"_s} << startsWith(0, u"АБРАМ"_s);
    // The typed % stands before the text, so ОВИЧ may occur anywhere in the name and the
    // expectation is contains, not startsWith.
    QTest::newRow("percent is a wildcard") << QStringList{u"--surname"_s, u"%ович"_s} << contains(0, u"ОВИЧ"_s);
    // The underscore stands for exactly one character, so the check drops one and compares from
    // the second: АБРАМОВ passes, БРАМОВ does not.
    QTest::newRow("underscore is a wildcard")
        << QStringList{u"--surname"_s, u"_БРАМОВ"_s}
        << std::function<bool(const CsvRow &)>([](const CsvRow &row) { return row[0].mid(1).startsWith(u"БРАМОВ"_s); });
    // Separators typed by the user are dropped and the digits regrouped as stored: "5-2 3" becomes
    // 523 and then the prefix 5-23.
    QTest::newRow("phone digits") << QStringList{u"--phone"_s, u"5-2 3"_s} << startsWith(4, u"5-23"_s);
    // Seven digits go in, and the expected prefix holds the first five, grouped as one, two and
    // two: 2682599 gives 2-68-25.
    QTest::newRow("phone, six digits") << QStringList{u"--phone"_s, u"2682599"_s} << startsWith(4, u"2-68-25"_s);
    QTest::newRow("street and flat") << QStringList{u"--street"_s, u"совет"_s, u"--flat"_s, u"1"_s}
                                     << std::function<bool(const CsvRow &)>([](const CsvRow &row) {
                                            return row[1].startsWith(u"СОВЕТ"_s) && row[3].startsWith(u'1');
                                        });
    // Unlike a surname, a house is not upper-cased, so the lower-case letter finds nothing while
    // the next row finds 23А. townCriteria() compares this tag by its text, so renaming it means
    // changing both places.
    QTest::newRow("house keeps case") << QStringList{u"--house"_s, u"23а"_s}
                                      << std::function<bool(const CsvRow &)>([](const CsvRow &) { return false; });
    QTest::newRow("house") << QStringList{u"--house"_s, u"23А"_s} << startsWith(2, u"23А"_s);
}

void FindToolTest::townCriteria()
{
    QFETCH(QStringList, options);
    QFETCH(std::function<bool(const CsvRow &)>, keep);

    const QStringList expected = m_town.lines(TownColumns, keep);
    // The expected rows must be some but not all of the table. With the whole table expected, a
    // tool that ignored the criterion would pass too.
    if (QTest::currentDataTag() != QByteArray("house keeps case"))
        QVERIFY2(!expected.isEmpty() && expected.size() < m_town.rows.size(), "the sample lost a case this needs");
    const Run run = runFindTool(QStringList{u"-C"_s, tablesDir(), u"town"_s} + options);
    QCOMPARE(run.lines, withCount(expected));
    // Status 1 means a search that ran and found nothing; 2, used in the tests below, means it
    // could not run.
    QCOMPARE(run.status, expected.isEmpty() ? 1 : 0);
}

void FindToolTest::organizationByMiddleWord()
{
    // The middle word of the first organization named with three words or more.
    QString name;
    for (const CsvRow &row : m_organizations.rows) {
        if (row[0].split(u' ').size() >= 3) {
            name = row[0];
            break;
        }
    }
    // Stops here if no such name exists: an empty name splits into one element, and index 1 below
    // would be out of range.
    QVERIFY(!name.isEmpty());
    const QString word = name.split(u' ')[1];
    const QStringList expected =
        m_organizations.lines(OrganizationColumns, [&](const CsvRow &row) { return row[0].contains(word); });

    // The word is passed in lower case and lies inside the name, so a match needs both the
    // upper-casing and a search that is not tied to the start of the name.
    const Run run = runFindTool({u"-C"_s, tablesDir(), u"org"_s, u"--name"_s, word.toLower()});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, withCount(expected));
    QVERIFY(std::any_of(run.lines.cbegin(), run.lines.cend(),
                        [&](const QString &line) { return line.startsWith(name + u'\t'); }));
}

void FindToolTest::address()
{
    // Every organization with an address row, by its full name as stored.
    int checked = 0;
    QStringList seen;
    for (const CsvRow &row : m_addresses.rows) {
        const QString name = row[0];
        if (seen.contains(name) || name.isEmpty())
            continue;
        seen.append(name);
        // The sixth distinct name ends the loop, so the tool runs for five names at most. The
        // counter may end at 6 and serves afterwards only to show that something was checked.
        if (++checked > 5)
            break;
        // The name is matched as a prefix, so organizations whose longer names begin with it
        // belong to the expected rows as well.
        const QStringList expected =
            m_addresses.lines(AddressColumns, [&](const CsvRow &other) { return other[0].startsWith(name); });
        const Run run = runFindTool({u"-C"_s, tablesDir(), u"address"_s, u"--name"_s, name});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines, withCount(expected));
    }
    QVERIFY(checked > 0);

    // The stored name is bound as it is: no upper-casing.
    const Run lower = runFindTool({u"-C"_s, tablesDir(), u"address"_s, u"--name"_s, seen.first().toLower()});
    QCOMPARE(lower.status, 1);
    QCOMPARE(lower.lines, QStringList{u"# rows: 0"_s});
}

void FindToolTest::district()
{
    // Both criteria come from the same first row, so at least that row satisfies the two together
    // and the expected list cannot be empty.
    const QString settlement = m_district.rows.first()[1];
    const QString name = m_district.rows.first()[0].left(2);
    const QStringList expected = m_district.lines(
        DistrictColumns, [&](const CsvRow &row) { return row[1].startsWith(settlement) && row[0].startsWith(name); });
    const Run run = runFindTool(
        {u"-C"_s, tablesDir(), u"district"_s, u"--settlement"_s, settlement.toLower(), u"--name"_s, name.toLower()});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, withCount(expected));
}

void FindToolTest::global()
{
    // Town block first, then the district block, each with its count line.
    const QString name = m_district.rows.first()[0].left(3);
    const auto byName = [&](const CsvRow &row) { return row[0].startsWith(name); };
    const QStringList town = m_town.lines(TownColumns, byName);
    const QStringList district = m_district.lines(DistrictColumns, byName);
    // The prefix comes from the district table and has to occur in the town table too. With one
    // block empty, the order of the blocks would not be tested.
    QVERIFY(!town.isEmpty() && !district.isEmpty());

    Run run = runFindTool({u"-C"_s, tablesDir(), u"global"_s, u"--name"_s, name.toLower()});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, withCount(town) + withCount(district));

    // With --count each block shrinks to its count line, and the two lines keep the order town,
    // district.
    run = runFindTool({u"-C"_s, tablesDir(), u"global"_s, u"--name"_s, name, u"--count"_s});
    QCOMPARE(run.lines, (QStringList{u"# rows: %1"_s.arg(town.size()), u"# rows: %1"_s.arg(district.size())}));

    // Found in one table only is still found; in neither, nothing found.
    const QString townOnly = m_town.rows.first()[0];
    QVERIFY(
        m_district.lines(DistrictColumns, [&](const CsvRow &row) { return row[0].startsWith(townOnly); }).isEmpty());
    run = runFindTool({u"-C"_s, tablesDir(), u"global"_s, u"--name"_s, townOnly, u"--count"_s});
    QCOMPARE(run.status, 0);
    // The last line is the district's count. It is 0, yet the status above stays 0 because the
    // town block found rows.
    QCOMPARE(run.lines.last(), u"# rows: 0"_s);

    run = runFindTool({u"-C"_s, tablesDir(), u"global"_s, u"--name"_s, u"ЯЯЯЯ"_s});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.lines, (QStringList{u"# rows: 0"_s, u"# rows: 0"_s}));
}

void FindToolTest::codes()
{
    const QStringList regionColumns = {u"Np"_s, u"Kod"_s};
    const QString region = u"МИНСКАЯ"_s;
    const QStringList expected = m_codes.lines(regionColumns, [&](const CsvRow &row) { return row[0] == region; });
    QVERIFY(!expected.isEmpty());

    // The region query shows settlement and code only; the region is matched whole.
    Run run = runFindTool({u"-C"_s, tablesDir(), u"codes"_s, u"--region"_s, u"минская"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, withCount(expected));

    // Минск is only the beginning of МИНСКАЯ, so a prefix match would find rows here and a whole
    // match finds none. An empty result is not an error, hence the empty error output.
    run = runFindTool({u"-C"_s, tablesDir(), u"codes"_s, u"--region"_s, u"Минск"_s});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.lines, QStringList{u"# rows: 0"_s});
    QCOMPARE(run.err, QString());

    // A settlement, unlike a region, is matched by its beginning, and its result shows all three
    // columns.
    const QString settlement = m_codes.rows.first()[1];
    run = runFindTool({u"-C"_s, tablesDir(), u"codes"_s, u"--settlement"_s, settlement.toLower()});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, withCount(m_codes.lines({u"Obl"_s, u"Np"_s, u"Kod"_s},
                                                [&](const CsvRow &row) { return row[1].startsWith(settlement); })));
}

void FindToolTest::countOnly()
{
    const Run all = runFindTool({u"-C"_s, tablesDir(), u"town"_s, u"--surname"_s, u"А"_s});
    // Here --count and -C stand before the command, which these two options allow; --surname in
    // the same place is a usage error, as badUsage_data() shows.
    const Run counted = runFindTool({u"--count"_s, u"-C"_s, tablesDir(), u"town"_s, u"--surname"_s, u"А"_s});
    QCOMPARE(counted.status, 0);
    QCOMPARE(counted.lines, QStringList{all.lines.last()});
    // The full listing has one line more than it has rows, its own count line, hence the
    // subtraction.
    QCOMPARE(counted.lines.first(), u"# rows: %1"_s.arg(all.lines.size() - 1));

    const Run none = runFindTool({u"-C"_s, tablesDir(), u"org"_s, u"--name"_s, u"ЯЯЯЯ"_s, u"--count"_s});
    QCOMPARE(none.status, 1);
    QCOMPARE(none.lines, QStringList{u"# rows: 0"_s});
}

void FindToolTest::workingDirectoryByDefault()
{
    // The second argument is the directory the process starts in. Without -C the tables are looked
    // for there, and the relative -C further down is resolved against it.
    const Run here = runFindTool({u"org"_s, u"--phone"_s, u"2"_s}, tablesDir());
    const Run there = runFindTool({u"-C"_s, tablesDir(), u"org"_s, u"--phone"_s, u"2"_s});
    QCOMPARE(here.status, 0);
    QCOMPARE(here.lines, there.lines);
    const Run relative = runFindTool({u"-C"_s, u"tables"_s, u"org"_s, u"--phone"_s, u"2"_s}, test::sampleDir());
    QCOMPARE(relative.lines, there.lines);
}

void FindToolTest::missingTable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The town table is left out on purpose while the district table is present, so the global
    // search below has rows it could print if it went on after the failure.
    test::copySampleFiles(dir.path(), {u"pphones.db"_s, u"kod.db"_s});

    Run run = runFindTool({u"-C"_s, dir.path(), u"town"_s});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.lines, QStringList());
    QVERIFY2(run.err.contains(u"gphones.db"_s), qPrintable(run.err));
    // SQLite by default creates a database file that does not exist when it is opened. A search
    // must not leave such an empty file behind.
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath(u"gphones.db"_s)));

    // The global search stops at the first table that fails and prints nothing.
    run = runFindTool({u"-C"_s, dir.path(), u"global"_s});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.lines, QStringList());
    QVERIFY2(run.err.contains(u"gphones.db"_s), qPrintable(run.err));

    // A file that is not a table.
    QFile text(QDir(dir.path()).filePath(u"prphones.db"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Naim,Otdel,Tel\n");
    // Closing writes out the buffered text, so the tool finds the file complete when it starts.
    text.close();
    run = runFindTool({u"-C"_s, dir.path(), u"org"_s});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(u"prphones.db"_s), qPrintable(run.err));

    run = runFindTool({u"-C"_s, QDir(dir.path()).filePath(u"absent"_s), u"codes"_s, u"--settlement"_s, u"А"_s});
    QCOMPARE(run.status, 2);
    QVERIFY(!run.err.isEmpty());
}

void FindToolTest::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{u"people"_s};
    // Options belong to their command: --name is accepted by org and district but not by town.
    QTest::newRow("unknown option") << QStringList{u"town"_s, u"--name"_s, u"А"_s};
    QTest::newRow("option before the command") << QStringList{u"--surname"_s, u"А"_s, u"town"_s};
    QTest::newRow("missing value") << QStringList{u"town"_s, u"--surname"_s};
    QTest::newRow("repeated option") << QStringList{u"org"_s, u"--name"_s, u"А"_s, u"--name"_s, u"Б"_s};
    QTest::newRow("stray argument") << QStringList{u"org"_s, u"ЛЕС"_s};
    QTest::newRow("single dash option") << QStringList{u"org"_s, u"-n"_s, u"ЛЕС"_s};
    QTest::newRow("address without a name") << QStringList{u"address"_s};
    QTest::newRow("codes without a criterion") << QStringList{u"codes"_s};
    QTest::newRow("codes with both") << QStringList{u"codes"_s, u"--region"_s, u"МИНСКАЯ"_s, u"--settlement"_s, u"М"_s};
    QTest::newRow("-C without a folder") << QStringList{u"town"_s, u"-C"_s};
    QTest::newRow("two commands") << QStringList{u"town"_s, u"org"_s};
    // After "--" each argument is positional, so --surname is no longer an option but a stray
    // argument. In the last row --count is read as the command's name for the same reason.
    QTest::newRow("an option after --") << QStringList{u"--"_s, u"town"_s, u"--surname"_s, u"А"_s};
    QTest::newRow("a stray argument after --") << QStringList{u"town"_s, u"--"_s, u"А"_s};
    QTest::newRow("an unknown command after --") << QStringList{u"--"_s, u"--count"_s};
}

void FindToolTest::badUsage()
{
    QFETCH(QStringList, arguments);
    // The tool starts in a folder with all tables in place, so status 2 can come only from the
    // arguments.
    const Run run = runFindTool(arguments, tablesDir());
    QCOMPARE(run.status, 2);
    QCOMPARE(run.lines, QStringList());
    QVERIFY(run.err.contains(u"--help"_s));
}

void FindToolTest::help()
{
    const Run run = runFindTool({u"--help"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    const QString text = run.lines.join(u'\n');
    for (const QString &word : {u"town"_s, u"district"_s, u"org"_s, u"address"_s, u"global"_s, u"codes"_s, u"-C DIR"_s,
                                u"--count"_s, u"# rows: N"_s, u"--surname"_s, u"--region"_s})
        QVERIFY2(text.contains(word), qPrintable(word));
}

void FindToolTest::longCriterion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("refused");
    // SQLite takes GLOB patterns of up to 50,000 bytes; the form of a field adds its "%".
    QTest::newRow("65,000 Latin letters") << QStringList{u"town"_s, u"--surname"_s, QString(65000, u'A')} << true;
    QTest::newRow("%_ 50,000 times") << QStringList{u"town"_s, u"--surname"_s, u"%_"_s.repeated(50000)} << true;
    QTest::newRow("30,000 Cyrillic letters") << QStringList{u"org"_s, u"--name"_s, QString(30000, u'Ж')} << true;
    // The smallest count over the limit: 16,667 stars at three bytes make 50,001 bytes, while
    // 16,666 would make 49,998.
    QTest::newRow("typed stars, three bytes each")
        << QStringList{u"town"_s, u"--street"_s, QString(16667, u'*')} << true;
    QTest::newRow("both searches of global") << QStringList{u"global"_s, u"--name"_s, QString(60000, u'A')} << true;
    // With the added wildcard the pattern is 49,999 + 1 = 50,000 bytes, exactly the limit and
    // still accepted.
    QTest::newRow("at the limit") << QStringList{u"town"_s, u"--surname"_s, QString(49999, u'A')} << false;
    QTest::newRow("Cyrillic under the limit") << QStringList{u"org"_s, u"--name"_s, QString(24990, u'Ж')} << false;
}

void FindToolTest::longCriterion()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, refused);
    const Run run = runFindTool(QStringList{u"-C"_s, tablesDir()} + arguments);
    // An accepted pattern matches no row in the sample, so status 1 shows that the search really
    // ran, in contrast to status 2 for a refusal.
    if (!refused) {
        QCOMPARE(run.err, QString());
        QCOMPARE(run.status, 1);
        return;
    }
    QCOMPARE(run.status, 2);
    QCOMPARE(run.lines, QStringList());
    QVERIFY2(run.err.startsWith(u"abonentary-find: Слишком длинный текст для поиска: шаблон поиска занимает "_s),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(u"можно не больше 50 000 байт"_s), qPrintable(run.err));
}

void FindToolTest::unreadableFolder_data()
{
    QTest::addColumn<QString>("locked");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("the folder itself") << u"tables"_s << u"tables"_s << QStringList{u"town"_s};
    // Only the parent is locked. The tables folder keeps its own permissions but cannot be reached
    // through it.
    QTest::newRow("a folder above it") << u"outer"_s << u"outer/tables"_s << QStringList{u"town"_s};
    QTest::newRow("whole-directory search") << u"tables"_s << u"tables"_s << QStringList{u"any"_s, u"ИВАНОВ"_s};
}

void FindToolTest::unreadableFolder()
{
    QFETCH(QString, locked);
    QFETCH(QString, folder);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Open to the user the tool may run as.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString tables = QDir(dir.path()).filePath(folder);
    QVERIFY(QDir().mkpath(tables));
    // The files must be copied before the lock is set, since afterwards nothing can be created in
    // the folder.
    test::copySampleFiles(tables);
    const QString lockedPath = QDir(dir.path()).filePath(locked);
    QVERIFY(QFile::setPermissions(lockedPath, QFile::Permissions()));
    // Declared after dir, so it runs before dir's destructor, which could not remove the contents
    // of a locked folder. It also covers the early returns of QVERIFY and QSKIP.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(lockedPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // Root is not stopped by permission bits, so the tool may have to run as another user. The
    // list holds the program first and its arguments after it, and no value means that cannot be
    // arranged.
    const std::optional<QStringList> command =
        test::boundByPermissions(test::findTool(), QStringList{u"-C"_s, tables} + arguments);
    if (!command)
        QSKIP("running as root, and no setpriv to run the tool as a user whom permissions stop");
    const Run run = test::runTool(command->first(), command->mid(1));
    QCOMPARE(run.status, 2);
    QCOMPARE(run.lines, QStringList());
    // The message names the folder given with -C, even when it is the folder above it that is
    // locked.
    QVERIFY2(run.err.startsWith(u"abonentary-find: нет доступа к папке «%1»: недостаточно прав"_s.arg(tables)),
             qPrintable(run.err));
}

void FindToolTest::endOfOptions()
{
    // As getopt has it: "--" ends the options, and the command may follow it.
    const Run ended = runFindTool({u"-C"_s, tablesDir(), u"--count"_s, u"--"_s, u"town"_s});
    QCOMPARE(ended.status, 0);
    // The reference is the same command without "--", so this holds whatever the sample's row
    // count is.
    QCOMPARE(ended.lines, runFindTool({u"-C"_s, tablesDir(), u"--count"_s, u"town"_s}).lines);
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(FindToolTest)
#include "find_tool_test.moc"
