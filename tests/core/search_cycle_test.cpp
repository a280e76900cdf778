/*
 * Runs the directory searches against small tables written to a scratch directory and checks the
 * rows, the outcome and the current row. A SearchDefinition supplies the template text, bindings
 * and columns; a Query is built from that text, and runSearch or startSearch fills it from the
 * typed criteria. Both ways of searching share one set of data rows and must agree. Other tests
 * compare the definitions with their templates and table schemas, and cover replaced searches,
 * reuse of a query and a missing file.
 */
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/query.h"
#include "core/search_cycle.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::FixtureRow;
using test::FixtureValue;
using test::writeTable;

// Lets a test data column carry a definition pointer. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(const abonentary::SearchDefinition *)

namespace {

// Both definition checks take their data rows from this list, so a new search is checked against
// its template and table only once it is added here.
const SearchDefinition *const AllDefinitions[] = {
    &searches::Town,           &searches::District,   &searches::Organization,  &searches::Address,
    &searches::GlobalDistrict, &searches::GlobalTown, &searches::CodesByRegion, &searches::CodesBySettlement,
};

// Small directory tables with the blanks the searches must cope with.
void writeDirectory()
{
    // Values follow the declared column order, here name, street, house, flat and phone, and
    // std::nullopt is a blank cell. Expected results below list rows in the order written here, so
    // moving or adding a row changes several tests.
    writeTable(u"gphones.db"_s, u"gphones"_s, test::declaredColumns(engine::tables::Town),
               {
                   {std::nullopt, u"ЛЕСНАЯ"_s, u"1"_s, u"1"_s, u"2-00-01"_s}, // blank key in the first row
                   {u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"ЛЕНИНА"_s, u"12"_s, u"34"_s, u"5-23-45"_s},
                   {u"ИЛЬИН ПЕТР"_s, u"САДОВАЯ"_s, u"7"_s, std::nullopt, u"5-23-99"_s}, // private house
                   {u"ПЕТРОВ ОЛЕГ"_s, u"ЛЕНИНА"_s, u"3А"_s, u"5"_s, u"7-11-00"_s},
                   {u"ИВАНОВА ОЛЬГА"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
               },
               {u"CREATE INDEX gphones_fio ON gphones(Fio)"_s, u"CREATE INDEX gphones_tel ON gphones(Tel)"_s});
    // This table has the settlement as its second column. Two rows share Д. БОРКИ and two names
    // begin with ИВАН, so only both criteria together single out ИВАНЕНКО.
    writeTable(u"pphones.db"_s, u"pphones"_s, test::declaredColumns(engine::tables::District),
               {
                   {u"СИДОРОВ"_s, u"Д. БОРКИ"_s, u"ЦЕНТРАЛЬНАЯ"_s, u"4"_s, std::nullopt, u"4-12-34"_s},
                   {u"ИВАНОВ"_s, u"П. ЛЕСНОЙ"_s, std::nullopt, u"1"_s, std::nullopt, u"5-23-01"_s},
                   {u"ИВАНЕНКО"_s, u"Д. БОРКИ"_s, u"ПОЛЕВАЯ"_s, u"2"_s, std::nullopt, std::nullopt},
               });
    // ЛЕС never starts a name here, so a search that finds it must look inside the names. One
    // department is blank to tell a found blank from no row.
    writeTable(u"prphones.db"_s, u"prphones"_s, test::declaredColumns(engine::tables::Organizations),
               {
                   {u"ТАВРИНСКИЙ ЛЕСХОЗ"_s, u"ПРИЕМНАЯ"_s, u"5-23-10"_s},
                   {u"ТАВРИНСКИЙ ЛЕСХОЗ"_s, std::nullopt, u"5-23-11"_s},
                   {u"ОАО \"ЛЕСОПИЛКА\""_s, u"ДИРЕКТОР"_s, u"2-44-00"_s},
                   {u"БОЛЬНИЦА"_s, u"СПРАВОЧНАЯ"_s, u"3-03-03"_s},
               });
    // The sawmill has no address row, which gives the address search a case without results.
    writeTable(u"pradres.db"_s, u"pradres"_s, test::declaredColumns(engine::tables::Addresses),
               {
                   {u"ТАВРИНСКИЙ ЛЕСХОЗ"_s, u"Г. ТАВРИНСК"_s, u"ЛЕСНАЯ"_s, u"10"_s, std::nullopt},
                   {u"БОЛЬНИЦА"_s, u"Г. ТАВРИНСК"_s, std::nullopt, std::nullopt, std::nullopt},
               });
    // Codes are text, so the leading zero of 017 is kept.
    writeTable(u"kod.db"_s, u"kod"_s, test::declaredColumns(engine::tables::Codes),
               {
                   {u"МИНСКАЯ"_s, u"МИНСК"_s, u"017"_s},
                   {u"МИНСКАЯ"_s, u"БОРИСОВ"_s, u"0177"_s},
                   {u"БРЕСТСКАЯ"_s, u"БРЕСТ"_s, u"0162"_s},
               });
}

// Collects one column from top to bottom. Blank cells stay distinct from text, so the result can
// be compared with lists that hold std::nullopt.
QList<FixtureValue> columnValues(const Query &query, const QString &name)
{
    QList<FixtureValue> values;
    const int column = query.columnIndex(name);
    for (int row = 0; row < query.rowCount(); ++row)
        values.append(query.valueAt(row, column));
    return values;
}

} // namespace

class SearchCycleTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void bindingTableMatchesTemplates_data();
    void bindingTableMatchesTemplates();
    void templatesReadTheirTables_data();
    void templatesReadTheirTables();
    void fieldTextUpperCases();
    void bindValuesInBindingOrder();
    void search_data();
    void search();
    // Qt Test looks up data by the test's name plus _data, so this forwarder gives the background
    // test the same rows.
    void searchInBackground_data() { search_data(); }
    void searchInBackground();
    void newSearchReplacesTheRunningOne();
    void nothingFoundOnlyWithoutRows();
    void searchesDoNotLeak();
    void preparesOnce();
    void missingTable();
    void missingTableInBackground();

private:
    test::ScratchWorkingDir m_dir;
};

