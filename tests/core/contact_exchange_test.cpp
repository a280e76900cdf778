// vCard and CSV in and out of the phone book: round trips, files shaped like those of
// phones and mail programs, bad input, the import plan, and the store's import.

#include "core/contact_export.h"
#include "core/contact_import.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/phone_book_store.h"
#include "engine/code_pages.h"
#include "support/test_support.h"
#include "support/tables/phone_book_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::BookRecord;
using test::NullMark;

namespace {

// Gives test text as Windows-1251 bytes. A character outside the code page ends the whole run
// through qFatal, because then the test data itself is wrong and no result of a test using it
// would mean anything.
QByteArray cp1251(const QString &text)
{
    const auto bytes = engine::encodeCodePage(engine::CodePage::Windows1251, lookupText(text));
    if (!bytes)
        qFatal("not in Windows-1251: %s", qPrintable(text));
    return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

QByteArray koi8(const QString &text)
{
    // The same rule as in cp1251(): text that does not fit the code page stops the run.
    const auto bytes = engine::encodeCodePage(engine::CodePage::Koi8R, lookupText(text));
    if (!bytes)
        qFatal("not in KOI8-R: %s", qPrintable(text));
    return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

// QUOTED-PRINTABLE as phones write it: every byte past ASCII as =XX, soft line breaks
// ("=" at the end of a line) every 60 characters or so.
QByteArray qp(const QByteArray &bytes)
{
    QByteArray out;
    int column = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // A plain "=" has to be escaped too, or the reader would take it for the start of an
        // escape: it becomes "=3D", while the Windows-1251 byte of "Ё" becomes "=A8". Other ASCII
        // bytes pass as they are.
        const QByteArray piece = byte >= 0x80 || c == '=' ? "=" + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0')
                                                          : QByteArray(1, c);
        // The break is made before a piece that would pass column 60, so an "=XX" is never cut.
        // Twenty escaped bytes fill a line exactly (20 * 3 = 60) and the next one starts a new
        // line. Two bytes of one UTF-8 letter may well land on different lines, which the reader
        // has to cope with.
        if (column + piece.size() > 60) {
            out.append("=\r\n");
            column = 0;
        }
        out.append(piece);
        column += int(piece.size());
    }
    return out;
}

// Lines joined with CRLF, each ending in one.
QByteArray crlf(const QList<QByteArray> &lines)
{
    // A list item that already holds line breaks, such as a value from qp() or a folded photo,
    // goes in unchanged and simply covers several physical lines.
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + "\r\n";
    return out;
}

// A record as the tests compare it: the four fields, then "column=value" for each left-out value.
QStringList described(const ContactRecord &record)
{
    // Left-out values follow in the order the reader stored them, so a comparison checks that
    // order as well. Columns are numbered from 0: a second phone shows as "2=52345" and a second
    // e-mail as "3=...".
    QStringList out{record.fields.fio, record.fields.adr, record.fields.tel, record.fields.mail};
    for (const LeftOutValue &left : record.leftOut)
        out << u"%1=%2"_s.arg(left.column).arg(left.value);
    return out;
}

QList<QStringList> described(const ContactFile &file)
{
    QList<QStringList> out;
    for (const ContactRecord &record : file.records)
        out << described(record);
    return out;
}

BookRecord asBookRecord(const PhoneBookFields &fields)
{
    BookRecord record;
    // The book gives back NULL for a field that was stored empty, so an empty value has to be
    // expected as NullMark and not as an empty text.
    for (const QString &value : {fields.fio, fields.adr, fields.tel, fields.mail})
        record << (value.isEmpty() ? NullMark : value);
    return record;
}

// Awkward records, every one within the fields' sizes so that the book keeps them whole.
QList<PhoneBookFields> awkwardRecords(bool onlyWindows1251)
{
    // Most of these values hold something that has a meaning of its own in vCard or CSV:
    // separators, quotes, backslashes, line breaks, card keywords, header names. A record with all
    // four fields empty is among them and must survive as a record too.
    QList<PhoneBookFields> records = {
        {u"Ёлкин Пётр Семёнович"_s, u"ул. Шёлковая, д. 5, кв. 7"_s, u"8(029)111-22-33"_s, u"elkin@tut.by"_s},
        {u"Иванов \"Ваня\" Иван"_s, u"д. «Борок», дом \"5\""_s, u"5-23-45"_s, u"\"ivan\"@mail.by"_s},
        {u"Петров; Пётр, мл."_s, u"ул. Мира; дом 2, кв. 3"_s, u"1,2;3"_s, u"a;b,c@x.by"_s},
        {u"Сидоров\nСергей"_s, u"ул. Ленина, 1\nподъезд 2\n"_s, u"2-22-22"_s, QString()},
        {u"Обратная \\ черта \\n"_s, u"C:\\книги\\new"_s, u"\\"_s, u"x\\y@z.by"_s},
        {u"Только имя"_s, QString(), QString(), QString()},
        {QString(), QString(), u"7-77-77"_s, QString()},
        {QString(), QString(), QString(), QString()},
        {u"  Пробелы по краям  "_s, u" адрес "_s, u" 1 "_s, u" m@x.by "_s},
        {u"FIO"_s, u"ADR"_s, u"TEL"_s, u"MAIL"_s},
        // A link's scheme is dropped only where the card says the value is a link.
        {u"BEGIN:VCARD"_s, u"END:VCARD"_s, u"tel:5-23-45"_s, u"mailto:a@b.by"_s},
        // Full width: 30, 40, 15 and 40 characters; Cyrillic makes the lines fold mid-way.
        {u"Константинопольский Александр"_s + u"Ё"_s, u"Тавринский район, деревня Большие Озёра,"_s,
         u"+375 (29) 12345"_s, u"konstantinopolsky.aleksandr@example.by"_s.left(40)},
        {u"Запятая,в,имени"_s, u",,,"_s, u";;;"_s, u"\"\"\"\""_s},
        {u"№ 5 — «кавычки» ‰"_s, u"€ ± §"_s, QString(), QString()},
        // Google's separator of several values means nothing in a file of our own columns.
        {u"Один ::: два"_s, u"ул. Мира ::: 1"_s, u"5-23 ::: 45"_s, u"a ::: b@x.by"_s},
    };
    // Windows-1251 has no byte for these characters, and one such value would make that export
    // refuse the whole list.
    if (!onlyWindows1251)
        records.append({u"Emoji 😀 и 中文"_s, u"Straße Ω"_s, u"☎ 123"_s, u"ü@ö.de"_s});
    // A byte-order mark that begins a value is a character of it, not a mark of the file.
    if (!onlyWindows1251)
        records.append({u"\uFEFFFIO"_s, u"\uFEFF\uFEFFадрес"_s, QString(), QString()});
    return records;
}

// Backup file names are built from the time passed in, so a fixed time lets the tests compare
// whole names.
const QDateTime BackupTime(QDate(2026, 12, 16), QTime(15, 30, 0));

} // namespace

// Tests of the readers and writers on plain bytes stand beside tests that go through a real book
// file. Qt Test pairs a slot ending in _data with the slot of the same name and runs that slot
// once for each row.
class ContactExchangeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTripThroughBook_data();
    void roundTripThroughBook();
    void vcardLinesAreFoldedAndEscaped();
    void vcardOfOneRecord();
    void csvUtf8HasBomAndHeader();
    void csvWindows1251RefusesUnmappable();
    void phoneAndMailProgramCards_data();
    void phoneAndMailProgramCards();
    void skippedPropertiesAreNoted();
    void csvExports_data();
    void csvExports();
    void explicitColumnMapping();
    void badInput_data();
    void badInput();
    void planFlags();
    void planDescriptions();
    void importBacksUpAndAddsInOneTransaction();
    void failedImportAddsNothing();
    void backupNamesNeverClash();
    void undoRemovesOnlyUnchangedImportedRecords();
    void undoIsForgottenForAnotherBook();

private:
    test::ScratchWorkingDir m_workDir;
};

