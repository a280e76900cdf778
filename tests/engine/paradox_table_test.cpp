#include "engine/paradox_table.h"
#include "support/tables/paradox_writer.h"
#include "support/tables/pxlib_reference.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

using namespace Qt::StringLiterals;
using namespace abonentary;
namespace px = abonentary::engine::paradox;
namespace writer = abonentary::test::paradox;
using test::pxlib::Value;

namespace {

using Rows = std::vector<std::vector<std::optional<QString>>>;

struct Read {
    QStringList fields;
    Rows rows;
    QString error;
    QString damage;
    quint64 unread = 0;
    int codePage = 0;
};

Read readOurs(const QString &path, px::Table::Damage damage = px::Table::Damage::Refuse)
{
    Read read;
    try {
        px::Table table = px::Table::open(QFile::encodeName(path).toStdString(), "table.db", damage);
        read.codePage = table.codePage();
        for (const px::Field &field : table.fields())
            read.fields.append(QString::fromStdString(field.name));
        px::Record record;
        while (table.next(record)) {
            std::vector<std::optional<QString>> row;
            for (size_t i = 0; i < record.size(); ++i) {
                const auto value = record.value(i);
                row.push_back(value ? std::optional<QString>(QString::fromUtf8(value->data(), qsizetype(value->size())))
                                    : std::nullopt);
            }
            read.rows.push_back(std::move(row));
        }
        read.damage = QString::fromStdString(table.damage());
        read.unread = table.unread();
    } catch (const engine::Error &error) {
        read.error = QString::fromUtf8(error.what());
    }
    return read;
}

QString show(const std::optional<QString> &value)
{
    return value ? *value : test::NullMark;
}

// Both readers agree on every field of every record, in the same order.
void compareWithPxlib(const QString &path, const char *fallbackCodec = "windows-1251")
{
    const test::pxlib::Table theirs = test::pxlib::read(path, fallbackCodec);
    QVERIFY2(theirs.error.isEmpty(), qPrintable(theirs.error));
    const Read ours = readOurs(path);
    QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
    QCOMPARE(ours.fields, theirs.fields);
    QCOMPARE(ours.rows.size(), theirs.rows.size());
    for (size_t r = 0; r < ours.rows.size(); ++r) {
        for (size_t f = 0; f < ours.rows[r].size(); ++f) {
            if (ours.rows[r][f] != theirs.rows[r][f])
                QFAIL(qPrintable(u"record %1, field %2: ours «%3», pxlib «%4»"_s.arg(r).arg(ours.fields[qsizetype(f)])
                                     .arg(show(ours.rows[r][f]), show(theirs.rows[r][f]))));
        }
    }
}

QByteArray encode(const QString &text, int codePage)
{
    return QStringEncoder(codePage == 866 ? "IBM866" : "windows-1251").encode(text);
}

// Every byte from 0x80 to 0xFF that names a character in the code page, in runs of `size`.
QList<QByteArray> upperHalf(int codePage, int size)
{
    QByteArray all;
    for (int c = 0x80; c <= 0xFF; ++c) {
        if (!(codePage == 1251 && c == 0x98))
            all.append(char(c));
    }
    QList<QByteArray> runs;
    for (qsizetype i = 0; i < all.size(); i += size)
        runs.append(all.mid(i, size));
    return runs;
}

const QList<test::pxlib::Field> EveryType = {
    {"FIO", pxfAlpha, 30}, {"NUM", pxfNumber, 8},   {"SHORT", pxfShort, 2},   {"LONG", pxfLong, 4},
    {"FLAG", pxfLogical, 1}, {"DAY", pxfDate, 4}, {"AUTO", pxfAutoInc, 4}, {"MONEY", pxfCurrency, 8},
};

QList<QList<Value>> everyTypeRows(int codePage)
{
    QList<QList<Value>> rows;
    auto text = [&](const QString &t) { return Value::bytes(encode(t, codePage)); };
    rows.append({text(u"ИВАНОВ ИВАН ИВАНОВИЧ"_s), Value::fraction(-3), Value::whole(-5), Value::whole(-2000000000),
                 Value::flag(true), Value::whole(730000), Value::whole(1), Value::fraction(12.5)});
    rows.append({text(u"ЁЛКИН Ёж ёлкович"_s), Value::fraction(0), Value::whole(0), Value::whole(0), Value::flag(false),
                 Value::whole(1), Value::whole(2), Value::fraction(-0.01)});
    rows.append({Value::none(), Value::none(), Value::none(), Value::none(), Value::none(), Value::none(),
                 Value::none(), Value::none()});
    // As wide as the field: no zero byte ends it.
    rows.append({text(u"ЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЯ"_s), Value::fraction(1e21), Value::whole(32767),
                 Value::whole(2147483647), Value::none(), Value::whole(3652059), Value::whole(3),
                 Value::fraction(123456789.25)});
    rows.append({text(u"  пробелы  по краям  "_s), Value::fraction(-1.5e-7), Value::whole(-32767),
                 Value::whole(-2147483647), Value::flag(true), Value::whole(693596), Value::none(), Value::none()});
    // Short runs: pxlib decodes into room for two bytes a character and gives nothing for a text that needs
    // more (such as 30 box-drawing characters); readsCodePages checks full-width runs against Qt.
    for (const QByteArray &run : upperHalf(codePage, 10))
        rows.append({Value::bytes(run), Value::none(), Value::none(), Value::none(), Value::none(), Value::none(),
                     Value::none(), Value::none()});
    return rows;
}

writer::TableShape phoneBookSpec(int version, int codePage)
{
    writer::TableShape shape;
    shape.version = version;
    shape.codePage = codePage;
    shape.fields = {{"FIO", 0x01, 30}, {"ADR", 0x01, 40}, {"TEL", 0x01, 15}, {"MAIL", 0x01, 40}};
    return shape;
}

std::string phoneRecord(const QString &fio, const QString &adr, const QString &tel, const QString &mail, int codePage)
{
    return writer::alpha(encode(fio, codePage).toStdString(), 30) + writer::alpha(encode(adr, codePage).toStdString(), 40) +
           writer::alpha(encode(tel, codePage).toStdString(), 15) + writer::alpha(encode(mail, codePage).toStdString(), 40);
}

std::vector<std::string> phoneRecords(int count, int codePage)
{
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i)
        records.push_back(phoneRecord(u"АБОНЕНТ Ё %1"_s.arg(i), u"УЛ. ЛЕНИНА, %1"_s.arg(i), u"5-%1"_s.arg(i),
                                      i % 3 ? u"a%1@mail.ru"_s.arg(i) : QString(), codePage));
    return records;
}