void SearchCycleTest::init()
{
    // Qt Test calls init before each data row, so a test may delete a table without harming the
    // next one. The tables are written under relative names: if entering the scratch directory
    // fails, QVERIFY returns before anything is written elsewhere.
    QVERIFY(m_dir.enter());
    writeDirectory();
}

void SearchCycleTest::cleanup()
{
    m_dir.leave();
}

void SearchCycleTest::bindingTableMatchesTemplates_data()
{
    QTest::addColumn<const SearchDefinition *>("definition");
    // newRow copies the tag, so the temporary UTF-8 text may go away after the call.
    for (const SearchDefinition *definition : AllDefinitions)
        QTest::newRow(QStringView(definition->id).toUtf8().constData()) << definition;
}

void SearchCycleTest::bindingTableMatchesTemplates()
{
    QFETCH(const SearchDefinition *, definition);
    const QueryTemplate parsed = QueryTemplate::parse(definition->templateText);

    // Every parameter of the template bound exactly once, and nothing else.
    QStringList bound;
    QSet<QString> sources;
    for (const ParameterBinding &binding : definition->bindings) {
        bound.append(QStringView(binding.parameter).toString());
        sources.insert(QStringView(binding.source).toString());
    }
    // A set drops duplicates, so equal sizes mean that no parameter is bound twice.
    QCOMPARE(QSet<QString>(bound.cbegin(), bound.cend()).size(), bound.size());
    QStringList expected = parsed.parameterNames();
    expected.sort();
    bound.sort();
    // Both lists are sorted first because the bindings may come in another order than the
    // template's parameters.
    QCOMPARE(bound, expected);
    // Each input field feeds exactly one parameter; two bindings with the same source would make
    // the set smaller.
    QCOMPARE(sources.size(), qsizetype(definition->bindings.size()));

    // What is shown and tested is selected.
    auto selected = [&](QStringView column) {
        return parsed.columns().contains(column.toString(), Qt::CaseInsensitive);
    };
    for (const ResultColumn &column : definition->resultColumns)
        QVERIFY2(selected(column.name), qPrintable(QStringView(column.name).toString()));
    // A definition may have no key column, but a named one must be among the selected columns.
    QVERIFY(definition->keyColumn.empty() || selected(definition->keyColumn));
}