// Qt Test calls this before each test function and each data row, so a row starts with an empty
// book that no earlier row has touched. The relative file names used in the tests are resolved in
// this scratch directory.
void ContactExchangeTest::init()
{
    QVERIFY(m_workDir.enter());
    test::copyEmptyBook(m_workDir.path());
}

void ContactExchangeTest::cleanup()
{
    m_workDir.leave();
}

// The tags are the test's own. The test compares them with "vcard" and "csv" and treats what is
// left as Windows-1251, so a new format needs a branch there as well as a row here.
void ContactExchangeTest::roundTripThroughBook_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("vCard") << u"vcard"_s;
    QTest::newRow("CSV UTF-8") << u"csv"_s;
    QTest::newRow("CSV Windows-1251") << u"cp1251"_s;
}

// Records stored in one book, exported, and imported into an empty book come out as they went in.
void ContactExchangeTest::roundTripThroughBook()
{
    QFETCH(QString, format);
    const QList<PhoneBookFields> records = awkwardRecords(format == u"cp1251"_s);
    QList<BookRecord> expected;
    for (const PhoneBookFields &fields : records) {
        // A check of the test data first: a value longer than its field would be cut by the book,
        // and the round trip would then fail for a reason that has nothing to do with the
        // exchange. Length is counted in code points, so an emoji is one character here although
        // it takes two UTF-16 units.
        for (int column = 0; column < PhoneBookStore::FieldCount; ++column)
            QVERIFY2(contactField(fields, column).toUcs4().size() <= PhoneBookStore::fieldSize(column),
                     qPrintable(contactField(fields, column)));
        expected << asBookRecord(fields);
    }

    PhoneBookStore source;
    source.open(test::BookFile);
    for (const PhoneBookFields &fields : records)
        source.append(fields);
    // Comparing the source book before the export tells a fault in storing from a fault in writing
    // or reading the file.
    QCOMPARE(test::bookRecords(test::BookFile), expected);

    // The export takes what the store gives back and not the list above, so the way from the book
    // to the file is covered as well.
    const QList<PhoneBookFields> stored = phoneBookRecords(source);
    const QByteArray bytes = format == u"vcard"_s ? writeVCards(stored)
                             : format == u"csv"_s ? writeContactsCsv(stored, CsvEncoding::Utf8)
                                                  : writeContactsCsv(stored, CsvEncoding::Windows1251);
    // The reader gets nothing but the bytes. Format and charset have to be recognised from the
    // content, which the next checks confirm.
    const ContactSource read = readContacts(bytes);
    QCOMPARE(read.format, format == u"vcard"_s ? ContactFormat::VCard : ContactFormat::Csv);
    if (read.csv)
        QCOMPARE(read.csv->charset, format == u"cp1251"_s ? ContactCharset::Windows1251 : ContactCharset::Utf8);
    // A note reports something that was not carried over, so a file of our own must give none.
    QVERIFY(read.file.notes.isEmpty());

    // Both books have the same file name, so the second one needs a directory of its own.
    QDir().mkdir(u"other"_s);
    test::copyEmptyBook(m_workDir.filePath(u"other"_s));
    PhoneBookStore target;
    target.open(u"other/"_s + test::BookFile);
    // Planning against the empty book must neither set a value aside nor find one too long: each
    // record has one value per field, and the lengths were checked above.
    const ImportPlan plan = planImport(read.file, target);
    QCOMPARE(plan.records.size(), records.size());
    for (const PlannedRecord &planned : plan.records) {
        QVERIFY(planned.record.leftOut.isEmpty());
        QVERIFY(planned.tooLong.isEmpty());
    }
    QCOMPARE(target.importRecords(plan.fields(), BackupTime).added, records.size());
    // The whole list is compared, so the order of the records has to survive the trip too, not
    // only their values.
    QCOMPARE(test::bookRecords(u"other/"_s + test::BookFile), expected);
}