// The bytes of a file with `change` applied.
void patch(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray le16(int value)
{
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8 & 0xFF);
}

QByteArray le32(quint32 value)
{
    return le16(int(value & 0xFFFF)) + le16(int(value >> 16));
}

} // namespace

class ParadoxTableTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void matchesPxlibOnItsTables_data();
    void matchesPxlibOnItsTables();
    void matchesPxlibOnHandWrittenTables_data();
    void matchesPxlibOnHandWrittenTables();
    void readsValuesAsText();
    void readsCodePages_data();
    void readsCodePages();
    void refusesDamage_data();
    void refusesDamage();
    void salvagesReadableRecords_data();
    void salvagesReadableRecords();
    void recognisesTablesByHeader();
    void datesInTheirUsualForm_data();
    void datesInTheirUsualForm();

private:
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // A table of 60 phone-book records in 1 KB blocks of at most 5: 12 blocks.
    QString goodTable();
    // Keeps a copy of a small table the tests made as a seed for the reader's fuzz target.
    void keepSeed(const QString &file, const QString &name);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void ParadoxTableTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void ParadoxTableTest::keepSeed(const QString &file, const QString &name)
{
    // ABONENTARY_PARADOX_SEEDS names a folder to fill; the fuzz corpus is made from it.
    const QString seeds = qEnvironmentVariable("ABONENTARY_PARADOX_SEEDS");
    if (seeds.isEmpty() || QFileInfo(file).size() > 64 * 1024)
        return;
    QFile::remove(QDir(seeds).filePath(name));
    QFile::copy(file, QDir(seeds).filePath(name));
}

QString ParadoxTableTest::goodTable()
{
    const QString file = path(u"good.db"_s);
    writer::TableShape shape = phoneBookSpec(12, 1251);
    shape.blockKb = 1;
    shape.recordsPerBlock = 5;
    writer::writeTable(file.toStdString(), shape, phoneRecords(60, 1251));
    return file;
}

