// The print layout: pages filled with rows and broken where they are full, the
// heading with the criteria and the date, page numbers, columns that never reach
// out of the page, two-level titles, organizations' runs under their headings.

#include "core/print_layout.h"
#include "core/result_rows.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// Ten units a character (a surrogate pair is one), fixed line heights.
class FixedMeasure : public TextMeasure {
public:
    double width(const QString &text, PrintStyle style) const override
    {
        return double(text.toUcs4().size()) * (style == PrintStyle::Title ? 20 : 10);
    }
    double lineHeight(PrintStyle style) const override
    {
        switch (style) {
        case PrintStyle::Title:
            return 30;
        case PrintStyle::Text:
            return 10;
        case PrintStyle::Bold:
            return 12;
        case PrintStyle::Footer:
            return 8;
        }
        return 10;
    }
};

const QSize Page(600, 400);

std::shared_ptr<CopiedRows> numberedRows(int count)
{
    std::vector<CopiedRows::Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({u"Абонент %1"_s.arg(i), u"5-%1"_s.arg(i)});
    return std::make_shared<CopiedRows>(QStringList{u"Fio"_s, u"Tel"_s}, std::move(rows));
}

PrintDocument document(std::shared_ptr<ResultRows> rows)
{
    PrintDocument doc;
    doc.title = u"Справочник Тавринского района"_s;
    doc.criteria = {u"Фамилия: ИВАНОВ"_s, u"Телефон: 523"_s};
    doc.date = u"01.02.2026 10:00"_s;
    PrintSection section;
    section.summary = u"Найдено записей: %1"_s.arg(rows->rowCount());
    section.columns = {{u"Fio"_s, u"Фамилия, Имя, Отчество"_s, 3}, {u"Tel"_s, u"Телефон"_s, 1}};
    section.rows = std::move(rows);
    doc.sections.append(section);
    return doc;
}

QList<PrintPage> layOut(const PrintDocument &doc, int *counted = nullptr)
{
    FixedMeasure measure;
    PrintLayout layout(doc, measure, Page);
    const int pages = layout.countPages();
    if (counted)
        *counted = pages;
    QList<PrintPage> result;
    layout.layOut(pages, [&](const PrintPage &page) {
        result.append(page);
        return true;
    });
    return result;
}

QStringList textsOf(const PrintPage &page)
{
    QStringList texts;
    for (const PrintText &text : page.texts)
        texts.append(text.text);
    return texts;
}

// The first-column values of the rows on a page, in order.
QStringList rowsOn(const PrintPage &page)
{
    QStringList rows;
    for (const PrintText &text : page.texts) {
        if (text.text.startsWith(u"Абонент "_s))
            rows.append(text.text);
    }
    return rows;
}

} // namespace

class PrintLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void pagesHoldEveryRowOnce_data();
    void pagesHoldEveryRowOnce();
    void headingOnTheFirstPageOnly();
    void wideValuesAreFittedToTheirColumns_data();
    void wideValuesAreFittedToTheirColumns();
    void twoLevelTitlesShareTheUpperCell();
    void narrowColumnsKeepTheirTitles();
    void groupsKeepTheirHeadingWithARow();
    void emptySectionSaysSo();
    void manyCriteriaWrap();
    void stopsWhenAsked();
};

void PrintLayoutTest::pagesHoldEveryRowOnce_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("no rows") << 0;
    QTest::newRow("one row") << 1;
    QTest::newRow("a page and a bit") << 40;
    QTest::newRow("many pages") << 2000;
}

void PrintLayoutTest::pagesHoldEveryRowOnce()
{
    QFETCH(int, rows);
    int counted = 0;
    const QList<PrintPage> pages = layOut(document(numberedRows(rows)), &counted);
    QCOMPARE(int(pages.size()), counted);
    QVERIFY(counted >= 1);

    QStringList all;
    QList<int> perPage;
    for (const PrintPage &page : pages) {
        all += rowsOn(page);
        perPage.append(int(rowsOn(page).size()));
        // Every page numbered, out of the pages counted.
        QVERIFY2(textsOf(page).contains(PrintLayout::pageNumberText(page.number, counted)),
                 qPrintable(textsOf(page).join(u'/')));
        // Nothing reaches out of the page.
        for (const PrintText &text : page.texts)
            QVERIFY2(QRect(QPoint(0, 0), Page).contains(text.box), qPrintable(text.text));
    }
    QCOMPARE(int(all.size()), rows);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(all.at(i), u"Абонент %1"_s.arg(i));
    // Every page but the first and the last is full, with the same number of rows.
    for (qsizetype i = 1; i + 1 < perPage.size(); ++i)
        QCOMPARE(perPage.at(i), perPage.at(1));
    if (perPage.size() > 2)
        QVERIFY(perPage.at(0) < perPage.at(1)); // the heading takes its room
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) {
        int lowest = 0;
        for (const PrintText &text : pages.at(i).texts) {
            if (text.text.startsWith(u"Абонент "_s))
                lowest = std::max(lowest, text.box.bottom() + 1);
        }
        // The next row would have reached the footer.
        QVERIFY2(lowest + 11 > Page.height() - 8 - 2, qPrintable(QString::number(lowest)));
    }
    // The column titles head every page that has rows.
    for (const PrintPage &page : pages)
        QVERIFY(textsOf(page).contains(u"Телефон"_s));
}