void ContactExchangeTest::vcardLinesAreFoldedAndEscaped()
{
    QList<PhoneBookFields> records = awkwardRecords(false);
    // Long values fold several times, with two-, three- and four-byte characters at every offset.
    const QString mixed = u"Ёж😀中"_s;
    // One repeat of the mixed text is 2 + 2 + 4 + 3 = 11 bytes of UTF-8, so thirty repeats make a
    // name of 330 bytes. Putting 0 to 3 one-byte letters in front moves the place where a fold
    // would meet a character. The phone is made wholly of characters that need escaping, so its
    // folds fall among escape pairs.
    for (int shift = 0; shift < 4; ++shift)
        records.append({QString(shift, u'x') + mixed.repeated(30), u"ул. "_s.repeated(40), u"\n,;"_s.repeated(30), {}});
    const QByteArray bytes = writeVCards(records);
    QVERIFY(bytes.endsWith("END:VCARD\r\n"));
    // Splitting at LF alone, and not at CRLF, lets the loop find a line that lacks its CR. The LF
    // at the very end leaves one empty piece, which the loop passes over.
    const QList<QByteArray> lines = bytes.split('\n');
    int folded = 0;
    for (QByteArray line : lines) {
        if (line.isEmpty())
            continue;
        QVERIFY2(line.endsWith('\r'), line.constData());
        line.chop(1);
        // 75 bytes is the line length vCard recommends, not counting the line break. The CR is
        // already gone here, while the space that begins a continuation line counts.
        QVERIFY2(line.size() <= 75, line.constData());
        // No character is cut in two by a fold.
        QVERIFY2(isValidUtf8(line), line.constData());
        // The CR of the line end has been removed, so one found now would be a bare CR inside a
        // value.
        QVERIFY(!line.contains('\r'));
        // A leading space marks a continuation line, so this counts folds and not long values.
        folded += line.startsWith(' ') ? 1 : 0;
    }
    // Makes sure the checks in the loop really met folded lines. The bound is low: a single
    // 330-byte name needs at least four folds, and four such names were added.
    QVERIFY(folded >= 20);
    // And the cards read back as they were written.
    QCOMPARE(readContacts(bytes).file.records.size(), records.size());
    // The last record has the three-letter shift, and its phone holds thirty line breaks, commas
    // and semicolons. If unfolding or unescaping lost a character, it would show here.
    QCOMPARE(readContacts(bytes).file.records.last().fields.fio, records.last().fio);
    QCOMPARE(readContacts(bytes).file.records.last().fields.tel, records.last().tel);
}

void ContactExchangeTest::vcardOfOneRecord()
{
    const QByteArray bytes =
        writeVCards({{u"Петров; Пётр, мл. Иванович"_s, u"ул. Мира; 2,\nкв. 3"_s, u"5-23-45"_s, u"a\\b@x.by"_s}});
    // N is made from the name by splitting at spaces: the first word is the family name, the
    // second the given name, and the rest goes together into the third part. Semicolons and commas
    // of the text get a backslash, while those that separate the parts stay bare. The address goes
    // whole into the street part, the third of seven, and its line break becomes a backslash and
    // "n".
    QCOMPARE(bytes, crlf({"BEGIN:VCARD", "VERSION:3.0", u"FN:Петров\\; Пётр\\, мл. Иванович"_s.toUtf8(),
                          u"N:Петров\\;;Пётр\\,;мл. Иванович;;"_s.toUtf8(), u"ADR:;;ул. Мира\\; 2\\,\\nкв. 3;;;;"_s.toUtf8(),
                          "TEL:5-23-45", "EMAIL:a\\\\b@x.by", "END:VCARD"}));
}

void ContactExchangeTest::csvUtf8HasBomAndHeader()
{
    const QByteArray bytes = writeContactsCsv({{u"Иванов, Иван"_s, QString(), u"5\"2"_s, u"a\nb"_s}}, CsvEncoding::Utf8);
    // Quotes stand only round values that hold a comma, a quote or a line break, and a quote
    // inside is doubled, so 5"2 becomes "5""2". An empty field is written as nothing between two
    // commas. The LF inside the last value stays a bare LF although the lines end in CRLF.
    QCOMPARE(bytes, "\xEF\xBB\xBF"_ba + u"FIO,ADR,TEL,MAIL\r\n\"Иванов, Иван\",,\"5\"\"2\",\"a\nb\"\r\n"_s.toUtf8());
    const QByteArray windows = writeContactsCsv({{u"Ёлкин"_s, QString(), QString(), QString()}}, CsvEncoding::Windows1251);
    // Windows-1251 output has no byte-order mark and starts straight with the header.
    QCOMPARE(windows, "FIO,ADR,TEL,MAIL\r\n"_ba + cp1251(u"Ёлкин"_s) + ",,,\r\n");
}

// One character without a Windows-1251 byte stops the export with an error, so the user never gets
// a file with characters silently replaced.
void ContactExchangeTest::csvWindows1251RefusesUnmappable()
{
    try {
        // The first record is fine and the second has "ß" in its address, so the message must name
        // record 2, counted from 1, then the field and the character with its code point. The
        // three parts are looked for separately, which leaves the rest of the wording free.
        writeContactsCsv({{u"Ёлкин"_s, {}, {}, {}}, {u"Мюллер"_s, u"Straße"_s, {}, {}}}, CsvEncoding::Windows1251);
        QFAIL("no error");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"Запись 2"_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"Адрес"_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"«ß» (U+00DF)"_s), qPrintable(error.message()));
    }
}