void ParadoxTableTest::matchesPxlibOnItsTables_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<int>("extraRows");
    QTest::addColumn<QList<int>>("deleted");
    QTest::newRow("1251, every type") << 1251 << 0 << QList<int>{};
    QTest::newRow("866, every type") << 866 << 0 << QList<int>{};
    QTest::newRow("1251, many blocks") << 1251 << 3000 << QList<int>{};
    QTest::newRow("1251, many blocks, deleted records") << 1251 << 3000 << QList<int>{0, 1, 7, 40, 41, 42, 43, 999, 3001};
    QTest::newRow("866, deleted records") << 866 << 500 << QList<int>{3, 100, 101, 250, 504};
}

void ParadoxTableTest::matchesPxlibOnItsTables()
{
    QFETCH(int, codePage);
    QFETCH(int, extraRows);
    QFETCH(QList<int>, deleted);
    QList<QList<Value>> rows = everyTypeRows(codePage);
    for (int i = 0; i < extraRows; ++i)
        rows.append({Value::bytes(encode(u"АБОНЕНТ %1"_s.arg(i), codePage)), Value::fraction(i / 4.0),
                     Value::whole(i % 30000), Value::whole(i * 1000), Value::flag(i % 2), Value::whole(700000 + i),
                     Value::whole(i + 10), Value::none()});
    const QString file = path(u"pxlib.db"_s);
    QVERIFY(test::pxlib::write(file, EveryType, rows, codePage, deleted));
    compareWithPxlib(file);
    const Read ours = readOurs(file);
    QCOMPARE(ours.codePage, codePage);
    QCOMPARE(qsizetype(ours.rows.size()), rows.size() - deleted.size());
    keepSeed(file, u"pxlib-%1-%2-%3"_s.arg(codePage).arg(extraRows).arg(deleted.size()));
}

void ParadoxTableTest::matchesPxlibOnHandWrittenTables_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<int>("blockKb");
    QTest::addColumn<int>("perBlock");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<int>("records");
    QTest::newRow("3.0, no code page") << 3 << 0 << 1 << 0 << false << 40;
    QTest::newRow("3.5, no code page, 4 KB blocks") << 4 << 0 << 4 << 0 << false << 200;
    QTest::newRow("4.x, 866") << 9 << 866 << 2 << 0 << false << 100;
    QTest::newRow("5.x, 1251, gaps") << 10 << 1251 << 3 << 7 << false << 100;
    QTest::newRow("7, 1251, chain against file order") << 12 << 1251 << 1 << 3 << true << 50;
    QTest::newRow("7, 32 KB blocks") << 12 << 1251 << 32 << 0 << false << 1000;
    QTest::newRow("7, no records") << 12 << 1251 << 2 << 0 << false << 0;
}

void ParadoxTableTest::matchesPxlibOnHandWrittenTables()
{
    QFETCH(int, version);
    QFETCH(int, codePage);
    QFETCH(int, blockKb);
    QFETCH(int, perBlock);
    QFETCH(bool, reverse);
    QFETCH(int, records);
    writer::TableShape shape = phoneBookSpec(version, codePage);
    shape.blockKb = blockKb;
    shape.recordsPerBlock = perBlock;
    shape.reverseChain = reverse;
    const int textPage = codePage == 866 ? 866 : 1251;
    const QString file = path(u"hand.db"_s);
    writer::writeTable(file.toStdString(), shape, phoneRecords(records, textPage));
    compareWithPxlib(file);
    const Read ours = readOurs(file);
    QCOMPARE(ours.codePage, textPage);
    QCOMPARE(int(ours.rows.size()), records);
    if (records > 0) {
        // Table order is the order of the block chain, whatever the blocks' places in the file.
        const int per = perBlock > 0 ? perBlock : (blockKb * 1024 - 6) / 125;
        const int first = reverse ? (records - 1) / per * per : 0;
        QCOMPARE(show(ours.rows.front()[0]), u"АБОНЕНТ Ё %1"_s.arg(first));
        QCOMPARE(show(ours.rows.front()[3]), first % 3 ? u"a%1@mail.ru"_s.arg(first) : test::NullMark);
    }
    keepSeed(file, u"hand-%1-%2-%3"_s.arg(version).arg(codePage).arg(records));
}