void SearchCycleTest::templatesReadTheirTables_data()
{
    bindingTableMatchesTemplates_data();
}

void SearchCycleTest::templatesReadTheirTables()
{
    QFETCH(const SearchDefinition *, definition);
    const QueryTemplate parsed = QueryTemplate::parse(definition->templateText);

    // The template's words and the tables' schema are written apart: they must name the same table,
    // select its columns in stored order, and show a tail of them.
    const engine::DirectoryTable *table = nullptr;
    for (const engine::DirectoryTable *candidate : engine::tables::Directory) {
        // The template knows its table by file name, which links it to the schema entry.
        if (QStringView(candidate->fileName) == parsed.fileName())
            table = candidate;
    }
    QVERIFY2(table, qPrintable(parsed.fileName()));
    QStringList stored;
    for (const engine::Column &column : table->columns)
        stored.append(QStringView(column.name).toString());
    // Unlike the check of the shown columns, this one is sensitive to both order and letter case.
    QCOMPARE(parsed.columns(), stored);
    QVERIFY(!definition->resultColumns.empty());
    // Must come before the subtraction below, which is unsigned and would wrap round if more
    // columns were shown than stored.
    QVERIFY(definition->resultColumns.size() <= table->columns.size());
    // Only leading columns may be left out. With six stored and five shown, hidden is 1 and shown
    // column 0 is compared with stored column 1.
    const size_t hidden = table->columns.size() - definition->resultColumns.size();
    for (size_t i = 0; i < definition->resultColumns.size(); ++i) {
        const ResultColumn &shown = definition->resultColumns[i];
        const engine::Column &own = table->columns[hidden + i];
        QCOMPARE(QStringView(shown.name), QStringView(own.name));
        QCOMPARE(QStringView(shown.label), QStringView(own.label));
        QCOMPARE(shown.width, own.width);
    }
}

void SearchCycleTest::fieldTextUpperCases()
{
    // The text mixes Cyrillic with ё, a Latin letter, a space and both wildcards: upper-casing
    // must change the letters and leave the rest alone.
    const QString typed = u"ива%нов_ ё z"_s;
    QCOMPARE(fieldText(searches::Town.bindings[0], typed), u"ИВА%НОВ_ Ё Z"_s); // surname
    QCOMPARE(fieldText(searches::Town.bindings[3], typed), typed);             // house
    QCOMPARE(fieldText(searches::District.bindings[2], typed), typed);         // phone
    // The stored name is passed on as it is, since it comes from a table and not from typing.
    QCOMPARE(fieldText(searches::Address.bindings[0], typed), typed);          // stored name
    QCOMPARE(fieldText(searches::CodesByRegion.bindings[0], typed), u"ИВА%НОВ_ Ё Z"_s);
}

void SearchCycleTest::bindValuesInBindingOrder()
{
    const Criteria criteria{{u"Edit1"_s, u"ИВ"_s}, {u"Edit2"_s, u"5-23"_s}, {u"Edit4"_s, u" 1"_s}};
    // The pairs follow the fields Edit1 to Edit5, not the numbers in the parameter names: Edit2
    // goes to Name_param5. Text gets a closing percent sign, a missing field becomes a bare one,
    // and the leading space in the house number is kept.
    const QList<std::pair<QString, QString>> expected = {
        {u"Name_param"_s, u"ИВ%"_s},  {u"Name_param5"_s, u"5-23%"_s}, {u"Name_param2"_s, u"%"_s},
        {u"Name_param3"_s, u" 1%"_s}, {u"Name_param4"_s, u"%"_s},
    };
    QCOMPARE(bindValues(searches::Town, criteria), expected);

    // An organization name gets a percent sign on both sides, so ЛЕС also matches in the middle of
    // a name.
    QCOMPARE(bindValues(searches::Organization, {{u"Edit1"_s, u"ЛЕС"_s}}),
             (QList<std::pair<QString, QString>>{{u"Name_param"_s, u"%ЛЕС%"_s}, {u"Name_param1"_s, u"%"_s}}));
    // The region gets no percent sign at all, which makes the match exact.
    QCOMPARE(bindValues(searches::CodesByRegion, {{u"DBComboBoxEh1"_s, u"МИНСК"_s}}),
             (QList<std::pair<QString, QString>>{{u"Name_param1"_s, u"МИНСК"_s}}));
}