// The rows fix the rules for choosing among several values. A phone or e-mail marked as preferred
// wins over earlier ones, PREF=1 wins over PREF=2, and an empty TEL is passed over. The name comes
// from FN; without it, from the family, given and middle parts of N, leaving out a title such as
// "д-р"; and without both, from the first part of ORG. Address parts are joined with ", " and
// empty parts are dropped.
void ContactExchangeTest::phoneAndMailProgramCards_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Rows have the form made by described(). In the first one PREF makes the second phone the
    // record's own, and the other two follow as "2=52345" and "2=80162223344", in file order.
    QTest::addColumn<QList<QStringList>>("expected");

    // An older phone: vCard 2.1, names and addresses in Windows-1251 QUOTED-PRINTABLE with
    // soft line breaks, bare type words, the preferred phone second.
    QTest::newRow("2.1 QUOTED-PRINTABLE Windows-1251")
        << crlf({"BEGIN:VCARD", "VERSION:2.1",
                 "N;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:" + qp(cp1251(u"Иванов;Иван;Иванович;;"_s)),
                 "TEL;HOME:52345", "TEL;CELL;PREF:+375291234567", "TEL;WORK;VOICE:80162223344",
                 "ADR;HOME;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:" +
                     qp(cp1251(u";;ул. Ленина, 1, кв. 15, подъезд 2, этаж 3, домофон 15;Тавринск;;225000;Беларусь"_s)),
                 "EMAIL;PREF;INTERNET:ivanov@mail.by", "END:VCARD"})
        << QList<QStringList>{{u"Иванов Иван Иванович"_s,
                               u"ул. Ленина, 1, кв. 15, подъезд 2, этаж 3, домофон 15, Тавринск, 225000, Беларусь"_s,
                               u"+375291234567"_s, u"ivanov@mail.by"_s, u"2=52345"_s, u"2=80162223344"_s}};

    // Android's export: 2.1, UTF-8 QUOTED-PRINTABLE with a soft break inside a letter's bytes, FN and N.
    QTest::newRow("2.1 QUOTED-PRINTABLE UTF-8")
        << crlf({"BEGIN:VCARD", "VERSION:2.1",
                 "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + qp(u"Кузнецова;Ольга;;;"_s.toUtf8()),
                 "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" +
                     qp(u"Кузнецова Ольга Владимировна (работа, склад)"_s.toUtf8()),
                 "TEL;CELL:+375 29 700-00-01", "NOTE;ENCODING=QUOTED-PRINTABLE:=D0=B7=D0=B0=D0=BC=D0=B5",
                 "END:VCARD", "BEGIN:VCARD", "VERSION:2.1", "N:;;;;",
                 "TEL;CELL:+375 29 700-00-02", "END:VCARD"})
        << QList<QStringList>{{u"Кузнецова Ольга Владимировна (работа, склад)"_s, QString(), u"+375 29 700-00-01"_s,
                               QString()},
                              {QString(), QString(), u"+375 29 700-00-02"_s, QString()}};

    // An iPhone or a Mac: 3.0 with groups, several phones (the preferred one second), a
    // label in its group, a photo folded over many lines, Ё.
    QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    // Forty pieces of 27 characters give 1080 characters after the property name, enough to need
    // many folds.
    for (int i = 0; i < 40; ++i)
        photo += "/9j/4AAQSkZJRgABAQAAAQABAAD";
    QByteArray photoFolded;
    // Each part after the first gets CRLF and a space in front, so a physical line has at most 75
    // characters. The 1107 characters become 15 lines, and the reader has to join them again
    // before it can pass over the photo.
    for (qsizetype i = 0; i < photo.size(); i += 74)
        photoFolded += (i ? "\r\n " : "") + photo.mid(i, 74);
    // The prefix such as "item2." has to be dropped before the property is recognised. The escaped
    // comma in the street comes back as a plain one, and the phone with type=pref wins although it
    // stands second. ORG leaves no trace in the record because FN already gives the name.
    QTest::newRow("3.0 groups and several phones")
        << crlf({"BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Apple Inc.//iPhone OS 17.0//EN",
                 u"N:Пётров;Семён;Ёсифович;;"_s.toUtf8(), u"FN:Пётров Семён Ёсифович"_s.toUtf8(),
                 u"ORG:ОАО Тавринский завод;"_s.toUtf8(), "item1.TEL;type=HOME;type=VOICE:8 0162 52-34-56",
                 "item2.TEL;type=CELL;type=VOICE;type=pref:+375 29 111-22-33", "item2.X-ABLabel:_$!<Mobile>!$_",
                 "item3.EMAIL;type=INTERNET:petrov@work.by", "item4.EMAIL;type=INTERNET;type=pref:petrov@home.by",
                 u"item5.ADR;type=HOME;type=pref:;;ул. Советская\\, 5;Тавринск;;225000;Беларусь"_s.toUtf8(),
                 "item5.X-ABADR:by", photoFolded, "END:VCARD"})
        << QList<QStringList>{{u"Пётров Семён Ёсифович"_s, u"ул. Советская, 5, Тавринск, 225000, Беларусь"_s,
                               u"+375 29 111-22-33"_s, u"petrov@home.by"_s, u"2=8 0162 52-34-56"_s,
                               u"3=petrov@work.by"_s}};

    // Thunderbird or a CardDAV server: 4.0, phones as tel: links, PREF=n, quoted types, no FN in the second.
    QTest::newRow("4.0 PREF and tel: links")
        << crlf({"BEGIN:VCARD", "VERSION:4.0", u"FN:Сидорова Анна"_s.toUtf8(), u"N:Сидорова;Анна;;;"_s.toUtf8(),
                 "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+375-17-222-33-44",
                 "TEL;VALUE=uri;PREF=1;TYPE=cell:tel:+375-29-555-66-77", "EMAIL;PREF=2:anna@work.by",
                 "EMAIL;PREF=1:anna@home.by", "END:VCARD", "BEGIN:VCARD", "VERSION:4.0",
                 u"N:Орлов;Олег;Олегович;д-р;"_s.toUtf8(), "END:VCARD"})
        << QList<QStringList>{{u"Сидорова Анна"_s, QString(), u"+375-29-555-66-77"_s, u"anna@home.by"_s,
                               u"2=+375-17-222-33-44"_s, u"3=anna@work.by"_s},
                              {u"Орлов Олег Олегович"_s, QString(), QString(), QString()}};

    // A Unix mail program: KOI8-R text written as 8-bit bytes, LF line ends, a folded line.
    QTest::newRow("KOI8-R 8-bit, LF")
        << ("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=KOI8-R:"_ba + koi8(u"Лебедев Лев"_s) +
            "\nADR;CHARSET=koi8-r:;;"_ba + koi8(u"пр. Мира, "_s) + "\n "_ba + koi8(u"д. 9"_s) + ";;;;\nEND:VCARD\n"_ba)
        << QList<QStringList>{{u"Лебедев Лев"_s, u"пр. Мира, д. 9"_s, QString(), QString()}};

    // Outlook: 2.1 with only N, a LANGUAGE parameter, a company card named by ORG, an empty TEL.
    QTest::newRow("Outlook 2.1, name from N and ORG")
        << crlf({"BEGIN:VCARD", "VERSION:2.1", u"N;LANGUAGE=ru;CHARSET=utf-8:Кузнецов;Олег"_s.toUtf8(),
                 "TEL;WORK;VOICE:", "TEL;WORK;VOICE:(0162) 52-00-00", "END:VCARD", "BEGIN:VCARD", "VERSION:2.1",
                 u"ORG;CHARSET=utf-8:Горгаз;Аварийная служба"_s.toUtf8(), "TEL;WORK;VOICE:104", "END:VCARD"})
        << QList<QStringList>{{u"Кузнецов Олег"_s, QString(), u"(0162) 52-00-00"_s, QString()},
                              {u"Горгаз"_s, QString(), u"104"_s, QString()}};

    // A UTF-16 file with a byte-order mark, as some Windows programs save.
    {
        const QString text = u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Юрьев Юрий\r\nTEL:1-11-11\r\nEND:VCARD\r\n"_s;
        QByteArray utf16 = "\xFF\xFE";
        // The low byte goes first, to match the FF FE mark: "Ю", U+042E, becomes 2E 04. The high
        // byte is wrapped in a QByteArray because two plain chars joined with "+" would be added
        // as numbers.
        for (const QChar c : text)
            utf16 += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
        QTest::newRow("UTF-16LE") << utf16
                                  << QList<QStringList>{{u"Юрьев Юрий"_s, QString(), u"1-11-11"_s, QString()}};
    }
}