void ParadoxTableTest::readsValuesAsText()
{
    const QString file = path(u"values.db"_s);
    QVERIFY(test::pxlib::write(file, EveryType, everyTypeRows(1251), 1251));
    const Read ours = readOurs(file);
    QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
    const QStringList first = {u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"-3"_s, u"-5"_s, u"-2000000000"_s,
                               u"True"_s,                 u"03.09.1999"_s, u"1"_s, u"12.5"_s};
    for (int f = 0; f < first.size(); ++f)
        QCOMPARE(show(ours.rows[0][size_t(f)]), first[f]);
    QCOMPARE(show(ours.rows[1][0]), u"ЁЛКИН Ёж ёлкович"_s);
    QCOMPARE(show(ours.rows[1][1]), u"0"_s);
    QCOMPARE(show(ours.rows[1][4]), u"False"_s);
    QCOMPARE(show(ours.rows[1][5]), u"01.01.0001"_s);
    for (const auto &value : ours.rows[2])
        QCOMPARE(show(value), test::NullMark);
    QCOMPARE(show(ours.rows[3][0]), u"ЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЯ"_s);
    QCOMPARE(show(ours.rows[3][1]), u"1e+21"_s);
    QCOMPARE(show(ours.rows[3][5]), u"31.12.9999"_s);
    QCOMPARE(show(ours.rows[4][0]), u"  пробелы  по краям  "_s);
}

void ParadoxTableTest::readsCodePages_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("headerPage");
    QTest::addColumn<int>("textPage");
    QTest::newRow("866") << 12 << 866 << 866;
    QTest::newRow("1251") << 12 << 1251 << 1251;
    QTest::newRow("0 reads as 1251") << 12 << 0 << 1251;
    QTest::newRow("1252 reads as 1251") << 12 << 1252 << 1251;
    QTest::newRow("unknown reads as 1251") << 12 << 4711 << 1251;
    QTest::newRow("3.0 has none: 1251") << 3 << 866 << 1251;
}

void ParadoxTableTest::readsCodePages()
{
    QFETCH(int, version);
    QFETCH(int, headerPage);
    QFETCH(int, textPage);
    const QString file = path(u"pages.db"_s);
    const QString text = u"Ёжик в тумане ЁЁ ёё"_s;
    std::vector<std::string> records = {phoneRecord(text, u"№ 5"_s, u"20°"_s, {}, textPage)};
    for (const QByteArray &run : upperHalf(textPage, 30))
        records.push_back(writer::alpha(run.toStdString(), 30) + writer::blank(95));
    writer::writeTable(file.toStdString(), phoneBookSpec(version, headerPage), records);
    const Read ours = readOurs(file);
    QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
    QCOMPARE(ours.codePage, textPage);
    QCOMPARE(show(ours.rows[0][0]), text);
    QCOMPARE(show(ours.rows[0][1]), u"№ 5"_s);
    QCOMPARE(show(ours.rows[0][2]), u"20°"_s);
    const char *codec = textPage == 866 ? "IBM866" : "windows-1251";
    for (size_t r = 1; r < ours.rows.size(); ++r) {
        const QByteArray bytes = QByteArray::fromStdString(records[r].substr(0, 30)).replace('\0', "");
        QCOMPARE(show(ours.rows[r][0]), QStringDecoder(codec).decode(bytes));
    }
    // The byte 1251 leaves unnamed is kept as its control character.
    if (textPage == 1251) {
        writer::writeTable(file.toStdString(), phoneBookSpec(version, headerPage),
                           {phoneRecord({}, {}, {}, {}, 1251).replace(0, 1, "\x98")});
        QCOMPARE(show(readOurs(file).rows[0][0]), QString(QChar(0x98)));
    }
}