void SearchCycleTest::search_data()
{
    QTest::addColumn<const SearchDefinition *>("definition");
    QTest::addColumn<Criteria>("criteria");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QList<FixtureValue>>("values");
    QTest::addColumn<SearchOutcome>("outcome");

    using V = QList<FixtureValue>;
    const auto found = SearchOutcome::Found;
    // The last entry is the row with only a name. A search without criteria must list it, although
    // a bare percent pattern alone does not match a null in SQL.
    const V allTownPhones = {u"2-00-01"_s, u"5-23-45"_s, u"5-23-99"_s, u"7-11-00"_s, std::nullopt};

    QTest::newRow("town, all empty lists blanks too")
        << &searches::Town << Criteria{} << u"Tel"_s << allTownPhones << found;
    QTest::newRow("town, empty texts same as none")
        << &searches::Town
        << Criteria{{u"Edit1"_s, {}}, {u"Edit2"_s, {}}, {u"Edit3"_s, {}}, {u"Edit4"_s, {}}, {u"Edit5"_s, {}}}
        << u"Tel"_s << allTownPhones << found;
    // The row with a blank phone is expected too, so this text has to act like an empty field and
    // not like a prefix.
    QTest::newRow("town, 05234 imposes no phone criterion")
        << &searches::Town << Criteria{{u"Edit2"_s, u"05234"_s}} << u"Tel"_s << allTownPhones << found;
    // The digits are typed with a space but stored with dashes, and still find both 5-23 phones.
    QTest::newRow("town, phone digits") << &searches::Town << Criteria{{u"Edit2"_s, u"5 23"_s}} << u"Tel"_s
                                        << V{u"5-23-45"_s, u"5-23-99"_s} << found;
    // With the closing percent sign the pattern is И%ОВ%, which also takes in ИВАНОВА; ИЛЬИН ПЕТР
    // has no ОВ after its first letter.
    QTest::newRow("town, percent inside is a wildcard")
        << &searches::Town << Criteria{{u"Edit1"_s, u"И%ОВ"_s}} << u"Fio"_s
        << V{u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"ИВАНОВА ОЛЬГА"_s} << found;
    QTest::newRow("town, underscore inside is a wildcard")
        << &searches::Town << Criteria{{u"Edit1"_s, u"И_ЬИН"_s}} << u"Fio"_s << V{u"ИЛЬИН ПЕТР"_s} << found;
    // Two rows are on ЛЕНИНА. Flat 34 begins with 3 and stays, flat 5 drops out.
    QTest::newRow("town, a flat narrows out private houses")
        << &searches::Town << Criteria{{u"Edit3"_s, u"ЛЕНИНА"_s}, {u"Edit5"_s, u"3"_s}} << u"Fio"_s
        << V{u"ИВАНОВ ИВАН ИВАНОВИЧ"_s} << found;
    // The space after the surname shuts out ИВАНОВА, so typed text must not be trimmed.
    QTest::newRow("town, trailing space counts")
        << &searches::Town << Criteria{{u"Edit1"_s, u"ИВАНОВ "_s}} << u"Fio"_s << V{u"ИВАНОВ ИВАН ИВАНОВИЧ"_s} << found;
    QTest::newRow("district, all empty") << &searches::District << Criteria{} << u"Fio"_s
                                         << V{u"СИДОРОВ"_s, u"ИВАНОВ"_s, u"ИВАНЕНКО"_s} << found;
    // СИДОРОВ lives in the settlement but has another name, and ИВАНОВ has the name but lives
    // elsewhere; one row meets both.
    QTest::newRow("district, settlement and name")
        << &searches::District << Criteria{{u"DBComboBoxEh1"_s, u"Д. БОРКИ"_s}, {u"Edit1"_s, u"ИВАН"_s}} << u"Fio"_s
        << V{u"ИВАНЕНКО"_s} << found;
    QTest::newRow("district, 05234") << &searches::District << Criteria{{u"Edit2"_s, u"05234"_s}} << u"Fio"_s
                                     << V{u"СИДОРОВ"_s, u"ИВАНОВ"_s, u"ИВАНЕНКО"_s} << found;
    QTest::newRow("organization, word from the middle")
        << &searches::Organization << Criteria{{u"Edit1"_s, u"ЛЕС"_s}} << u"Tel"_s
        << V{u"5-23-10"_s, u"5-23-11"_s, u"2-44-00"_s} << found;
    // The list holds one blank value: a row was found and its department is empty. An empty list
    // would mean no row at all.
    QTest::newRow("organization, name and phone")
        << &searches::Organization << Criteria{{u"Edit1"_s, u"ЛЕСХОЗ"_s}, {u"Edit2"_s, u"52311"_s}} << u"Otdel"_s
        << V{std::nullopt} << found;
    QTest::newRow("organization, quotes in the name")
        << &searches::Organization << Criteria{{u"Edit1"_s, u"\"ЛЕСОПИЛКА\""_s}} << u"Otdel"_s << V{u"ДИРЕКТОР"_s}
        << found;
    // The address search reports NoRule with rows as well as without, as the next case shows, so
    // callers can't tell from the outcome whether anything was found.
    QTest::newRow("address, full name as prefix") << &searches::Address << Criteria{{u"Naim"_s, u"ТАВРИНСКИЙ ЛЕСХОЗ"_s}}
                                                  << u"Ul"_s << V{u"ЛЕСНАЯ"_s} << SearchOutcome::NoRule;
    QTest::newRow("address, none") << &searches::Address << Criteria{{u"Naim"_s, u"ОАО \"ЛЕСОПИЛКА\""_s}} << u"Ul"_s
                                   << V{} << SearchOutcome::NoRule;
    QTest::newRow("global district") << &searches::GlobalDistrict << Criteria{{u"Edit1"_s, u"ИВАН"_s}} << u"Fio"_s
                                     << V{u"ИВАНОВ"_s, u"ИВАНЕНКО"_s} << found;
    QTest::newRow("global town") << &searches::GlobalTown << Criteria{{u"Edit2"_s, u"7"_s}} << u"Fio"_s
                                 << V{u"ПЕТРОВ ОЛЕГ"_s} << found;
    QTest::newRow("global town, all empty")
        << &searches::GlobalTown << Criteria{} << u"Tel"_s << allTownPhones << found;
    QTest::newRow("region, exact name") << &searches::CodesByRegion << Criteria{{u"DBComboBoxEh1"_s, u"МИНСКАЯ"_s}}
                                        << u"Np"_s << V{u"МИНСК"_s, u"БОРИСОВ"_s} << SearchOutcome::NoRule;
    // МИНСК is the beginning of МИНСКАЯ, so a prefix match would wrongly find two rows here.
    QTest::newRow("region, partial name finds nothing")
        << &searches::CodesByRegion << Criteria{{u"DBComboBoxEh1"_s, u"МИНСК"_s}} << u"Np"_s << V{}
        << SearchOutcome::NoRule;
    // An empty region lists nothing, whereas the empty settlement search below lists the whole
    // table.
    QTest::newRow("region, empty") << &searches::CodesByRegion << Criteria{} << u"Np"_s << V{} << SearchOutcome::NoRule;
    QTest::newRow("settlement, prefix") << &searches::CodesBySettlement << Criteria{{u"Edit1"_s, u"БОР"_s}} << u"Kod"_s
                                        << V{u"0177"_s} << found;
    QTest::newRow("settlement, all empty")
        << &searches::CodesBySettlement << Criteria{} << u"Kod"_s << V{u"017"_s, u"0177"_s, u"0162"_s} << found;
}