void ContactExchangeTest::phoneAndMailProgramCards()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, expected);
    const ContactSource source = readContacts(bytes);
    QCOMPARE(source.format, ContactFormat::VCard);
    // The whole file is compared at once, so a missing, extra or reordered card fails the row just
    // as a wrong field does.
    QCOMPARE(described(source.file), expected);
}

// The note names the properties in the order they were first met, with a count for each: NOTE
// comes twice and gives "NOTE (2)". The group prefix is removed and the name is put in upper case.
// UID has no field in the book either, yet it is not reported.
void ContactExchangeTest::skippedPropertiesAreNoted()
{
    const ContactSource source = readContacts(crlf({"BEGIN:VCARD", "VERSION:3.0", "FN:A", "NOTE:x", "PHOTO:abc",
                                                    "NOTE:y", "item1.X-ABLabel:z", "UID:1", "END:VCARD"}));
    QCOMPARE(source.file.notes,
             QStringList{u"Не переносятся свойства карточек, для которых в книге нет полей: NOTE (2), PHOTO (1), X-ABLABEL (1)."_s});
}

// The separator is found from the content: comma, semicolon or tab. In the first row " ::: " parts
// two phones inside one cell, so the record keeps the first number, and the second joins the
// left-out values ahead of the one from the next phone column. Where the full-name column is
// empty, the name is put together from the family and given names.
void ContactExchangeTest::csvExports_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("expected");
    // Only columns that feed no field are expected in the notes. The given-name and family-name
    // columns of the first row are not listed, even for the record whose full name was used.
    QTest::addColumn<QString>("notes");

    QTest::newRow("Google")
        << (u"Name,Given Name,Family Name,Group Membership,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,"
            u"Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Address 1 - Type,Address 1 - Formatted\r\n"
            u"Иванов Иван,Иван,Иванов,* myContacts,* Other,ivan@gmail.com,Mobile,+375 29 111-11-11 ::: +375 29 "
            u"222-22-22,Home,52345,Home,\"ул. Мира, 1\nТавринск\"\r\n"
            u",Пётр,Петров,* myContacts,,,Mobile,,,,,\r\n"_s)
               .toUtf8()
        << QList<QStringList>{{u"Иванов Иван"_s, u"ул. Мира, 1\nТавринск"_s, u"+375 29 111-11-11"_s,
                               u"ivan@gmail.com"_s, u"2=+375 29 222-22-22"_s, u"2=52345"_s},
                              {u"Петров Пётр"_s, QString(), QString(), QString()}}
        << u"Не переносятся столбцы: «Group Membership», «E-mail 1 - Type», «Phone 1 - Type», «Phone 2 - Type», "
           u"«Address 1 - Type»."_s;

    // Outlook in Russian: semicolons, Windows-1251, names in three columns.
    QTest::newRow("Outlook, Russian, Windows-1251")
        << cp1251(u"\"Имя\";\"Отчество\";\"Фамилия\";\"Адрес эл. почты\";\"Телефон дом.\";\"Мобильный телефон\"\r\n"
                  u"\"Анна\";\"Сергеевна\";\"Ёжикова\";\"anna@tut.by\";\"52-34-56\";\"\"\r\n"
                  u"\"Борис\";\"\";\"\";\"\";\"\";\"+375 33 000-00-00\"\r\n"_s)
        << QList<QStringList>{{u"Ёжикова Анна Сергеевна"_s, QString(), u"52-34-56"_s, u"anna@tut.by"_s},
                              {u"Борис"_s, QString(), u"+375 33 000-00-00"_s, QString()}}
        << QString();

    // The byte-order mark must not stick to the first heading, or "Имя" would not be recognised.
    // The columns stand in another order than the book's fields, so they have to be matched by
    // heading and not by position.
    QTest::newRow("Russian spreadsheet, tabs, BOM")
        << ("\xEF\xBB\xBF"_ba + u"Имя\tТелефон\tАдрес\tE-mail\tЗаметка\nСемёнов С.\t5-55-55\tул. Садовая, 3\ts@x.by\tдруг\n"_s.toUtf8())
        << QList<QStringList>{{u"Семёнов С."_s, u"ул. Садовая, 3"_s, u"5-55-55"_s, u"s@x.by"_s}}
        << u"Не переносятся столбцы: «Заметка»."_s;

    // A header without records is a valid file with nothing in it. A file without even a header is
    // refused, as the rows of badInput_data() show.
    QTest::newRow("header only") << "FIO,ADR,TEL,MAIL\r\n"_ba << QList<QStringList>{} << QString();
}

void ContactExchangeTest::csvExports()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, expected);
    QFETCH(QString, notes);
    const ContactSource source = readContacts(bytes);
    QCOMPARE(source.format, ContactFormat::Csv);
    QCOMPARE(described(source.file), expected);
    // An empty expected text stands for a file that gives no notes.
    QCOMPARE(source.file.notes.join(u'\n'), notes);
}

void ContactExchangeTest::explicitColumnMapping()
{
    const QByteArray bytes = u"Кто;Где;Номер\nЛьвов;ул. Мира;1-11\n"_s.toUtf8();
    // With no heading recognised, the plain call refuses the file. With true as the second
    // argument the same bytes are accepted, and choosing the columns is left to the caller.
    QVERIFY_THROWS_EXCEPTION(EngineError, readContacts(bytes));
    const ContactSource source = readContacts(bytes, true);
    // Until the caller chooses, all three columns are set to Ignore, so no value is assigned by
    // guesswork.
    QCOMPARE(source.columns, QList<ContactColumn>(3, ContactColumn::Ignore));
    // The choices go by position: the first entry is for "Кто", the second for "Где", the third
    // for "Номер". No column is given as e-mail, so that field comes out empty.
    const ContactFile file =
        contactsFromCsv(*source.csv, {ContactColumn::Name, ContactColumn::Address, ContactColumn::Phone});
    // The outer parentheses are needed because the preprocessor does not respect braces: the
    // commas in the list would otherwise split the macro's arguments.
    QCOMPARE(described(file), (QList<QStringList>{{u"Львов"_s, u"ул. Мира"_s, u"1-11"_s, QString()}}));
    QVERIFY(file.notes.isEmpty());
}