void ParadoxTableTest::refusesDamage_data()
{
    // Offsets into goodTable(): header of 2 KB, 1 KB blocks of five 125-byte records.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("truncateTo"); // -1: the size stays
    QTest::addColumn<QString>("expected");
    const qint64 block1 = 0x800, block2 = 0x800 + 1024;
    QTest::newRow("0 bytes") << qint64(0) << QByteArray() << qint64(0) << u"файл пуст"_s;
    QTest::newRow("cut in the header's fixed part") << qint64(0) << QByteArray() << qint64(50)
                                                    << u"обрывается в заголовке"_s;
    QTest::newRow("cut in the field names") << qint64(0) << QByteArray() << qint64(0x100)
                                            << u"обрывается в заголовке"_s;
    QTest::newRow("cut in a block") << qint64(0) << QByteArray() << block2 + 300 << u"обрывается в блоке 2"_s;
    QTest::newRow("cut after a block") << qint64(0) << QByteArray() << block2 + 1024 << u"блок 3 лежит за концом"_s;
    QTest::newRow("more records than the blocks hold") << qint64(0x06) << le32(61) << qint64(-1)
                                                       << u"в заголовке записей 61, а в блоках 60"_s;
    QTest::newRow("fewer records than the blocks hold") << qint64(0x06) << le32(3) << qint64(-1)
                                                        << u"в заголовке записей 3, а в блоках 60"_s;
    QTest::newRow("record size lies") << qint64(0x00) << le16(124) << qint64(-1) << u"длина записи 124"_s;
    QTest::newRow("record size bigger than a block") << qint64(0x00) << le16(2000) << qint64(-1)
                                                     << u"длина записи 2000"_s;
    QTest::newRow("block size unknown") << qint64(0x05) << QByteArray(1, 5) << qint64(-1)
                                        << u"неверный размер блока (5)"_s;
    QTest::newRow("header size past the end") << qint64(0x02) << le16(0xF000) << qint64(-1)
                                              << u"обрывается в заголовке"_s;
    QTest::newRow("header size too small") << qint64(0x02) << le16(0x40) << qint64(-1) << u"меньше описания полей"_s;
    QTest::newRow("first block past the end") << qint64(0x0E) << le16(500) << qint64(-1)
                                              << u"блок 500 лежит за концом"_s;
    QTest::newRow("chain loops") << block1 + 4 * 1024 << le16(2) << qint64(-1) << u"замыкается в кольцо на блоке 2"_s;
    QTest::newRow("chain loops on itself") << block1 << le16(1) << qint64(-1) << u"кольцо на блоке 1"_s;
    QTest::newRow("no fields") << qint64(0x21) << le16(0) << qint64(-1) << u"нет полей"_s;
    QTest::newRow("over 255 fields") << qint64(0x21) << le16(300) << qint64(-1) << u"полей 300"_s;
    QTest::newRow("field of length 0") << qint64(0x79) << QByteArray(1, 0) << qint64(-1) << u"«FIO» нулевой длины"_s;
    QTest::newRow("alpha field longer than its record") << qint64(0x79) << QByteArray(1, char(255)) << qint64(-1)
                                                        << u"поля занимают 350"_s;
    QTest::newRow("short field of 3 bytes") << qint64(0x78) << QByteArray("\x03\x1e", 2) << qint64(-1)
                                            << u"длиной 30 байт вместо 2"_s;
    QTest::newRow("unknown field type") << qint64(0x7A) << QByteArray(1, 0x30) << qint64(-1)
                                        << u"«ADR» неизвестного типа (код 48)"_s;
    QTest::newRow("memo field") << qint64(0x7C) << QByteArray(1, 0x0C) << qint64(-1)
                                << u"поле 3 «TEL»: поля типа «мемо (M)» не поддерживаются"_s;
    QTest::newRow("graphic field") << qint64(0x7E) << QByteArray(1, 0x10) << qint64(-1) << u"«MAIL»: поля типа «графика"_s;
    QTest::newRow("encrypted") << qint64(0x5C) << le32(0x12345678) << qint64(-1) << u"зашифрована"_s;
    QTest::newRow("field names never end") << qint64(0x1A0) << QByteArray(0x800 - 0x1A0, 'x') << qint64(-1)
                                           << u"имена полей обрываются"_s;
    QTest::newRow("block length not a whole record") << block2 + 4 << le16(100) << qint64(-1)
                                                     << u"блок 2: неверная длина данных (100)"_s;
    QTest::newRow("block length past the block") << block2 + 4 << le16(125 * 9) << qint64(-1)
                                                 << u"блок 2: неверная длина данных"_s;
    QTest::newRow("block length below empty") << block2 + 4 << le16(0x10000 - 300) << qint64(-1)
                                              << u"неверная длина данных (-300)"_s;
    QTest::newRow("records but no blocks") << qint64(0x0E) << le16(0) << qint64(-1)
                                           << u"в заголовке записей 60, а в блоках 0"_s;
    QTest::newRow("index file") << qint64(0x04) << QByteArray(1, 1) << qint64(-1) << u"не таблица данных Paradox"_s;
    QTest::newRow("unknown version") << qint64(0x39) << QByteArray(1, 13) << qint64(-1)
                                     << u"не таблица данных Paradox"_s;
    QTest::newRow("SQLite file") << qint64(0) << QByteArray("SQLite format 3\0", 16) << qint64(-1)
                                 << u"не таблица данных Paradox"_s;
}