void SearchCycleTest::search()
{
    QFETCH(const SearchDefinition *, definition);
    QFETCH(Criteria, criteria);
    QFETCH(QString, column);
    QFETCH(QList<FixtureValue>, values);
    QFETCH(SearchOutcome, outcome);

    Query query(definition->templateText);
    QCOMPARE(runSearch(query, *definition, criteria), outcome);
    QVERIFY(query.isActive());
    QCOMPARE(columnValues(query, column), values);
    // A result with rows starts on the first one; an empty result has no current row, shown as -1.
    QCOMPARE(query.currentRow(), values.isEmpty() ? -1 : 0);
}

// The same cycle for a window: it returns before the rows are known, and the outcome
// is the same once the query has finished.
void SearchCycleTest::searchInBackground()
{
    QFETCH(const SearchDefinition *, definition);
    QFETCH(Criteria, criteria);
    QFETCH(QString, column);
    QFETCH(QList<FixtureValue>, values);
    QFETCH(SearchOutcome, outcome);

    Query query(definition->templateText);
    QSignalSpy finished(&query, &Query::searchFinished);
    startSearch(query, *definition, criteria);
    QVERIFY(query.isSearching());
    // No event loop has run since the start, so the finish can't have been reported yet.
    // QTRY_COMPARE below runs the loop while it waits.
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!query.isSearching());
    QVERIFY(query.isActive());
    // startSearch gives no outcome, so it is worked out from the query, and only after
    // searchFinished.
    QCOMPARE(searchOutcome(query, *definition), outcome);
    QCOMPARE(columnValues(query, column), values);
    QCOMPARE(query.currentRow(), values.isEmpty() ? -1 : 0);
}