void ContactExchangeTest::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n";
    QTest::newRow("no END:VCARD") << card + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\n"
                                  << u"Строка 5: карточка не закрыта: нет END:VCARD до конца файла."_s;
    QTest::newRow("BEGIN inside a card")
        << "BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n"_ba
        << u"Строка 1: карточка не закрыта: нет END:VCARD до следующей BEGIN:VCARD (строка 3)."_s;
    QTest::newRow("broken QUOTED-PRINTABLE")
        << card + "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:=D0=9G\r\nEND:VCARD\r\n"
        << u"Строка 7: неверная кодировка QUOTED-PRINTABLE: после «=» нужны две шестнадцатеричные цифры, а стоит «=9G»."_s;
    // The soft break has no next line to join. The error is the missing END:VCARD and not a broken
    // encoding.
    QTest::newRow("soft break at the end of the file")
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;QUOTED-PRINTABLE:=D0=B0=\r\n"_ba
        << u"Строка 1: карточка не закрыта: нет END:VCARD до конца файла."_s;
    // In a card, text without a CHARSET has to be UTF-8. The reader does not fall back to
    // Windows-1251 as it does for CSV, where one of the rows above has such text without any mark.
    QTest::newRow("invalid UTF-8")
        << card + "BEGIN:VCARD\r\nFN:" + cp1251(u"Ёлкин"_s) + "\r\nEND:VCARD\r\n"
        << u"Строка 6: текст свойства FN не в кодировке UTF-8, а другая кодировка (CHARSET=) не указана."_s;
    // Here a charset was given, so the message lacks the part about a missing CHARSET that the row
    // above expects.
    QTest::newRow("UTF-8 said, other bytes")
        << "BEGIN:VCARD\r\nTEL:1\r\nADR;CHARSET=UTF-8:;;" + cp1251(u"ул."_s) + ";;;;\r\nEND:VCARD\r\n"
        << u"Строка 3: текст свойства ADR не в кодировке UTF-8."_s;
    QTest::newRow("unknown CHARSET") << "BEGIN:VCARD\r\nFN;CHARSET=ebcdic:A\r\nEND:VCARD\r\n"_ba
                                     << u"Строка 2: неизвестная кодировка CHARSET=ebcdic (читаются UTF-8, "
                                        u"Windows-1251 и KOI8-R)."_s;
    QTest::newRow("broken BASE64") << "BEGIN:VCARD\r\nFN;ENCODING=b:!!!\r\nEND:VCARD\r\n"_ba
                                   << u"Строка 2: неверная кодировка BASE64 в свойстве FN."_s;
    QTest::newRow("version 5") << "BEGIN:VCARD\r\nVERSION:5.0\r\nEND:VCARD\r\n"_ba
                               << u"Строка 2: версия vCard «5.0» не поддерживается (читаются 2.1, 3.0 и 4.0)."_s;
    // Only a new BEGIN:VCARD may follow a finished card. The stray line is quoted as it stands.
    QTest::newRow("text between cards") << card + "hello\r\n" + card
                                        << u"Строка 5: ожидалось начало карточки BEGIN:VCARD, а стоит «hello»."_s;
    QTest::newRow("line without a colon") << "BEGIN:VCARD\r\nFN\r\nEND:VCARD\r\n"_ba
                                          << u"Строка 2: строка карточки без двоеточия между именем свойства и "
                                             u"значением: «FN»."_s;
    {
        QByteArray many;
        many.reserve(MaxContactRecords * 30 + 100);
        for (int i = 0; i < 100000; ++i)
            many += "BEGIN:VCARD\nFN:A\nEND:VCARD\n";
        QTest::newRow("100000 cards") << many
                                      << u"Строка 150001: в файле больше 50000 карточек, а за один раз "
                                         u"импортируется не больше 50000."_s;
    }
    // The length counts the property name but not the line end: 10485760 + 5 for "NOTE:" =
    // 10485765. The limit holds even for a property that would be passed over anyway.
    QTest::newRow("10 MB line in a vCard")
        << card + "BEGIN:VCARD\r\nNOTE:" + QByteArray(10 * 1024 * 1024, 'x') + "\r\nEND:VCARD\r\n"
        << u"Строка 6: строка длиной 10485765 байт, а строка файла контактов не длиннее 1048576 байт."_s;
    QTest::newRow("binary file") << "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"_ba
                                 << u"Строка 2: в файле двоичные данные (байт 0x1a): это не файл CSV."_s;
    // The same check words its message for a card here, since the file begins as a vCard. Again
    // the _ba suffix is needed to carry the zero byte into the data.
    QTest::newRow("NUL in a card") << card + "BEGIN:VCARD\r\nFN:A\0B\r\nEND:VCARD\r\n"_ba
                                   << u"Строка 6: в файле двоичные данные (байт 0x00): это не файл vCard."_s;
    QTest::newRow("CSV unbalanced quote") << "FIO,TEL\r\nA,1\r\n\"B,2\r\nC,3\r\n"_ba
                                          << u"Строка 3: кавычка, открытая в этой строке, не закрыта до конца файла."_s;
    QTest::newRow("CSV text after a closing quote")
        << "FIO,TEL\r\n\"A\"x,1\r\n"_ba
        << u"Строка 2: после закрывающей кавычки стоит «x», а должен быть разделитель или конец строки."_s;
    // A quote may open a value but not stand inside an unquoted one. The message shows the value
    // only up to the quote.
    QTest::newRow("CSV quote inside a value") << "FIO,TEL\r\nA,1\r\n5\" floppy,2\r\n"_ba
                                              << u"Строка 3: кавычка внутри значения без кавычек: «5\"». Значение "
                                                 u"с кавычкой берут в кавычки, а саму кавычку удваивают."_s;
    QTest::newRow("CSV inconsistent columns") << "FIO,ADR,TEL,MAIL\r\nA,,,\r\n\"B\nC\",1,2\r\n"_ba
                                              << u"Строка 3: значений в строке 3, а столбцов в заголовке 4."_s;
    // The mark promises UTF-8, so there is no fallback to Windows-1251. The literal is in two
    // parts because the F of "FIO" is a hex digit and would otherwise be read as part of the last
    // escape.
    QTest::newRow("CSV BOM but Windows-1251") << "\xEF\xBB\xBF" "FIO\r\nA\r\n"_ba + cp1251(u"Ёж"_s) + "\r\n"
                                              << u"Строка 3: файл помечен как UTF-8 (BOM), но текст не в UTF-8."_s;
    QTest::newRow("CSV undefined byte") << "FIO\r\n\xC0\r\n\x98\r\n"_ba
                                        << u"Строка 3: текст не в UTF-8 и не в Windows-1251 (байт 0x98)."_s;
    QTest::newRow("CSV unknown header") << "Кто,Где\r\nА,Б\r\n"_ba
                                        << u"Строка 1: ни один столбец заголовка («Кто», «Где») не известен как "
                                           u"Ф.И.О., адрес, телефон или e-mail. Первая строка файла CSV должна быть "
                                           u"заголовком, например FIO,ADR,TEL,MAIL."_s;
    // No property name adds to the length here, so it is exactly 10 * 1024 * 1024.
    QTest::newRow("CSV 10 MB line") << "FIO\r\n" + QByteArray(10 * 1024 * 1024, 'x') + "\r\n"
                                    << u"Строка 2: строка длиной 10485760 байт, а строка файла контактов не "
                                       u"длиннее 1048576 байт."_s;
    QTest::newRow("empty file") << QByteArray() << u"Файл CSV пуст: нет даже строки заголовка."_s;
    // A lone line break has no BEGIN:VCARD, so it is taken for CSV, and a blank line does not
    // count as a header.
    QTest::newRow("no cards") << "\r\n"_ba << u"Файл CSV пуст: нет даже строки заголовка."_s;
}