void PrintLayoutTest::headingOnTheFirstPageOnly()
{
    const QList<PrintPage> pages = layOut(document(numberedRows(100)));
    QVERIFY(pages.size() > 1);
    const QStringList first = textsOf(pages.first());
    QCOMPARE(first.at(0), u"Справочник Тавринского района"_s);
    QVERIFY2(first.contains(u"Условия поиска: Фамилия: ИВАНОВ; Телефон: 523"_s), qPrintable(first.join(u'/')));
    QVERIFY(first.contains(u"Дата: 01.02.2026 10:00"_s));
    QVERIFY(first.contains(u"Найдено записей: 100"_s));
    const QStringList second = textsOf(pages.at(1));
    QVERIFY(!second.contains(u"Справочник Тавринского района"_s));
    QVERIFY(!second.contains(u"Найдено записей: 100"_s));
    QVERIFY(second.contains(PrintLayout::pageNumberText(2, int(pages.size()))));
}

void PrintLayoutTest::wideValuesAreFittedToTheirColumns_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    // The phone column is a quarter of 600 less its padding on both sides: 146 units, 14 characters.
    QTest::newRow("fits") << u"5-23-45"_s << u"5-23-45"_s;
    QTest::newRow("Cyrillic, cut") << u"ПЕТРОПАВЛОВСКИЙ-КАМЧАТСКИЙ"_s << u"ПЕТРОПАВЛОВСК…"_s;
    QTest::newRow("line breaks become blanks") << u"ул. Мира\n1"_s << u"ул. Мира 1"_s;
    QTest::newRow("a pair of surrogates stays whole") << u"Ёлка 😀😀😀😀😀😀😀😀😀😀"_s << u"Ёлка 😀😀😀😀😀😀😀😀…"_s;
}

void PrintLayoutTest::wideValuesAreFittedToTheirColumns()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    std::vector<CopiedRows::Row> rows{{u"Абонент 0"_s, value}};
    PrintDocument doc = document(std::make_shared<CopiedRows>(QStringList{u"Fio"_s, u"Tel"_s}, std::move(rows)));
    const QList<PrintPage> pages = layOut(doc);
    QCOMPARE(pages.size(), 1);
    const FixedMeasure measure;
    bool found = false;
    for (const PrintText &text : pages.first().texts) {
        QVERIFY(measure.width(text.text, text.style) <= text.box.width());
        QVERIFY(QStringView(text.text).isValidUtf16());
        if (text.box.left() > 300 && text.style == PrintStyle::Text) {
            QCOMPARE(text.text, shown);
            found = true;
        }
    }
    QVERIFY(found);
}

void PrintLayoutTest::twoLevelTitlesShareTheUpperCell()
{
    std::vector<CopiedRows::Row> rows{{u"ЛЕНИНА"_s, u"1"_s, u"5-23-45"_s}};
    PrintDocument doc;
    doc.title = u"Абонентарий г.Тавринска"_s;
    PrintSection section;
    section.columns = {{u"Ul"_s, u"Адрес:|Улица"_s, 2}, {u"Dom"_s, u"Адрес:|Дом"_s, 1}, {u"Tel"_s, u"Телефон"_s, 1}};
    section.rows = std::make_shared<CopiedRows>(QStringList{u"Ul"_s, u"Dom"_s, u"Tel"_s}, std::move(rows));
    doc.sections.append(section);
    const QList<PrintPage> pages = layOut(doc);
    QCOMPARE(pages.size(), 1);
    const QStringList texts = textsOf(pages.first());
    QCOMPARE(texts.count(u"Адрес:"_s), 1);
    QRect upper, street, house, phone;
    for (const PrintText &text : pages.first().texts) {
        if (text.text == u"Адрес:"_s)
            upper = text.box;
        else if (text.text == u"Улица"_s)
            street = text.box;
        else if (text.text == u"Дом"_s)
            house = text.box;
        else if (text.text == u"Телефон"_s)
            phone = text.box;
    }
    // The upper cell spans the street and the house, above them; the phone takes both levels.
    QVERIFY(upper.left() <= street.left() && upper.right() >= house.right());
    QVERIFY(upper.bottom() < street.top());
    QCOMPARE(street.top(), house.top());
    QCOMPARE(phone.top(), upper.top());
    QCOMPARE(phone.bottom(), street.bottom());
    QVERIFY(phone.left() > house.right());
}