void SearchCycleTest::newSearchReplacesTheRunningOne()
{
    Query query(searches::Town.templateText);
    QSignalSpy finished(&query, &Query::searchFinished);
    QSignalSpy cancelled(&query, &Query::searchCancelled);
    QList<int> shown; // the row count at each reset
    connect(&query, &RowSource::resultReset, this, [&] { shown.append(query.rowCount()); });
    // No one is called ЯКОВЛЕВ, so if this search's result were ever shown, a zero would appear in
    // the list of row counts.
    startSearch(query, searches::Town, {{u"Edit1"_s, u"ЯКОВЛЕВ"_s}});
    // Started before events are processed, while the first search still counts as running; that
    // one is reported as cancelled, not finished.
    startSearch(query, searches::Town, {{u"Edit1"_s, u"ИВАН"_s}});
    QCOMPARE(cancelled.count(), 1);
    QTRY_COMPARE(finished.count(), 1);
    // Lets background work on the global pool end and then delivers its pending events, so a late
    // result of the first search would show up in the checks below.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Only the second search's rows were ever shown.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!shown.contains(0));
    QCOMPARE(searchOutcome(query, searches::Town), SearchOutcome::Found);
    QCOMPARE(columnValues(query, u"Fio"_s), (QList<FixtureValue>{u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"ИВАНОВА ОЛЬГА"_s}));
}

void SearchCycleTest::nothingFoundOnlyWithoutRows()
{
    // The first row of the town table has a blank key: still a row found.
    Query town(searches::Town.templateText);
    // ЛЕС matches only the street ЛЕСНАЯ, in the row whose name is blank.
    QCOMPARE(runSearch(town, searches::Town, {{u"Edit3"_s, u"ЛЕС"_s}}), SearchOutcome::Found);
    QCOMPARE(town.rowCount(), 1);
    // The key value is blank while the outcome is Found, so the outcome must depend on the row
    // count and not on the key.
    QCOMPARE(town.value(QString(QStringView(searches::Town.keyColumn).toString())), FixtureValue());

    QCOMPARE(runSearch(town, searches::Town, {{u"Edit1"_s, u"ЯКОВЛЕВ"_s}}), SearchOutcome::NothingFound);
    // An empty result is still an open one: the query stays active with zero rows.
    QVERIFY(town.isActive());
    QCOMPARE(town.rowCount(), 0);

    Query settlement(searches::CodesBySettlement.templateText);
    QCOMPARE(runSearch(settlement, searches::CodesBySettlement, {{u"Edit1"_s, u"ЯЯ"_s}}), SearchOutcome::NothingFound);
    Query organization(searches::Organization.templateText);
    QCOMPARE(runSearch(organization, searches::Organization, {{u"Edit2"_s, u"9"_s}}), SearchOutcome::NothingFound);
}