// Each bad file is refused as a whole with a message naming the line.
void ContactExchangeTest::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        const ContactSource source = readContacts(bytes);
        // Reached only if the reader accepts the bytes; the record count in the message shows how
        // much of the bad file it took.
        QFAIL(qPrintable(u"read %1 records"_s.arg(source.file.records.size())));
    } catch (const EngineError &error) {
        // The full text is compared, because the line number and the explanation are what the user
        // has to go by.
        QCOMPARE(error.message(), message);
    }
}

// Each planned record is compared with the book and with the records before it in the file. A
// match flags the later record only.
void ContactExchangeTest::planFlags()
{
    // The second record has no name, so a message about it has to identify it by its phone.
    test::appendToBook(test::BookFile, {{u"Ёлкин Пётр"_s, NullMark, u"5-23-45"_s, NullMark},
                                        {NullMark, NullMark, u"+375 29 111 22 33"_s, NullMark}});
    PhoneBookStore book;
    book.open(test::BookFile);
    ContactFile file;
    // Line numbers are set by hand because messages about two records of one file quote them.
    auto add = [&](const QString &fio, const QString &tel, qint64 line) {
        ContactRecord record;
        record.fields.fio = fio;
        record.fields.tel = tel;
        record.line = line;
        file.records.append(record);
    };
    add(u"  ЕЛКИН   пётр "_s, QString(), 1);              // the book's name, case, Ё and spacing aside
    // Only digits count: "(5) 23-45" and the book's "5-23-45" both come to 52345.
    add(u"Новиков"_s, u"(5) 23-45"_s, 2);                  // the book's phone digits
    add(u"Новиков"_s, u"375291112233"_s, 3);               // an earlier record's name, the book's second phone
    // The next record has the same digits, 777, but this one comes first and so stays without a
    // flag.
    add(u"Другой"_s, u"7-77"_s, 4);                         // nothing in common
    add(u"Третий"_s, u"777"_s, 5);                          // an earlier record's phone
    // 31 characters against 30 for the name, and 16 against 15 for the phone, give columns 0 and 2
    // as too long.
    add(QString(QString(31, u'Ж')), u"1234567890123456"_s, 6); // too long twice
    const ImportPlan plan = planImport(file, book);
    QCOMPARE(plan.records.size(), 6);
    QCOMPARE(plan.records[0].duplicates, QStringList{u"то же Ф.И.О., что у записи книги «Ёлкин Пётр»"_s});
    QCOMPARE(plan.records[1].duplicates, QStringList{u"тот же телефон, что у записи книги «Ёлкин Пётр»"_s});
    QCOMPARE(plan.records[2].duplicates,
             (QStringList{u"то же Ф.И.О., что у записи файла в строке 2"_s,
                          u"тот же телефон, что у записи книги с телефоном +375 29 111 22 33"_s}));
    QVERIFY(!plan.records[3].isFlagged());
    QCOMPARE(plan.records[4].duplicates, QStringList{u"тот же телефон, что у записи файла в строке 4"_s});
    QCOMPARE(plan.records[5].tooLong, (QList<int>{0, 2}));
    // Records are counted, not reasons: the third has two and counts once. Only the fourth has
    // none, which leaves five.
    QCOMPARE(plan.flaggedCount(), 5);
}

void ContactExchangeTest::planDescriptions()
{
    // The planned record is filled in by hand, so the wording is tested without a book or a file.
    PlannedRecord planned;
    planned.record.fields.fio = u"Константинопольский Александр Ёё"_s;
    planned.record.leftOut = {{2, u"1-11"_s}, {1, u"ул. Мира"_s}, {3, u"b@x.by"_s}};
    planned.duplicates = {u"то же Ф.И.О., что у записи книги «X»"_s};
    planned.tooLong = {0};
    // Duplicates come first, then values that are too long, then left-out ones in their stored
    // order, here columns 2, 1, 3. The name has 19 + 1 + 9 + 1 + 2 = 32 characters, and the first
    // 30 end in the space that the expected text keeps.
    QCOMPARE(describePlannedRecord(planned),
             (QStringList{u"то же Ф.И.О., что у записи книги «X»"_s,
                          u"Ф.И.О. длиннее поля: 32 знаков, в книге поместятся первые 30: "
                          u"«Константинопольский Александр »"_s,
                          u"не вошёл телефон: 1-11"_s, u"не вошёл адрес: ул. Мира"_s, u"не вошёл e-mail: b@x.by"_s}));
}