void PrintLayoutTest::narrowColumnsKeepTheirTitles()
{
    // A twentieth of the width would cut "Телефон"; the page has room for the whole title.
    PrintDocument doc = document(numberedRows(1));
    doc.sections[0].columns = {{u"Fio"_s, u"Фамилия, Имя, Отчество"_s, 20}, {u"Tel"_s, u"Телефон"_s, 1}};
    const QList<PrintPage> pages = layOut(doc);
    QVERIFY(textsOf(pages.first()).contains(u"Телефон"_s));
    QVERIFY(textsOf(pages.first()).contains(u"Фамилия, Имя, Отчество"_s));

    // Where even the titles do not fit, the shares rule and the titles are cut.
    doc.sections[0].columns = {{u"Fio"_s, u"Фамилия, Имя, Отчество, место работы и должность"_s, 1},
                               {u"Tel"_s, u"Телефон служебный, домашний и мобильный"_s, 1}};
    const QStringList cut = textsOf(layOut(doc).first());
    QVERIFY(!cut.contains(u"Телефон служебный, домашний и мобильный"_s));
    QVERIFY2(cut.filter(u"Телефон служебный"_s).value(0).endsWith(QChar(0x2026)), qPrintable(cut.join(u'/')));
}

void PrintLayoutTest::groupsKeepTheirHeadingWithARow()
{
    // Runs of 1 to 5 departments under 60 organizations.
    std::vector<CopiedRows::Row> rows;
    QStringList names;
    for (int group = 0; group < 60; ++group) {
        names.append(u"ОРГАНИЗАЦИЯ %1"_s.arg(group));
        for (int i = 0; i <= group % 5; ++i)
            rows.push_back({u"Абонент %1"_s.arg(rows.size()), u"5-%1"_s.arg(i), names.last()});
    }
    const int rowCount = int(rows.size());
    PrintDocument doc =
        document(std::make_shared<CopiedRows>(QStringList{u"Fio"_s, u"Tel"_s, u"Naim"_s}, std::move(rows)));
    doc.sections[0].groupField = u"naim"_s;
    doc.sections[0].groupDetailLines = 1;
    doc.sections[0].groupDetails = [](const QString &name) { return QStringList{u"Адрес: "_s + name}; };

    int counted = 0;
    const QList<PrintPage> pages = layOut(doc, &counted);
    QCOMPARE(int(pages.size()), counted);
    QVERIFY(counted > 3);
    QStringList headings;
    int seen = 0;
    for (const PrintPage &page : pages) {
        seen += int(rowsOn(page).size());
        // Sorted by position: a heading is followed by its address and a row on the same page.
        QList<PrintText> texts = page.texts;
        std::ranges::stable_sort(texts, {}, [](const PrintText &t) { return t.box.top(); });
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (!texts.at(i).text.startsWith(u"ОРГАНИЗАЦИЯ"_s))
                continue;
            headings.append(texts.at(i).text);
            QVERIFY(i + 2 < texts.size());
            QCOMPARE(texts.at(i + 1).text, u"Адрес: "_s + texts.at(i).text);
            QVERIFY2(texts.at(i + 2).text.startsWith(u"Абонент "_s), qPrintable(texts.at(i + 2).text));
        }
    }
    QCOMPARE(seen, rowCount);
    QCOMPARE(headings, names);
}

void PrintLayoutTest::emptySectionSaysSo()
{
    const QList<PrintPage> pages = layOut(document(numberedRows(0)));
    QCOMPARE(pages.size(), 1);
    QVERIFY(textsOf(pages.first()).contains(PrintLayout::emptySectionText()));
    QVERIFY(textsOf(pages.first()).contains(PrintLayout::pageNumberText(1, 1)));
}

void PrintLayoutTest::manyCriteriaWrap()
{
    FixedMeasure measure;
    PrintLayout layout(PrintDocument(), measure, Page);
    const QStringList criteria = {
        u"Фамилия: ИВАНОВ"_s, u"Телефон: 523"_s,
        u"Улица: ЛЕНИНА"_s,   u"Дом: 1"_s,
        u"Кв.: 12"_s,         u"Населенный пункт: ЗАРЕЧЬЕ-ПЕРВОЕ-ВТОРОЕ-ТРЕТЬЕ-ЧЕТВЁРТОЕ-ПЯТОЕ-ШЕСТОЕ"_s};
    const QStringList lines = layout.wrap(u"Условия поиска: "_s, criteria, PrintStyle::Text, 400);
    QVERIFY(lines.size() > 2);
    for (const QString &line : lines)
        QVERIFY2(measure.width(line, PrintStyle::Text) <= 400, qPrintable(line));
    QVERIFY(lines.first().startsWith(u"Условия поиска: Фамилия: ИВАНОВ"_s));
    QVERIFY(lines.last().endsWith(QChar(0x2026)));
}

void PrintLayoutTest::stopsWhenAsked()
{
    FixedMeasure measure;
    PrintLayout layout(document(numberedRows(10000)), measure, Page);
    QCOMPARE(layout.countPages([](qint64) { return false; }), 0);
    const int pages = layout.countPages();
    QVERIFY(pages > 3);
    int taken = 0;
    QVERIFY(!layout.layOut(pages, [&](const PrintPage &) { return ++taken < 2; }));
    QCOMPARE(taken, 2);
}

QTEST_GUILESS_MAIN(PrintLayoutTest)
#include "print_layout_test.moc"