void SearchCycleTest::searchesDoNotLeak()
{
    Query query(searches::Town.templateText);
    // Both people called ИВАН match the name, but ИВАНОВА has no flat, so one row is left.
    QCOMPARE(runSearch(query, searches::Town, {{u"Edit1"_s, u"ИВАН"_s}, {u"Edit5"_s, u"3"_s}}), SearchOutcome::Found);
    QCOMPARE(columnValues(query, u"Fio"_s), QList<FixtureValue>{u"ИВАНОВ ИВАН ИВАНОВИЧ"_s});

    // The second search names only a phone: the surname and flat of the first are gone.
    QCOMPARE(runSearch(query, searches::Town, {{u"Edit2"_s, u"5"_s}}), SearchOutcome::Found);
    // ИЛЬИН proves that nothing was carried over: he matches neither the earlier surname nor the
    // earlier flat.
    QCOMPARE(columnValues(query, u"Fio"_s), (QList<FixtureValue>{u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"ИЛЬИН ПЕТР"_s}));

    QCOMPARE(runSearch(query, searches::Town, {}), SearchOutcome::Found);
    QCOMPARE(query.rowCount(), 5);
}

void SearchCycleTest::preparesOnce()
{
    Query query(searches::District.templateText);
    // Creating a query does not prepare it; the first search does, and close keeps the prepared
    // state.
    QVERIFY(!query.isPrepared());
    runSearch(query, searches::District, {});
    QVERIFY(query.isPrepared());
    query.close();
    QVERIFY(query.isPrepared());

    // Later searches use the prepared query: the file is not looked for again.
    QVERIFY(QFile::remove(u"pphones.db"_s));
    QCOMPARE(runSearch(query, searches::District, {{u"Edit1"_s, u"СИД"_s}}), SearchOutcome::Found);
    QCOMPARE(query.rowCount(), 1);
}

void SearchCycleTest::missingTable()
{
    QVERIFY(QFile::remove(u"gphones.db"_s));
    Query query(searches::GlobalTown.templateText);
    try {
        runSearch(query, searches::GlobalTown, {});
        // Reached only if runSearch does not throw; QFAIL then records the failure and returns
        // from the test.
        QFAIL("searched a missing table");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"gphones.db"_s), qPrintable(error.message()));
    }
    QVERIFY(!query.isActive());
    // After a failed search the query is neither open nor prepared, so no half-made state remains.
    QVERIFY(!query.isPrepared());
    // The attempt must not create an empty database file in place of the missing one.
    QVERIFY(!QFile::exists(u"gphones.db"_s));
}

void SearchCycleTest::missingTableInBackground()
{
    QVERIFY(QFile::remove(u"gphones.db"_s));
    Query query(searches::Town.templateText);
    QSignalSpy started(&query, &Query::searchStarted);
    try {
        // A missing table is reported by an exception from the call itself, before any background
        // work, so the caller has to catch it here and not wait for a signal.
        startSearch(query, searches::Town, {});
        QFAIL("started a search of a missing table");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"gphones.db"_s), qPrintable(error.message()));
    }
    // searchStarted must not be sent for a search that never ran, or a window that reacts to it
    // would wait for an end that does not come.
    QCOMPARE(started.count(), 0);
    QVERIFY(!query.isSearching());
    QVERIFY(!query.isActive());
    QVERIFY(!QFile::exists(u"gphones.db"_s));
}

QTEST_GUILESS_MAIN(SearchCycleTest)
#include "search_cycle_test.moc"