// Checks both halves of an import: a copy of the book as it was, and the new records at the end of
// the book.
void ContactExchangeTest::importBacksUpAndAddsInOneTransaction()
{
    test::appendToBook(test::BookFile, {{u"Старый"_s, NullMark, u"1"_s, NullMark}});
    PhoneBookStore book;
    book.open(test::BookFile);
    const PhoneBookStore::ImportResult result =
        book.importRecords({{u"Новый"_s, {}, u"2"_s, {}}, {u"Ж"_s.repeated(35), {}, {}, {}}}, BackupTime);
    // The record whose name is too long counts as added: it is cut and not refused.
    QCOMPARE(result.added, 2);
    QCOMPARE(QFileInfo(result.backupPath).fileName(), u"basamy-2026-12-16-153000.bak.db"_s);
    // The copy is placed in the same directory as the book.
    QCOMPARE(QFileInfo(result.backupPath).absolutePath(), QDir(m_workDir.path()).absolutePath());
    // The copy is the book before the import, a whole SQLite file; no temporary file is left.
    QCOMPARE(test::bookRecords(result.backupPath), (QList<BookRecord>{{u"Старый"_s, NullMark, u"1"_s, NullMark}}));
    // Comparing the records alone could miss damage elsewhere in the copy; "ok" is the answer of
    // SQLite's own integrity check.
    QCOMPARE(test::integrityOf(result.backupPath), u"ok"_s);
    // Exactly the book and its copy. Hidden files are included so that a temporary or journal file
    // left behind would be counted.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Cut as the record editor cuts; the first added is current.
    QCOMPARE(test::bookRecords(test::BookFile),
             (QList<BookRecord>{{u"Старый"_s, NullMark, u"1"_s, NullMark},
                                {u"Новый"_s, NullMark, u"2"_s, NullMark},
                                {u"Ж"_s.repeated(30), NullMark, NullMark, NullMark}}));
    // Rows are counted from 0, so after one old record the first new one is row 1.
    QCOMPARE(book.currentRow(), 1);
    QCOMPARE(book.undoableImportCount(), 2);
}

void ContactExchangeTest::failedImportAddsNothing()
{
    test::appendToBook(test::BookFile, {{u"Старый"_s, NullMark, NullMark, NullMark}});
    PhoneBookStore book;
    // The lock below is not released while the import waits for it, so a short wait keeps the test
    // quick.
    book.setBusyTimeout(50);
    book.open(test::BookFile);
    {
        // Another program holds the write lock: the import fails whole, after its backup.
        SqliteDatabase other(test::BookFile, SqliteDatabase::Mode::ReadWrite);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. Reading
        // stays possible, so the backup can still be made before the import meets the lock.
        other.exec(u"BEGIN IMMEDIATE"_s);
        QVERIFY_THROWS_EXCEPTION(EngineError, book.importRecords({{u"A"_s, {}, {}, {}}}, BackupTime));
        other.exec(u"ROLLBACK"_s);
    }
    QCOMPARE(test::bookRecords(test::BookFile), (QList<BookRecord>{{u"Старый"_s, NullMark, NullMark, NullMark}}));
    // The open store has to agree with the file: no record may linger in its own list after the
    // failure.
    QCOMPARE(book.recordCount(), 1);
    // Nothing was added, so there is nothing to undo.
    QCOMPARE(book.undoableImportCount(), 0);
    QCOMPARE(test::integrityOf(test::BookFile), u"ok"_s);
}

void ContactExchangeTest::backupNamesNeverClash()
{
    PhoneBookStore book;
    book.open(test::BookFile);
    QCOMPARE(QFileInfo(book.backUp(BackupTime)).fileName(), u"basamy-2026-12-16-153000.bak.db"_s);
    // The same time gives the same base name, so the second copy gets "-2" and the first is not
    // overwritten.
    QCOMPARE(QFileInfo(book.backUp(BackupTime)).fileName(), u"basamy-2026-12-16-153000-2.bak.db"_s);
    // This file was not made by the store. The next free name therefore has to be looked for on
    // disk and cannot come from a count of the backups made.
    QFile other(u"basamy-2026-12-16-153000-3.bak.db"_s);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("keep");
    other.close();
    QCOMPARE(QFileInfo(book.backUp(BackupTime)).fileName(), u"basamy-2026-12-16-153000-4.bak.db"_s);
    // The foreign file must be passed over and also left with its content untouched.
    QCOMPARE(test::fileBytes(u"basamy-2026-12-16-153000-3.bak.db"_s), "keep"_ba);
}

void ContactExchangeTest::undoRemovesOnlyUnchangedImportedRecords()
{
    test::appendToBook(test::BookFile, {{u"Старый"_s, NullMark, NullMark, NullMark}});
    PhoneBookStore book;
    book.open(test::BookFile);
    // With no import made yet, undo removes nothing, not even the record that was there before.
    QCOMPARE(book.undoLastImport(), 0);
    book.importRecords({{u"A"_s, {}, {}, {}}, {u"B"_s, {}, {}, {}}, {u"C"_s, {}, {}, {}}}, BackupTime);
    // The user edits one imported record and adds one of their own.
    book.setCurrentRow(2);
    // Row 0 is the old record and rows 1 to 3 are A, B and C, so row 2 is B.
    book.updateCurrent({u"B изменён"_s, {}, {}, {}});
    book.append({u"Свой"_s, {}, {}, {}});
    // Closing and opening again (the window's next showing) keeps what undo needs.
    book.close();
    // The same file is opened again, so the store must still know its import. Opening a different
    // book is the case where it must forget.
    book.open(test::BookFile);
    // The edited record is still counted: this number is what the import added, not what an undo
    // would remove.
    QCOMPARE(book.undoableImportCount(), 3);
    // A and C are unchanged and go. B was edited and stays, and the user's own record was never
    // part of the import.
    QCOMPARE(book.undoLastImport(), 2);
    QCOMPARE(test::bookRecords(test::BookFile),
             (QList<BookRecord>{{u"Старый"_s, NullMark, NullMark, NullMark},
                                {u"B изменён"_s, NullMark, NullMark, NullMark},
                                {u"Свой"_s, NullMark, NullMark, NullMark}}));
    QCOMPARE(book.recordCount(), 3);
    // One undo uses up the import, although one of its records is still in the book.
    QCOMPARE(book.undoableImportCount(), 0);
    QCOMPARE(book.undoLastImport(), 0);
}

void ContactExchangeTest::undoIsForgottenForAnotherBook()
{
    PhoneBookStore book;
    book.open(test::BookFile);
    book.importRecords({{u"A"_s, {}, {}, {}}}, BackupTime);
    QDir().mkdir(u"other"_s);
    test::copyEmptyBook(m_workDir.filePath(u"other"_s));
    // The other book gets a record with the same content as the imported one, so an undo that did
    // not tell the books apart could remove it.
    test::appendToBook(u"other/"_s + test::BookFile, {{u"A"_s, NullMark, NullMark, NullMark}});
    // The second book is opened without closing the first, so opening alone has to drop the memory
    // of the import.
    book.open(u"other/"_s + test::BookFile);
    QCOMPARE(book.undoableImportCount(), 0);
    QCOMPARE(book.undoLastImport(), 0);
    QCOMPARE(test::bookRecords(u"other/"_s + test::BookFile).size(), 1);
}

// Runs the tests with a QCoreApplication, so no display or GUI platform is needed.
QTEST_GUILESS_MAIN(ContactExchangeTest)
#include "contact_exchange_test.moc"