void ParadoxTableTest::refusesDamage()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, truncateTo);
    QFETCH(QString, expected);
    const QString file = goodTable();
    QVERIFY(readOurs(file).error.isEmpty());
    if (!bytes.isEmpty())
        patch(file, offset, bytes);
    if (truncateTo >= 0)
        QVERIFY(QFile::resize(file, truncateTo));
    const Read ours = readOurs(file);
    QVERIFY2(ours.error.startsWith(u"table.db: "_s), qPrintable(ours.error));
    QVERIFY2(ours.error.contains(expected), qPrintable(ours.error));
    keepSeed(file, u"damaged-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
}

void ParadoxTableTest::salvagesReadableRecords_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("truncateTo");
    QTest::addColumn<int>("readable");
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("damage");
    const qint64 block2 = 0x800 + 1024;
    QTest::newRow("whole") << qint64(0) << QByteArray() << qint64(-1) << 60 << 0 << QString();
    QTest::newRow("cut in block 3") << qint64(0) << QByteArray() << block2 + 1024 + 200 << 10 << 50
                                    << u"обрывается в блоке 3"_s;
    QTest::newRow("loop after block 4") << block2 + 2 * 1024 << le16(1) << qint64(-1) << 20 << 40 << u"кольцо"_s;
    QTest::newRow("bad length in block 2") << block2 + 4 << le16(7) << qint64(-1) << 5 << 55 << u"длина данных"_s;
    QTest::newRow("more records claimed") << qint64(0x06) << le32(70) << qint64(-1) << 60 << 10 << u"записей 70"_s;
    QTest::newRow("absurd count claimed") << qint64(0x06) << le32(0xFFFFFFFF) << qint64(-1) << 60 << 36
                                          << u"записей 4294967295"_s;
}

void ParadoxTableTest::salvagesReadableRecords()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, truncateTo);
    QFETCH(int, readable);
    QFETCH(int, unread);
    QFETCH(QString, damage);
    const QString file = goodTable();
    if (!bytes.isEmpty())
        patch(file, offset, bytes);
    if (truncateTo >= 0)
        QVERIFY(QFile::resize(file, truncateTo));
    const Read ours = readOurs(file, px::Table::Damage::Salvage);
    QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
    QCOMPARE(int(ours.rows.size()), readable);
    QCOMPARE(ours.unread, quint64(unread));
    QVERIFY2(damage.isEmpty() ? ours.damage.isEmpty() : ours.damage.contains(damage), qPrintable(ours.damage));
    for (int i = 0; i < readable; ++i)
        QCOMPARE(show(ours.rows[size_t(i)][0]), u"АБОНЕНТ Ё %1"_s.arg(i));
}

void ParadoxTableTest::recognisesTablesByHeader()
{
    const QString file = goodTable();
    const QByteArray head = test::fileBytes(file).left(px::SniffSize);
    QVERIFY(px::looksLikeTable(head.toStdString()));
    QVERIFY(!px::looksLikeTable(head.left(0x40).toStdString()));
    const QByteArray sqlite = test::fileBytes(QDir(test::sampleDir()).filePath(u"basamy.db"_s)).left(px::SniffSize);
    QVERIFY(!px::looksLikeTable(sqlite.toStdString()));
    QByteArray index = head;
    index[4] = 1; // a primary index (.px) has the same header with another file type
    QVERIFY(!px::looksLikeTable(index.toStdString()));
}

void ParadoxTableTest::datesInTheirUsualForm_data()
{
    QTest::addColumn<int>("days");
    QTest::newRow("1 January 1") << 1;
    QTest::newRow("28 February 1900") << 693654;
    QTest::newRow("1 March 1900") << 693655;
    QTest::newRow("29 February 2000") << 730179;
    QTest::newRow("1 January 2025") << 739252;
    QTest::newRow("31 December 9999") << 3652059;
}

void ParadoxTableTest::datesInTheirUsualForm()
{
    QFETCH(int, days);
    QCOMPARE(QString::fromStdString(px::dateText(days)),
             QDate::fromJulianDay(days + 1721425).toString(u"dd.MM.yyyy"_s));
}

QTEST_GUILESS_MAIN(ParadoxTableTest)
#include "paradox_table_test.moc"
