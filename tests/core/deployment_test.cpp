/*
 * Exercises the unpacking of a zip archive into a working folder, the removal of the unpacked
 * tables, and the size, ceiling and reserve arithmetic behind both. Free helpers write archives
 * with libzip, alter header fields byte by byte and produce SQLite tables with a pending log; the
 * test class then runs an extraction and compares the returned report with what is really on disk.
 * Before each data row, init() builds a fresh folder with a phone book and one old table, so rows
 * share no state. QVERIFY and QCOMPARE return only from the function they stand in, so a failure
 * inside a helper does not by itself stop the calling test.
 */
#include "core/byte_size.h"
#include "core/deployment.h"
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// File is stored uncompressed and Deflated is compressed; Link and Fifo are stored like File but
// also get Unix mode bits. Only Folder goes in without a data source.
enum class Kind { File, Deflated, Link, Folder, Fifo };

// An aggregate, so a row can give just a name and data and get a stored regular file. The name is
// raw bytes because some rows need sequences that are not valid UTF-8. For a Link the data is the
// link's target.
struct TestEntry {
    QByteArray name;
    QByteArray data;
    Kind kind = Kind::File;
    zip_flags_t nameEncoding = ZIP_FL_ENC_GUESS;
};
using TestEntries = QList<TestEntry>;
using Contents = QMap<QString, QByteArray>;

// Writes a zip archive with libzip; the entries' bytes stay alive until zip_close has copied them.
void writeArchive(const QString &path, const TestEntries &entries, const char *password = nullptr,
                  zip_uint16_t encryption = ZIP_EM_NONE)
{
    // ZIP_TRUNCATE drops whatever archive is already at the path, which lets
    // limitsWholeExtraction() write its second archive over the first.
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY2(archive, "cannot create the test archive");
    for (const TestEntry &entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == Kind::Folder) {
            index = zip_dir_add(archive, entry.name.constData(), entry.nameEncoding);
        } else {
            // The final 0 tells libzip not to free the buffer, which still belongs to the entry's
            // QByteArray.
            zip_source_t *source = zip_source_buffer(archive, entry.data.constData(), entry.data.size(), 0);
            index = zip_file_add(archive, entry.name.constData(), source, entry.nameEncoding);
            // zip_file_add() takes over the source only when it succeeds. Freeing it after a
            // success would release it twice, not freeing it after a failure would leak it.
            if (index < 0)
                zip_source_free(source);
        }
        QVERIFY2(index >= 0, zip_strerror(archive));
        const bool deflate = entry.kind == Kind::Deflated;
        // Storing is asked for explicitly, since libzip would otherwise pick its default method,
        // deflate, and the "stored" rows would not be stored.
        QCOMPARE(zip_set_file_compression(archive, index, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0), 0);
        // For Unix entries the upper 16 bits of the external attributes hold the file mode.
        // S_IFLNK | 0777 is 0xa1ff, so the attribute becomes 0xa1ff0000.
        if (entry.kind == Kind::Link)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        if (entry.kind == Kind::Fifo)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, (S_IFIFO | 0644u) << 16);
        if (encryption != ZIP_EM_NONE)
            QCOMPARE(zip_file_set_encryption(archive, index, encryption, password), 0);
    }
    // zip_close() does the real writing, so errors in reading the sources, compressing or
    // encrypting surface here and not in the loop.
    QVERIFY2(zip_close(archive) == 0, zip_strerror(archive));
}

// Reads four little-endian bytes: 78 56 34 12 give 0x12345678. Each byte passes through quint8
// first, because a signed char such as 0x80 would otherwise widen to 0xffffff80 and set the higher
// bytes too. The caller must make sure that at + 3 is inside the array.
quint32 readU32(const QByteArray &bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16 |
           quint32(quint8(bytes[at + 3])) << 24;
}

// The two-byte counterpart of readU32(): 2e 01 give 0x012e, or 302. The shift is done in int,
// hence the outer cast back to 16 bits.
quint16 readU16(const QByteArray &bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// Stores the value low byte first, so 10 becomes 0a 00 00 00. It overwrites in place, which keeps
// the length of the archive and all offsets recorded in it valid.
void writeU32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Also decides how patchEntry() applies its value: a checksum is XORed with it, a size is replaced
// by it.
enum class Field { Crc, Size };

// Rewrites the checksum or the unpacked size of the named entry in its local header and in the
// central directory alike, the way a damaged or forged archive would carry them.
QByteArray patchEntry(QByteArray zip, const QByteArray &name, Field field, quint32 value)
{
    // The end record is searched from the back because it closes the archive, while the same four
    // bytes could also occur in packed data. It holds the entry count at offset 10 and the start
    // of the central directory at offset 16. These narrow fields suffice only for archives that
    // need no ZIP64 records.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    const quint16 count = readU16(zip, end + 10);
    qsizetype at = readU32(zip, end + 16);
    for (int i = 0; i < count; ++i) {
        // In a central directory header the name length is at offset 28 and the position of the
        // entry's local header at offset 42.
        const quint16 nameLength = readU16(zip, at + 28);
        const qsizetype local = readU32(zip, at + 42);
        // The fixed part of a central header is 46 bytes long and the name follows it directly.
        // The comparison covers the full entry name, folders included, and the first match is the
        // one patched.
        if (zip.mid(at + 46, nameLength) == name) {
            // The central header has one more two-byte field in front than the local one, so the
            // same values sit two bytes further on: 16 against 14 for the checksum, 24 against 22
            // for the unpacked size.
            const int central = field == Field::Crc ? 16 : 24, header = field == Field::Crc ? 14 : 22;
            // XOR with a nonzero value is sure to change the checksum without knowing it: 1 flips
            // its lowest bit. A size is written as given.
            writeU32(zip, at + central, field == Field::Crc ? readU32(zip, at + central) ^ value : value);
            writeU32(zip, local + header, field == Field::Crc ? readU32(zip, local + header) ^ value : value);
            return zip;
        }
        // Steps over the fixed part, the name, the extra field (length at 30) and the comment
        // (length at 32). For "gphones.db" with neither extra field nor comment that is 46 + 10 =
        // 56 bytes.
        at += 46 + nameLength + readU16(zip, at + 30) + readU16(zip, at + 32);
    }
    // qFatal() ends the process, which is why no return follows. A mistyped name thus stops the
    // run instead of letting a test go on with an unpatched archive.
    qFatal("entry %s not found in the test archive", name.constData());
}

// A missing or unreadable file gives the same empty array as an empty file. Comparing the result
// with nonempty bytes therefore also proves that the file exists; comparing it with empty bytes
// would not.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is flushed and closed when `file` goes out of scope, so code that runs after this call
// sees the complete content.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Puts an extra marker into the list for an entry skipped without a reason. The list then no
// longer equals the expected names, so one comparison checks both the names and that a reason was
// given.
QStringList skippedNames(const DeploymentReport &report)
{
    QStringList names;
    for (const SkippedEntry &entry : report.skipped) {
        names.append(entry.name);
        if (entry.reason.isEmpty())
            names.append(u"<no reason>"_s);
    }
    return names;
}

// What init() puts into gphones.db. Data rows must not use these bytes as new content, because
// extractsEntries() takes a file that holds them for one the extraction did not write.
const QByteArray OldTable = "old gphones table";

// Bytes that deflate does not shrink, the same on every run.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20261216);
    // fillRange() counts 32-bit words, not bytes: 40000 bytes take 10000 words.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A table in write-ahead-log mode as a copy taken while it was open: its rows are all in the log, and
// the main file alone has no table.
struct WalTable {
    // The bytes of the database file, of its "-wal" file and of its "-shm" file, in the order in
    // which makeWalTable() fills them.
    QByteArray main, log, index;
};

// Lets SQLite itself produce the three files and reads them while the connection is open. The
// source files are created in `folder`, so callers pass one whose listing they do not check.
WalTable makeWalTable(const QString &folder)
{
    const QString path = QDir(folder).filePath(u"wal-source.db"_s);
    SqliteDatabase db(path, SqliteDatabase::Mode::Create);
    db.exec(u"PRAGMA journal_mode=WAL"_s);
    // Without this SQLite would move the log into the main file by itself once the log had grown
    // large enough; with 0 the rows stay in the log.
    db.exec(u"PRAGMA wal_autocheckpoint=0"_s);
    db.exec(u"CREATE TABLE gphones (Fio TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT)"_s);
    db.exec(u"INSERT INTO gphones VALUES ('ИВАНОВ', 'ЛЕНИНА', '1', '2', '5-23-45'), "
            u"('ПЕТРОВ', 'МИРА', '3', NULL, '5-00-01')"_s);
    // The return value is built before `db` is destroyed, and that order matters: closing the last
    // connection moves the log into the main file and deletes the log and its index.
    return {readBytes(path), readBytes(path + u"-wal"_s), readBytes(path + u"-shm"_s)};
}

// The surnames of an extracted town table, read as the searches read it.
QStringList townSurnames(const QString &path)
{
    QStringList names;
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    // Ordering by rowid gives the order of insertion, so the result can be compared with a fixed
    // list. The statement is declared after the connection and is therefore destroyed before it.
    SqliteStatement select(db, u"SELECT Fio FROM gphones ORDER BY rowid"_s);
    while (select.step())
        names.append(select.text(0).value_or(QString()));
    return names;
}

// The given ceiling on a disk with room to spare.
ExtractionLimits withCeiling(qint64 ceiling)
{
    ExtractionLimits limits;
    limits.ceiling = ceiling;
    // Reports 1 << 50 bytes, or 1024 TiB, for whatever folder is asked about. The real disk of the
    // machine then has no influence, and the ceiling is the limit that decides.
    limits.freeSpace = [](const QString &) { return std::optional<qint64>(qint64(1) << 50); };
    return limits;
}

} // namespace

// Qt Test finds the private slots through the meta-object, runs them as tests and pairs a slot
// with the one of the same name ending in _data. A helper must therefore stay out of that section,
// or it would run as a test itself.
class DeploymentTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void extractsEntries_data();
    void extractsEntries();
    void refusesDamagedEntries_data();
    void refusesDamagedEntries();
    void refusesHostileEntries_data();
    void refusesHostileEntries();
    void refusesEncryptedEntry();
    void refusesCompressionBomb();
    void limitsWholeExtraction();
    void readsCeilingFromEnvironment_data();
    void readsCeilingFromEnvironment();
    void keepsSpaceFree_data();
    void keepsSpaceFree();
    void choosesReserve_data();
    void choosesReserve();
    void formatsSizes_data();
    void formatsSizes();
    void appliesWriteAheadLog_data();
    void appliesWriteAheadLog();
    void refusesStrayCompanions_data();
    void refusesStrayCompanions();
    void capsLongReport();
    void replacesPlantedLink_data();
    void replacesPlantedLink();
    void reportsUnusableArchive_data();
    void reportsUnusableArchive();
    void reportsUnwritableDestination();
    void reportsProgress();
    void cancelKeepsWholeFiles();
    void formatsReport();

    void removesEveryTableTheArchiveBrings();
    void removesOnlyTheTables();

private:
    QString workPath(const QString &name) const { return QDir(m_work).filePath(name); }
    // The archive lies in the same folder it is unpacked into, so an entry with its name could
    // overwrite the file being read.
    QString archivePath() const { return workPath(ArchiveFileName.toString()); }
    // Every name in the working folder, hidden ones included, so a left-over temporary file shows.
    QStringList workEntries() const
    {
        // QDir::System adds pipes and dangling links to the listing, so a special file created by
        // mistake shows up too.
        QStringList names =
            QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Sorts by character code, with capitals before small letters and the dot before both.
        // Expected lists must follow that order: ".bashrc", "GPHONES.DB", "basa.kvb".
        names.sort();
        return names;
    }
    // The phone book is never touched, whatever the archive holds.
    void verifyPhoneBook() const
    {
        // The link check is needed because reading follows links: a phone book replaced by a link
        // to an identical copy would pass the comparison of bytes.
        const QFileInfo info(workPath(PhoneBookFileName.toString()));
        QVERIFY(!info.isSymLink());
        QCOMPARE(readBytes(info.filePath()), m_phoneBook);
    }

    // Replacing the pointer in init() destroys the previous QTemporaryDir, which deletes that
    // row's folder with all its content.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_work;
    // The exact bytes init() wrote, kept as the reference for verifyPhoneBook().
    QByteArray m_phoneBook;
};

// Qt Test calls this before each test function and each of its data rows, so a test may delete,
// replace or damage files without cleaning up.
void DeploymentTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // The working folder sits one level down, so an escape to its parent would show.
    m_work = m_root->filePath(u"work"_s);
    QVERIFY(QDir().mkpath(m_work));
    // The explicit length of 16 keeps the closing NUL of SQLite's signature, at which a plain
    // string constructor would stop. With the 4080 filler bytes the file is 4096 bytes long. It is
    // compared only as bytes and never opened as a database.
    m_phoneBook = QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x5a');
    writeBytes(workPath(PhoneBookFileName.toString()), m_phoneBook);
    writeBytes(workPath(u"gphones.db"_s), OldTable);
}

void DeploymentTest::extractsEntries_data()
{
    QTest::addColumn<TestEntries>("entries");
    QTest::addColumn<Contents>("expected"); // every file of the folder but the archive and the phone book
    QTest::addColumn<QStringList>("skipped");

    QTest::newRow("tables replace old ones")
        << TestEntries{{"gphones.db", "town"}, {"kod.db", "codes", Kind::Deflated}, {"pphones.db", "district"}}
        << Contents{{u"gphones.db"_s, "town"}, {u"kod.db"_s, "codes"}, {u"pphones.db"_s, "district"}} << QStringList{};
    // The folder entry "data/" yields neither a file nor a skipped entry, and the files lose their
    // folders: "deep/er/pradres.db" lands as "pradres.db".
    QTest::newRow("folder names dropped")
        << TestEntries{{"data/", {}, Kind::Folder},
                       {"data/gphones.db", "town"},
                       {"./kod.db", "codes", Kind::Deflated},
                       {"deep/er/pradres.db", "addresses"}}
        << Contents{{u"gphones.db"_s, "town"}, {u"kod.db"_s, "codes"}, {u"pradres.db"_s, "addresses"}} << QStringList{};
    // "BASAMY.DB-shm" and "Basamy.db" show that the phone book's names are matched without regard
    // to case. The skipped names are expected in archive order and with their full paths, as in
    // "x/basamy.db-journal".
    QTest::newRow("phone book and its companions")
        << TestEntries{{"basamy.db", "forged"},  {"gphones.db", "town"},   {"x/basamy.db-journal", "journal"},
                       {"basamy.db-wal", "wal"}, {"BASAMY.DB-shm", "shm"}, {"Basamy.db", "forged", Kind::Deflated}}
        << Contents{{u"gphones.db"_s, "town"}}
        << QStringList{PhoneBookFileName.toString(), u"x/basamy.db-journal"_s, u"basamy.db-wal"_s, u"BASAMY.DB-shm"_s,
                       u"Basamy.db"_s};
    // If this entry were unpacked as a link, gphones.db would point to the phone book and a later
    // write to the table would go there. The old table has to stay and the entry after it still
    // has to be unpacked.
    QTest::newRow("link entry") << TestEntries{{"gphones.db", "basamy.db", Kind::Link}, {"kod.db", "codes"}}
                                << Contents{{u"gphones.db"_s, OldTable}, {u"kod.db"_s, "codes"}}
                                << QStringList{u"gphones.db"_s};
    QTest::newRow("special file entry") << TestEntries{{"gphones.db", "pipe", Kind::Fifo}}
                                        << Contents{{u"gphones.db"_s, OldTable}} << QStringList{u"gphones.db"_s};
    // Duplicates are judged by the name without folders, so the plain "kod.db" in third place
    // loses to "a/kod.db".
    QTest::newRow("duplicate bare names: the first is kept")
        << TestEntries{{"a/kod.db", "first"}, {"b/kod.db", "second"}, {"kod.db", "third", Kind::Deflated}}
        << Contents{{u"gphones.db"_s, OldTable}, {u"kod.db"_s, "first"}} << QStringList{u"b/kod.db"_s, u"kod.db"_s};
    QTest::newRow("entry named like the archive")
        << TestEntries{{"basa.kvb", "not the archive"}, {"kod.db", "codes"}}
        << Contents{{u"gphones.db"_s, OldTable}, {u"kod.db"_s, "codes"}} << QStringList{u"basa.kvb"_s};
    // Byte 0x8e is Ä in CP437, so "old/\x8e.txt" must arrive as "Ä.txt". The second name carries
    // the UTF-8 flag and must arrive unchanged.
    QTest::newRow("CP437 and UTF-8 names")
        << TestEntries{{"old/\x8e.txt", "cp437", Kind::File, ZIP_FL_ENC_CP437},
                       {"справка.txt", "utf8", Kind::File, ZIP_FL_ENC_UTF_8}}
        << Contents{{u"gphones.db"_s, OldTable}, {u"Ä.txt"_s, "cp437"}, {u"справка.txt"_s, "utf8"}} << QStringList{};
}

void DeploymentTest::extractsEntries()
{
    QFETCH(TestEntries, entries);
    QFETCH(Contents, expected);
    QFETCH(QStringList, skipped);

    writeArchive(archivePath(), entries);
    // Taken before the extraction, so that the comparison near the end shows that the archive was
    // only read.
    const QByteArray archive = readBytes(archivePath());
    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QVERIFY2(!report.archiveFailed(), qPrintable(report.archiveError));
    QCOMPARE(skippedNames(report), skipped);
    // One skipped entry is enough to deny success, and the message is empty exactly when nothing
    // was skipped.
    QCOMPARE(report.succeeded(), skipped.isEmpty());
    QCOMPARE(formatDeploymentReport(report).isEmpty(), skipped.isEmpty());
    for (const QString &name : skipped)
        QVERIFY(formatDeploymentReport(report).contains(name));

    // The folder must hold these names and no others, so a left-over temporary file or an entry
    // that should have been skipped fails the test.
    QStringList names = expected.keys() + QStringList{u"basa.kvb"_s, PhoneBookFileName.toString()};
    names.sort();
    QCOMPARE(workEntries(), names);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(readBytes(workPath(it.key())), it.value());
    // Written names come in archive order and map keys in name order, so both sides are sorted
    // before they are compared.
    QStringList written = report.written;
    written.sort();
    QStringList changed;
    // A file that still holds OldTable was put there by init() and not by the extraction, so the
    // report must not list it as written.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (it.value() != OldTable)
            changed.append(it.key());
    changed.sort();
    QCOMPARE(written, changed);

    // Only "work" may stand in the parent folder; an entry unpacked one level too high would
    // appear beside it.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"work"_s});
    QCOMPARE(readBytes(archivePath()), archive);
    verifyPhoneBook();
}

// The true size of the patched entry is 200000 bytes in all rows. In the last row the declared
// 0xf0000000 is 4026531840 bytes, about 3.75 GiB. That is below the default ceiling of 64 GiB, so
// only the comparison with the 200000 stored bytes, a ratio of roughly 20000, can refuse it.
void DeploymentTest::refusesDamagedEntries_data()
{
    QTest::addColumn<Kind>("kind");
    // Holds a Field as a plain int, which the test casts back.
    QTest::addColumn<int>("field");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");

    QTest::newRow("bad checksum, stored")
        << Kind::File << int(Field::Crc) << 1u << DefaultExtractionCeiling << u"сумма"_s;
    QTest::newRow("bad checksum, deflated")
        << Kind::Deflated << int(Field::Crc) << 0x80u << DefaultExtractionCeiling << u"сумма"_s;
    // The entry declares 10 bytes and delivers 200000. The ceiling is far away here, so the reason
    // must be the size mismatch and not the limit.
    QTest::newRow("size understated, stored")
        << Kind::File << int(Field::Size) << 10u << DefaultExtractionCeiling << u"размер"_s;
    QTest::newRow("size understated, deflated")
        << Kind::Deflated << int(Field::Size) << 10u << DefaultExtractionCeiling << u"размер"_s;
    // Declared below the limit but larger when unpacked: only counting the written bytes catches it.
    QTest::newRow("understated beyond the limit, deflated")
        << Kind::Deflated << int(Field::Size) << 10u << qint64(4096) << u"предела распаковки 4 КБ"_s;
    // 4096 bytes are reported as 4 КБ. The declared 10 bytes pass a check made beforehand, so the
    // limit has to be noticed while the data is being unpacked.
    QTest::newRow("understated beyond the limit, stored")
        << Kind::File << int(Field::Size) << 10u << qint64(4096) << u"предела распаковки 4 КБ"_s;
    // The declaration alone is already over the limit. The message says 97 КБ because 100000 /
    // 1024 is 97.6 and sizes from ten units upwards drop the fraction.
    QTest::newRow("declared beyond the limit")
        << Kind::File << int(Field::Size) << 150000u << qint64(100000) << u"предела распаковки 97 КБ"_s;
    // Far more than the stored bytes could ever hold.
    QTest::newRow("declared size absurd for its compressed size")
        << Kind::File << int(Field::Size) << 0xf0000000u << DefaultExtractionCeiling << u"сжат подозрительно"_s;
}

void DeploymentTest::refusesDamagedEntries()
{
    QFETCH(Kind, kind);
    QFETCH(int, field);
    QFETCH(quint32, value);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);

    const QByteArray table(200000, 'T');
    writeArchive(archivePath(), {{"gphones.db", table, kind}, {"kod.db", "codes"}});
    // A failed check inside writeArchive() returned only from there. Without this exit
    // patchEntry() would go on to search an archive that may not exist.
    if (QTest::currentTestFailed())
        return;
    // The patch is applied to the finished file, since libzip computes the checksum and the size
    // itself while writing.
    writeBytes(archivePath(), patchEntry(readBytes(archivePath()), "gphones.db", Field(field), value));

    const DeploymentReport report = extractArchiveWithLimits(archivePath(), m_work, withCeiling(limit));

    // One bad entry must not count as a bad archive: the report lists it as skipped, and "kod.db"
    // behind it is still unpacked.
    QVERIFY2(!report.archiveFailed(), qPrintable(report.archiveError));
    QCOMPARE(report.skipped.size(), 1);
    QCOMPARE(report.skipped.front().name, u"gphones.db"_s);
    QVERIFY2(report.skipped.front().reason.contains(reason), qPrintable(report.skipped.front().reason));
    QCOMPARE(report.written, QStringList{u"kod.db"_s});
    // The old table must survive intact, which rules out writing to the destination before the
    // entry has been read to its end and checked.
    QCOMPARE(readBytes(workPath(u"gphones.db"_s)), OldTable);
    QCOMPARE(readBytes(workPath(u"kod.db"_s)), QByteArray("codes"));
    QCOMPARE(workEntries(), (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s, u"kod.db"_s}));
    verifyPhoneBook();
}

void DeploymentTest::refusesHostileEntries_data()
{
    QTest::addColumn<TestEntry>("entry");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("shown"); // how the message names the entry

    // Each fragment occurs in the reason of one rule, so a row passes only when the intended rule
    // refused the entry and not merely some rule.
    const QString parent = u"за пределы папки"_s, absolute = u"абсолютный путь"_s, backslash = u"обратная косая"_s,
                  hidden = u"скрытый файл"_s, control = u"управляющие символы"_s, invalid = u"недопустимое имя"_s;
    QTest::newRow("parent, hidden name") << TestEntry{"../.bashrc", "evil"} << parent
                                         << QString::fromUtf8("../.bashrc");
    QTest::newRow("parent twice") << TestEntry{"../../y", "y"} << parent << QString::fromUtf8("../../y");
    QTest::newRow("parent inside a path")
        << TestEntry{"a/../../../../tmp/x", "x", Kind::Deflated} << parent << QString::fromUtf8("a/../../../../tmp/x");
    // The part after the last slash is itself "..", which must be reported as leaving the folder
    // and not as an invalid name.
    QTest::newRow("parent as the bare name") << TestEntry{"a/..", "dots"} << parent << QString::fromUtf8("a/..");
    // Folder entries produce no file, yet their names are checked as well.
    QTest::newRow("parent folder entry") << TestEntry{"../up/", {}, Kind::Folder} << parent
                                         << QString::fromUtf8("../up/");
    QTest::newRow("absolute") << TestEntry{"/tmp/x", "x"} << absolute << QString::fromUtf8("/tmp/x");
    QTest::newRow("absolute folder entry")
        << TestEntry{"/etc/", {}, Kind::Folder} << absolute << QString::fromUtf8("/etc/");
    // A drive letter counts as absolute on all platforms, also where "C:" would be an ordinary
    // folder name.
    QTest::newRow("drive letter") << TestEntry{"C:/data/kod.db", "codes"} << absolute
                                  << QString::fromUtf8("C:/data/kod.db");
    // This name both climbs up and uses backslashes; the backslash is the reason expected.
    QTest::newRow("backslashes up") << TestEntry{"..\\..\\x", "x"} << backslash << QString::fromUtf8("..\\..\\x");
    QTest::newRow("backslash folders") << TestEntry{"a\\b\\pphones.db", "district"} << backslash
                                       << QString::fromUtf8("a\\b\\pphones.db");
    QTest::newRow("hidden name") << TestEntry{".bashrc", "evil"} << hidden << QString::fromUtf8(".bashrc");
    QTest::newRow("hidden name in a folder")
        << TestEntry{"home/.profile", "evil"} << hidden << QString::fromUtf8("home/.profile");
    QTest::newRow("our own temporary name")
        << TestEntry{".abonentary-1.tmp", "evil"} << hidden << QString::fromUtf8(".abonentary-1.tmp");
    QTest::newRow("dot") << TestEntry{".", "dot"} << invalid << QString::fromUtf8(".");
    // The name says folder but the entry has content, so it is refused, while the empty "data/" in
    // extractsEntries_data() is accepted without a word.
    QTest::newRow("folder name with data")
        << TestEntry{"data/", "not a folder"} << invalid << QString::fromUtf8("data/");
    // The line break is shown as \x0a, since a raw one would split the entry's line in the
    // message.
    QTest::newRow("line break") << TestEntry{"kod\n.db", "codes"} << control << u"kod\\x0a.db"_s;
    // Names with control bytes that are not UTF-8 read as CP437, which draws those bytes as pictures.
    QTest::newRow("escape sequence") << TestEntry{"\x1b[2Jkod.db", "codes"} << control << u"←[2Jkod.db"_s;
    // The folder part is dropped from the destination but still checked, because the message shows
    // the full name.
    QTest::newRow("control character in the folder")
        << TestEntry{"a\x1b/pphones.db", "district"} << control << u"a←/pphones.db"_s;
    // Delete is 0x7f and lies outside the range below 0x20, so a check of that range alone would
    // let it pass.
    QTest::newRow("delete character") << TestEntry{"\x7f.db", "x"} << control << u"\\x7f.db"_s;
    // The bytes c2 85 are U+0085 in UTF-8, a control character that only shows once the name has
    // been decoded.
    QTest::newRow("C1 control") << TestEntry{"kod\xc2\x85.db", "codes", Kind::File, ZIP_FL_ENC_UTF_8} << control
                                << u"kod\\x85.db"_s;
    // Here the colon is an invalid character, not a drive letter as in "C:/data/kod.db", so a
    // different reason is expected.
    QTest::newRow("colon") << TestEntry{"kod:stream.db", "codes"} << invalid << QString::fromUtf8("kod:stream.db");
    QTest::newRow("wildcards") << TestEntry{"k*d?.db", "codes"} << invalid << QString::fromUtf8("k*d?.db");
    QTest::newRow("quotes and angles") << TestEntry{"\"<kod>\".db", "codes"} << invalid
                                       << QString::fromUtf8("\"<kod>\".db");
    QTest::newRow("pipe") << TestEntry{"kod|db", "codes"} << invalid << QString::fromUtf8("kod|db");
    QTest::newRow("trailing space") << TestEntry{"kod.db ", "codes"} << invalid << QString::fromUtf8("kod.db ");
    // The bytes e2 80 ae are U+202E, after which a display runs from right to left: this name
    // would look like "gphonesexe.db" though it ends in ".exe". The literal is split in two
    // because the "bd" after \xae would otherwise be read as more hexadecimal digits.
    QTest::newRow("right-to-left override") << TestEntry{"gphones\xe2\x80\xae"
                                                         "bd.exe",
                                                         "town", Kind::File, ZIP_FL_ENC_UTF_8}
                                            << invalid << u"gphones\\u202ebd.exe"_s;
    // The bytes e2 80 8b are U+200B, which is invisible: the name would look like "kod.db" and yet
    // be a different one.
    QTest::newRow("zero-width space") << TestEntry{"k\xe2\x80\x8bod.db", "codes", Kind::File, ZIP_FL_ENC_UTF_8}
                                      << invalid << u"k\\u200bod.db"_s;
    // 256 bytes is one more than the 255 that common file systems allow for a name. The message
    // cuts it to 120 characters and an ellipsis.
    QTest::newRow("name too long") << TestEntry{QByteArray(256, 'n'), "long"} << invalid << QString(120, u'n') + u'…';
}

void DeploymentTest::refusesHostileEntries()
{
    QFETCH(TestEntry, entry);
    QFETCH(QString, reason);
    QFETCH(QString, shown);

    // Planted where an escape would land: the working folder, its parent and its hidden files.
    writeBytes(workPath(u".bashrc"_s), "mine");
    writeBytes(m_root->filePath(u".bashrc"_s), "parent's");
    // The second entry is a harmless table that must be unpacked, which shows that refusing the
    // first does not end the extraction.
    writeArchive(archivePath(), {entry, {"prphones.db", "organizations"}});
    if (QTest::currentTestFailed())
        return;

    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QVERIFY2(!report.archiveFailed(), qPrintable(report.archiveError));
    QCOMPARE(report.skipped.size(), 1);
    QVERIFY2(report.skipped.front().reason.contains(reason), qPrintable(report.skipped.front().reason));
    QCOMPARE(report.written, QStringList{u"prphones.db"_s});
    QVERIFY(!report.succeeded());
    // The message names the entry and stays readable: no raw control character reaches it.
    const QString text = formatDeploymentReport(report);
    // One break separates the heading from the line of the single skipped entry; a raw line break
    // from the name would make a second one.
    QCOMPARE(text.count(u'\n'), 1);
    for (QChar c : text)
        QVERIFY2(c == u'\n' || c.category() != QChar::Other_Control, qPrintable(text));
    QVERIFY2(text.contains(shown), qPrintable(text));

    // The ".bashrc" in this list is the planted one; the comparisons below check that both planted
    // files kept their own content.
    QCOMPARE(workEntries(), (QStringList{u".bashrc"_s, u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s,
                                         u"prphones.db"_s}));
    QCOMPARE(readBytes(workPath(u".bashrc"_s)), QByteArray("mine"));
    QCOMPARE(readBytes(workPath(u"gphones.db"_s)), OldTable);
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{u".bashrc"_s, u"work"_s}));
    QCOMPARE(readBytes(m_root->filePath(u".bashrc"_s)), QByteArray("parent's"));
    verifyPhoneBook();
}

void DeploymentTest::refusesCompressionBomb()
{
    // 64 MiB of zeros deflate to about 64 KiB: refused before a byte of it is written.
    writeArchive(archivePath(), {{"gphones.db", QByteArray(64 << 20, '\0'), Kind::Deflated},
                                 {"kod.db", noise(2 << 20), Kind::Deflated}});
    // The highest progress value seen. It must end at exactly 2 << 20, the size of kod.db, so not
    // one of the 67108864 bytes of the other entry was counted as done. The noise in kod.db hardly
    // shrinks, which keeps that entry clear of the ratio check.
    qint64 most = 0;
    const DeploymentReport report = extractArchive(archivePath(), m_work, [&](qint64 done, qint64) {
        most = std::max(most, done);
        return true;
    });

    QCOMPARE(skippedNames(report), QStringList{u"gphones.db"_s});
    QVERIFY2(report.skipped.front().reason.contains(u"zip-бомб"_s), qPrintable(report.skipped.front().reason));
    QCOMPARE(report.written, QStringList{u"kod.db"_s});
    QCOMPARE(most, qint64(2 << 20));
    QCOMPARE(readBytes(workPath(u"gphones.db"_s)), OldTable);
    verifyPhoneBook();
}

void DeploymentTest::limitsWholeExtraction()
{
    // Each entry is well below the ceiling; together they pass it, and what would cross it is refused.
    const QByteArray table = noise(40000);
    // The first two tables bring the total to 80000 of the 100000 bytes allowed. The third would
    // make it 120000 and is refused, while the 5 bytes of "small" still fit: a refusal concerns
    // one entry, not all that follow.
    writeArchive(archivePath(), {{"gphones.db", table, Kind::Deflated},
                                 {"kod.db", table},
                                 {"pphones.db", table, Kind::Deflated},
                                 {"pradres.db", "small"}});

    const DeploymentReport report = extractArchiveWithLimits(archivePath(), m_work, withCeiling(100000));

    QCOMPARE(skippedNames(report), QStringList{u"pphones.db"_s});
    QVERIFY(report.skipped.front().reason.contains(u"предела распаковки"_s));
    // The reason has to name the environment variable, so that the user learns how to raise the
    // ceiling.
    QVERIFY(report.skipped.front().reason.contains(QString::fromLatin1(ExtractionCeilingVariable)));
    QCOMPARE(report.written, (QStringList{u"gphones.db"_s, u"kod.db"_s, u"pradres.db"_s}));
    QCOMPARE(workEntries(),
             (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s, u"kod.db"_s, u"pradres.db"_s}));

    // Sizes understated in the archive are caught by counting what is written, across entries too.
    writeArchive(archivePath(), {{"gphones.db", table, Kind::Deflated}, {"kod.db", table, Kind::Deflated}});
    // Both entries declare 10 bytes, so by declaration the archive needs 20 of the 60000 allowed,
    // though each one unpacks to 40000. Neither may be written.
    QByteArray forged = readBytes(archivePath());
    forged = patchEntry(forged, "gphones.db", Field::Size, 10);
    writeBytes(archivePath(), patchEntry(forged, "kod.db", Field::Size, 10));
    const DeploymentReport understated = extractArchiveWithLimits(archivePath(), m_work, withCeiling(60000));
    QCOMPARE(understated.written, QStringList{});
    QCOMPARE(skippedNames(understated), (QStringList{u"gphones.db"_s, u"kod.db"_s}));
    verifyPhoneBook();
}

void DeploymentTest::readsCeilingFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("ceiling");

    // A null array stands for an unset variable, which the test tells apart with isNull().
    QTest::newRow("unset") << QByteArray() << DefaultExtractionCeiling;
    QTest::newRow("bytes") << QByteArray("123456789") << qint64(123456789);
    QTest::newRow("kibibytes") << QByteArray("512K") << qint64(512) * 1024;
    QTest::newRow("mebibytes, lower case") << QByteArray("300m") << (qint64(300) << 20);
    // Blanks around the value are accepted.
    QTest::newRow("gibibytes") << QByteArray(" 100G ") << (qint64(100) << 30);
    QTest::newRow("tebibytes") << QByteArray("2T") << (qint64(2) << 40);
    QTest::newRow("not a number") << QByteArray("lots") << DefaultExtractionCeiling;
    QTest::newRow("negative") << QByteArray("-5G") << DefaultExtractionCeiling;
    // The number itself fits into 64 bits; only multiplying it by 2^40 goes past the largest
    // qint64, about 9.2e18. The default must come back, not a wrapped value.
    QTest::newRow("overflowing") << QByteArray("99999999999T") << DefaultExtractionCeiling;
}

void DeploymentTest::readsCeilingFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, ceiling);

    if (value.isNull())
        qunsetenv(ExtractionCeilingVariable);
    else
        qputenv(ExtractionCeilingVariable, value);
    // The variable is cleared before the comparison, because a failed QCOMPARE returns at once and
    // would leave the setting to the tests that follow.
    const qint64 read = extractionCeiling();
    qunsetenv(ExtractionCeilingVariable);
    QCOMPARE(read, ceiling);
}

void DeploymentTest::keepsSpaceFree_data()
{
    QTest::addColumn<qint64>("free");        // -1: the free space cannot be learnt
    QTest::addColumn<QByteArray>("reserve"); // ExtractionReserveVariable; null: unset
    QTest::addColumn<qint64>("size");        // of the one table in the archive
    QTest::addColumn<QString>("reason");     // empty: the table is unpacked

    const qint64 K = 1024, M = K * K;
    // The automatic reserve on 100 MiB of free space is a tenth, 10 MiB, so a small table still
    // fits on a nearly full disk.
    QTest::newRow("nearly full disk, small table") << 100 * M << QByteArray() << 32 * K << QString();
    QTest::newRow("one megabyte free, small table") << M << QByteArray() << 32 * K << QString();
    // A tenth of 1048576 bytes is 104857, shown as 102 КБ. That leaves 943719 bytes, shown as 921
    // КБ, and the table of 950 КБ does not fit.
    QTest::newRow("one megabyte free, the table would eat the share")
        << M << QByteArray() << 950 * K
        << u"не хватает места на диске: распаковать можно не больше 921 КБ, чтобы на диске осталось 102 КБ "
           u"(этот запас задаёт переменная ABONENTARY_EXTRACT_RESERVE)"_s;
    // A tenth of 8192 is 819 bytes and 7373 remain, which is 7,2 КБ; the table needs 7680. Below
    // ten units the message keeps one decimal.
    QTest::newRow("tenths of a unit") << 8 * K << QByteArray() << 7 * K + K / 2
                                      << u"можно не больше 7,2 КБ, чтобы на диске осталось 819 байт"_s;
    // The same disk and table as in the row above, but with no reserve all 8192 bytes may be used
    // and the 7680 fit.
    QTest::newRow("the user's reserve of nothing") << 8 * K << QByteArray("0") << 7 * K + K / 2 << QString();
    QTest::newRow("the user's larger reserve")
        << 100 * M << QByteArray("99m") << 2 * M << u"можно не больше 1 МБ, чтобы на диске осталось 99 МБ"_s;
    // The reserve exceeds what is free, so the room left is reported as 0 and not as a negative
    // number.
    QTest::newRow("the user's reserve beyond the free space")
        << 100 * M << QByteArray("1G") << 32 * K << u"можно не больше 0 байт, чтобы на диске осталось 1 ГБ"_s;
    QTest::newRow("a reserve that is no size is the automatic one") << M << QByteArray("lots") << 32 * K << QString();
    QTest::newRow("nothing free") << qint64(0) << QByteArray() << qint64(10)
                                  << u"можно не больше 0 байт, чтобы на диске осталось 0 байт"_s;
    // When the free space cannot be determined, the table is unpacked and not refused.
    QTest::newRow("free space unknown") << qint64(-1) << QByteArray() << 32 * K << QString();
}

void DeploymentTest::keepsSpaceFree()
{
    QFETCH(qint64, free);
    QFETCH(QByteArray, reserve);
    QFETCH(qint64, size);
    QFETCH(QString, reason);

    const QByteArray table = noise(size);
    writeArchive(archivePath(), {{"kod.db", table}});
    if (reserve.isNull())
        qunsetenv(ExtractionReserveVariable);
    else
        qputenv(ExtractionReserveVariable, reserve);
    // The reserve is read from the environment into the limits here, so the variable can be
    // cleared right away, before a failing check could leave it set. The query for free space is
    // then replaced by the row's value.
    ExtractionLimits limits = extractionLimitsFromEnvironment();
    qunsetenv(ExtractionReserveVariable);
    QString asked;
    limits.freeSpace = [&](const QString &directory) {
        asked = directory;
        return free < 0 ? std::nullopt : std::optional<qint64>(free);
    };

    const DeploymentReport report = extractArchiveWithLimits(archivePath(), m_work, limits);

    // The free space must be asked for the destination folder. Canonical paths are compared
    // because the temporary folder may be reached through a link and be spelled in two ways.
    QCOMPARE(QFileInfo(asked).canonicalFilePath(), QFileInfo(m_work).canonicalFilePath());
    if (reason.isEmpty()) {
        QVERIFY2(report.succeeded(), qPrintable(formatDeploymentReport(report)));
        QCOMPARE(readBytes(workPath(u"kod.db"_s)), table);
    } else {
        QCOMPARE(skippedNames(report), QStringList{u"kod.db"_s});
        QVERIFY2(report.skipped.front().reason.contains(reason), qPrintable(report.skipped.front().reason));
        QVERIFY(!QFile::exists(workPath(u"kod.db"_s)));
    }
    verifyPhoneBook();
}

// Without a setting the reserve is a tenth of the free space, but at most 256 MiB; a setting is
// taken as it is.
void DeploymentTest::choosesReserve_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<std::optional<qint64>>("setting");
    QTest::addColumn<qint64>("reserve");

    const qint64 M = qint64(1) << 20;
    QTest::newRow("plenty free keeps the whole reserve") << (qint64(500) << 30) << std::optional<qint64>() << 256 * M;
    // A tenth of 2560 MiB is exactly 256 MiB, the point where the share and the cap agree.
    QTest::newRow("exactly where the share meets it") << 2560 * M << std::optional<qint64>() << 256 * M;
    QTest::newRow("below it, a share") << 100 * M << std::optional<qint64>() << 10 * M;
    QTest::newRow("nothing free") << qint64(0) << std::optional<qint64>() << qint64(0);
    // The setting is returned even though it exceeds the free space. Limiting the remaining room
    // to zero is tested in keepsSpaceFree().
    QTest::newRow("the user's, larger") << 100 * M << std::optional<qint64>(5 * (qint64(1) << 30))
                                        << 5 * (qint64(1) << 30);
    // A setting of 0 is not the same as no setting: it switches the reserve off, which is why the
    // parameter is an optional.
    QTest::newRow("the user's, nothing") << (qint64(500) << 30) << std::optional<qint64>(0) << qint64(0);
}

void DeploymentTest::choosesReserve()
{
    QFETCH(qint64, free);
    QFETCH(std::optional<qint64>, setting);
    QFETCH(qint64, reserve);
    QCOMPARE(freeSpaceReserve(free, setting), reserve);
}

void DeploymentTest::formatsSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    const qint64 K = 1024;
    QTest::newRow("0") << qint64(0) << u"0 байт"_s;
    QTest::newRow("1") << qint64(1) << u"1 байт"_s;
    // The Russian noun follows the number: 3 and 1023 take "байта", 1 and 21 take "байт", and 12
    // takes "байт" although it ends in 2.
    QTest::newRow("3") << qint64(3) << u"3 байта"_s;
    QTest::newRow("12") << qint64(12) << u"12 байт"_s;
    QTest::newRow("21") << qint64(21) << u"21 байт"_s;
    QTest::newRow("1023") << qint64(1023) << u"1023 байта"_s;
    QTest::newRow("1 K") << K << u"1 КБ"_s;
    QTest::newRow("1.5 K") << K + K / 2 << u"1,5 КБ"_s;
    // 1025 bytes are 1.0009 units; a tenth of zero is left out, so no "1,0" appears.
    QTest::newRow("1 K and a byte") << K + 1 << u"1 КБ"_s;
    // 10239 bytes are 9.999 units and must give 9,9: rounding up would claim more than there is.
    QTest::newRow("9.99 K rounds down") << 10 * K - 1 << u"9,9 КБ"_s;
    QTest::newRow("32 K") << 32 * K << u"32 КБ"_s;
    // From ten units upwards only whole units are shown, so 10.5 becomes 10.
    QTest::newRow("10.5 K") << 10 * K + K / 2 << u"10 КБ"_s;
    QTest::newRow("256 M") << (qint64(256) << 20) << u"256 МБ"_s;
    QTest::newRow("64 G") << DefaultExtractionCeiling << u"64 ГБ"_s;
    QTest::newRow("2.5 G") << (qint64(5) << 29) << u"2,5 ГБ"_s;
    QTest::newRow("2 T") << (qint64(2) << 40) << u"2 ТБ"_s;
    // ТБ is the last unit, so 5 << 50 bytes are given as 5 * 1024 of them.
    QTest::newRow("beyond the largest unit") << (qint64(5) << 50) << u"5120 ТБ"_s;
    // 2^63 - 1 bytes fall just short of 2^23 = 8388608 units of 2^40, so rounding down gives
    // 8388607.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << u"8388607 ТБ"_s;
}

void DeploymentTest::formatsSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatByteSize(bytes), text);
}

void DeploymentTest::appliesWriteAheadLog_data()
{
    QTest::addColumn<QStringList>("order"); // of the table (""), its log ("-wal") and its index ("-shm")
    QTest::addColumn<bool>("deflated");

    QTest::newRow("table, log, index") << QStringList{u""_s, u"-wal"_s, u"-shm"_s} << false;
    // The log can come before its table, so the extraction cannot count on the table being there
    // when it meets the log.
    QTest::newRow("index and log before the table, deflated") << QStringList{u"-shm"_s, u"-wal"_s, u""_s} << true;
    // The index is dispensable, since SQLite can rebuild it from the log.
    QTest::newRow("no index") << QStringList{u"-wal"_s, u""_s} << false;
}

void DeploymentTest::appliesWriteAheadLog()
{
    // The searches open the tables read-only, where SQLite reads no log: the log goes into the table as it is
    // unpacked, and no file of SQLite's is left beside it.
    QFETCH(QStringList, order);
    QFETCH(bool, deflated);
    // The source is made in the parent folder, where its files do not disturb the listing of the
    // working folder.
    const WalTable table = makeWalTable(m_root->path());
    // With an empty log the rows would already be in the main file, and the test would prove
    // nothing.
    QVERIFY(!table.log.isEmpty());
    TestEntries entries;
    for (const QString &suffix : order) {
        const QByteArray bytes = suffix.isEmpty() ? table.main : suffix == u"-wal"_s ? table.log : table.index;
        entries.append({"data/gphones.db" + suffix.toLatin1(), bytes, deflated ? Kind::Deflated : Kind::File});
    }
    entries.append(TestEntry{"kod.db", "codes"});
    writeArchive(archivePath(), entries);

    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QVERIFY2(report.succeeded(), qPrintable(formatDeploymentReport(report)));
    // The log and its index count as part of the table: they are neither listed as written nor,
    // since the report succeeded, as skipped.
    QCOMPARE(report.written, (QStringList{u"gphones.db"_s, u"kod.db"_s}));
    QCOMPARE(workEntries(), (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s, u"kod.db"_s}));
    // The main file alone has no rows, so finding both surnames proves that the log was applied.
    QCOMPARE(townSurnames(workPath(u"gphones.db"_s)), (QStringList{u"ИВАНОВ"_s, u"ПЕТРОВ"_s}));
    // A single file in rollback-journal mode: 1 in the header's read and write versions.
    const QByteArray header = readBytes(workPath(u"gphones.db"_s)).left(20);
    // A table still in write-ahead-log mode would have 2 in these bytes.
    QCOMPARE(int(header.at(18)), 1);
    QCOMPARE(int(header.at(19)), 1);

    // The exit removes the tables, and nothing of the archive is left.
    removeDirectoryTables(m_work);
    QCOMPARE(workEntries(), (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString()}));
    verifyPhoneBook();
}

void DeploymentTest::refusesStrayCompanions_data()
{
    QTest::addColumn<TestEntries>("entries");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("reason");     // of the first entry skipped
    QTest::addColumn<QByteArray>("gphones"); // the town table afterwards

    // The folder vanishes when this function returns. That does no harm, because the table's files
    // have been read into memory and the rows hold the bytes.
    const QTemporaryDir scratch;
    const WalTable table = makeWalTable(scratch.path());
    const QByteArray plain = "plain bytes";

    // With no log to apply, the table is expected to arrive byte for byte; only the journal beside
    // it is refused.
    QTest::newRow("rollback journal beside its table")
        << TestEntries{{"gphones.db", table.main}, {"gphones.db-journal", "journal"}} << QStringList{u"gphones.db"_s}
        << QStringList{u"gphones.db-journal"_s} << u"журнал отката SQLite не распаковывается"_s << table.main;
    QTest::newRow("rollback journal alone") << TestEntries{{"kod.db-journal", "journal"}} << QStringList()
                                            << QStringList{u"kod.db-journal"_s} << u"без своей таблицы"_s << OldTable;
    QTest::newRow("log without its table")
        << TestEntries{{"kod.db", "codes"}, {"gphones.db-wal", table.log}} << QStringList{u"kod.db"_s}
        << QStringList{u"gphones.db-wal"_s} << u"журнал WAL SQLite без своей таблицы"_s << OldTable;
    QTest::newRow("index without a log") << TestEntries{{"gphones.db", table.main}, {"gphones.db-shm", table.index}}
                                         << QStringList{u"gphones.db"_s} << QStringList{u"gphones.db-shm"_s}
                                         << u"не нужен и не распаковывается"_s << table.main;
    // The log shares the fate of its table: once the link is refused, the log has nowhere to go
    // and is skipped as well.
    QTest::newRow("log of a table that is refused")
        << TestEntries{{"gphones.db", "link", Kind::Link}, {"gphones.db-wal", table.log}} << QStringList()
        << QStringList{u"gphones.db"_s, u"gphones.db-wal"_s} << u"ссылка"_s << OldTable;
    // The first log is applied and the second, under another folder, is refused. The empty array
    // in the last column tells the test to compare surnames, since applying a log changes the
    // table's bytes.
    QTest::newRow("a second log") << TestEntries{{"gphones.db", table.main},
                                                 {"gphones.db-wal", table.log},
                                                 {"old/gphones.db-wal", plain}}
                                  << QStringList{u"gphones.db"_s} << QStringList{u"old/gphones.db-wal"_s}
                                  << u"уже взят"_s << QByteArray();
    // The failure is reported once, under the table's name; the log gets no line of its own. The
    // old table stays, and "kod.db" is still written.
    QTest::newRow("log beside a file that is no table")
        << TestEntries{{"gphones.db", plain}, {"gphones.db-wal", table.log}, {"kod.db", "codes"}}
        << QStringList{u"kod.db"_s} << QStringList{u"gphones.db"_s}
        << u"таблица в режиме журнала WAL, и журнал не удалось перенести в неё"_s << OldTable;
    QTest::newRow("the phone book's log") << TestEntries{{"basamy.db-wal", table.log}} << QStringList()
                                          << QStringList{u"basamy.db-wal"_s} << u"личного телефонного"_s << OldTable;
}

void DeploymentTest::refusesStrayCompanions()
{
    QFETCH(TestEntries, entries);
    QFETCH(QStringList, written);
    QFETCH(QStringList, skipped);
    QFETCH(QString, reason);
    QFETCH(QByteArray, gphones);

    writeArchive(archivePath(), entries);
    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QCOMPARE(report.written, written);
    QCOMPARE(skippedNames(report), skipped);
    QVERIFY2(report.skipped.front().reason.contains(reason), qPrintable(report.skipped.front().reason));
    QVERIFY(formatDeploymentReport(report).contains(skipped.front()));
    if (!gphones.isEmpty())
        QCOMPARE(readBytes(workPath(u"gphones.db"_s)), gphones);
    else
        QCOMPARE(townSurnames(workPath(u"gphones.db"_s)), (QStringList{u"ИВАНОВ"_s, u"ПЕТРОВ"_s}));
    // None of SQLite's companion files nor a temporary file is ever left in the folder.
    QStringList expected = QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s} + written;
    // gphones.db is in the folder from the start and in some rows also among the written names, so
    // it could be listed twice.
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(workEntries(), expected);
    verifyPhoneBook();
}

void DeploymentTest::capsLongReport()
{
    // Thousands of entries with one name: the message names a few and counts the others.
    TestEntries entries;
    // Each copy holds its own number, so a "0" on disk shows that the first entry was kept and not
    // overwritten by a later one.
    for (int i = 0; i < 3000; ++i)
        entries.append({"copy" + QByteArray::number(i) + "/kod.db", QByteArray::number(i)});
    writeArchive(archivePath(), entries);

    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QCOMPARE(report.written, QStringList{u"kod.db"_s});
    QCOMPARE(readBytes(workPath(u"kod.db"_s)), QByteArray("0"));
    QCOMPARE(report.skipped.size(), 2999);
    const QStringList lines = formatDeploymentReport(report).split(u'\n');
    // A heading, one line for each entry named, and a closing line with the counts.
    QCOMPARE(lines.size(), 1 + ReportedEntryCount + 1);
    // 2979 is 2999 skipped entries less the 20 that are named, so this number has to change
    // together with ReportedEntryCount.
    QVERIFY2(lines.back().contains(u"2979"_s) && lines.back().contains(u"2999"_s), qPrintable(lines.back()));
    verifyPhoneBook();
}

void DeploymentTest::refusesEncryptedEntry()
{
    // The second argument, 1, asks whether libzip can encrypt with the method and not just
    // decrypt. AES is preferred and the older PKWARE scheme is the fallback, as a libzip build may
    // lack either.
    const zip_uint16_t method = zip_encryption_method_supported(ZIP_EM_AES_256, 1)       ? ZIP_EM_AES_256
                                : zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1) ? ZIP_EM_TRAD_PKWARE
                                                                                         : ZIP_EM_NONE;
    if (method == ZIP_EM_NONE)
        QSKIP("this libzip cannot write encrypted entries");
    writeArchive(archivePath(), {{"gphones.db", "secret town"}}, "password", method);

    // The extraction is given no password, so the entry has to be skipped and the old table kept.
    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QCOMPARE(skippedNames(report), QStringList{u"gphones.db"_s});
    QVERIFY(report.written.isEmpty());
    QCOMPARE(readBytes(workPath(u"gphones.db"_s)), OldTable);
    QCOMPARE(workEntries(), (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s}));
    verifyPhoneBook();
}

void DeploymentTest::replacesPlantedLink_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("sound entry replaces the link") << false;
    QTest::newRow("damaged entry leaves the link") << true;
}

void DeploymentTest::replacesPlantedLink()
{
    QFETCH(bool, damaged);

    // A link at a table's name leading to the phone book: writing through it would destroy the phone book.
    QVERIFY(QFile::remove(workPath(u"gphones.db"_s)));
    // The link's target is a bare name, which is resolved from the folder the link stands in, so
    // it leads to the phone book there.
    QVERIFY(QFile::link(PhoneBookFileName.toString(), workPath(u"gphones.db"_s)));
    const QByteArray table(100000, 'G');
    writeArchive(archivePath(), {{"gphones.db", table, Kind::Deflated}});
    if (damaged)
        writeBytes(archivePath(), patchEntry(readBytes(archivePath()), "gphones.db", Field::Crc, 1));

    const DeploymentReport report = extractArchive(archivePath(), m_work);

    const QFileInfo destination(workPath(u"gphones.db"_s));
    // A sound entry must replace the link itself and not write to its target. A damaged one must
    // leave the link in place, which shows that the replacement happens only after the entry has
    // been checked.
    QCOMPARE(destination.isSymLink(), damaged);
    QCOMPARE(report.written.isEmpty(), damaged);
    if (!damaged)
        QCOMPARE(readBytes(destination.filePath()), table);
    QCOMPARE(workEntries(), (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s}));
    verifyPhoneBook();
}

void DeploymentTest::reportsUnusableArchive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("present");

    QTest::newRow("missing") << QByteArray() << false;
    // The same empty bytes as in the row above; `present` makes the difference between an empty
    // file and none at all.
    QTest::newRow("zero bytes") << QByteArray() << true;
    // 4 + 18 = 22 bytes form a complete end record with zero counts: formally a zip archive, but
    // one without entries, which is expected to fail too.
    QTest::newRow("no entries") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << true;
    QTest::newRow("not a zip") << QByteArray("gphones.db;kod.db\r\nthis is no archive\r\n") << true;
}

void DeploymentTest::reportsUnusableArchive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, present);

    if (present)
        writeBytes(archivePath(), bytes);
    // Taken after the archive was or was not written, so one comparison serves the rows with and
    // without a file.
    const QStringList before = workEntries();

    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QVERIFY(report.archiveFailed());
    QVERIFY(report.archiveError.contains(u"basa.kvb"_s));
    // When the archive as a whole fails, the message is that error alone, with no heading or list
    // of entries.
    QCOMPARE(formatDeploymentReport(report), report.archiveError);
    QVERIFY(report.written.isEmpty());
    QCOMPARE(workEntries(), before);
    QCOMPARE(readBytes(workPath(u"gphones.db"_s)), OldTable);
    verifyPhoneBook();
}

void DeploymentTest::reportsUnwritableDestination()
{
    // A folder standing at a table's name cannot be replaced: that table is reported, the rest go on.
    QVERIFY(QDir().mkpath(workPath(u"kod.db/inside"_s)));
    writeArchive(archivePath(), {{"kod.db", "codes"}, {"pphones.db", "district"}});

    const DeploymentReport report = extractArchive(archivePath(), m_work);

    QCOMPARE(skippedNames(report), QStringList{u"kod.db"_s});
    QCOMPARE(report.written, QStringList{u"pphones.db"_s});
    // The folder must not be cleared away to make room for the table.
    QVERIFY(QFileInfo(workPath(u"kod.db"_s)).isDir());
    QCOMPARE(workEntries(),
             (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s, u"kod.db"_s, u"pphones.db"_s}));
    verifyPhoneBook();
}

void DeploymentTest::reportsProgress()
{
    // Two tables of 3145728 bytes make a total of 6291456. The link is skipped, and its one byte
    // must not be part of that total.
    const QByteArray big = noise(3 << 20);
    writeArchive(archivePath(), {{"gphones.db", big, Kind::Deflated}, {"kod.db", big}, {"link", "x", Kind::Link}});
    QList<QPair<qint64, qint64>> calls;

    const DeploymentReport report = extractArchive(archivePath(), m_work, [&](qint64 done, qint64 total) {
        calls.append({done, total});
        return true;
    });

    QCOMPARE(report.written, (QStringList{u"gphones.db"_s, u"kod.db"_s}));
    // More calls than there are entries show that progress is also reported within a large file,
    // which a cancel in the middle depends on.
    QVERIFY(calls.size() > 3);
    QCOMPARE(calls.front(), (QPair<qint64, qint64>(0, 2 * big.size())));
    QCOMPARE(calls.back(), (QPair<qint64, qint64>(2 * big.size(), 2 * big.size())));
    // The total must stay constant and the amount done must not fall, or a progress bar would jump
    // back.
    for (qsizetype i = 1; i < calls.size(); ++i) {
        QCOMPARE(calls[i].second, qint64(2 * big.size()));
        QVERIFY(calls[i].first >= calls[i - 1].first);
    }
}

void DeploymentTest::cancelKeepsWholeFiles()
{
    // The callback returns false once 1 MiB is done. The 5 bytes of "codes" are far below that, so
    // the stop falls inside the 3 MiB of gphones.db.
    const QByteArray big = noise(3 << 20);
    writeArchive(archivePath(), {{"kod.db", "codes"}, {"gphones.db", big, Kind::Deflated}, {"pphones.db", big}});

    // Stops in the middle of the large table.
    const DeploymentReport report =
        extractArchive(archivePath(), m_work, [](qint64 done, qint64) { return done < (1 << 20); });

    QVERIFY(report.cancelled);
    QVERIFY(!report.succeeded());
    QVERIFY(formatDeploymentReport(report).contains(u"прервана"_s));
    // The table finished before the stop stays, the half-written one is discarded in favour of the
    // old file, and the third is not begun.
    QCOMPARE(report.written, QStringList{u"kod.db"_s});
    QCOMPARE(readBytes(workPath(u"kod.db"_s)), QByteArray("codes"));
    QCOMPARE(readBytes(workPath(u"gphones.db"_s)), OldTable);
    QCOMPARE(workEntries(), (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString(), u"gphones.db"_s, u"kod.db"_s}));
    verifyPhoneBook();
}

void DeploymentTest::formatsReport()
{
    // The report is filled in by hand, so only the wording is tested and no archive is needed.
    DeploymentReport report;
    report.archiveName = u"basa.kvb"_s;
    report.written = {u"gphones.db"_s};
    // Written files alone give no text: a full success has nothing to tell the user.
    QCOMPARE(formatDeploymentReport(report), QString());

    report.skipped = {{u"a/basamy.db"_s, u"причина один"_s}, {u"b/kod.db"_s, u"причина два"_s}};
    const QStringList lines = formatDeploymentReport(report).split(u'\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].contains(u"basa.kvb"_s));
    QVERIFY(lines[1].contains(u"a/basamy.db"_s) && lines[1].contains(u"причина один"_s));
    QVERIFY(lines[2].contains(u"b/kod.db"_s) && lines[2].contains(u"причина два"_s));
}

// The shipped archive unpacked and the run ended: only the archive and the phone book are left.
void DeploymentTest::removesEveryTableTheArchiveBrings()
{
    QVERIFY(QFile::copy(QDir(test::sampleDir()).filePath(ArchiveFileName.toString()), archivePath()));
    const DeploymentReport report = extractArchive(archivePath(), m_work);
    QVERIFY2(report.succeeded(), qPrintable(formatDeploymentReport(report)));
    // Checked before the removal, since otherwise a table that was never unpacked would pass as
    // one removed.
    for (const QString &table : test::directoryTables())
        QVERIFY2(QFile::exists(workPath(table)), qPrintable(table));

    removeDirectoryTables(m_work);

    QCOMPARE(workEntries(), (QStringList{ArchiveFileName.toString(), PhoneBookFileName.toString()}));
    verifyPhoneBook();
}

void DeploymentTest::removesOnlyTheTables()
{
    writeArchive(archivePath(), {{"gphones.db", "town"}});
    const QByteArray archive = readBytes(archivePath());
    writeBytes(workPath(u"pphones.db"_s), "district");
    writeBytes(workPath(u"other.db"_s), "other");
    // Names are compared with their case, so this file must stay while gphones.db goes. The test
    // relies on a file system that keeps the two apart.
    writeBytes(workPath(u"GPHONES.DB"_s), "other case");
    // "kod.db" cannot be deleted and "pradres.db" is missing: the deletions after them still happen.
    QVERIFY(QDir().mkpath(workPath(u"kod.db/inside"_s)));
    // A link at a table's name goes, the phone book it points to stays.
    QVERIFY(QFile::link(PhoneBookFileName.toString(), workPath(u"prphones.db"_s)));

    removeDirectoryTables(m_work);

    // gphones.db from init(), pphones.db and the link prphones.db are gone; the folder kod.db, the
    // file of unrelated name and the one in capitals remain.
    QCOMPARE(workEntries(),
             (QStringList{u"GPHONES.DB"_s, u"basa.kvb"_s, PhoneBookFileName.toString(), u"kod.db"_s, u"other.db"_s}));
    QCOMPARE(readBytes(archivePath()), archive);
    QCOMPARE(readBytes(workPath(u"other.db"_s)), QByteArray("other"));
    verifyPhoneBook();

    // Nothing is compared afterwards: the call only has to return normally when the folder does
    // not exist.
    removeDirectoryTables(m_root->filePath(u"no such folder"_s));
}

// The tests need an event-capable application object but no display, hence the variant without a
// GUI. The .moc file is included because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(DeploymentTest)
#include "deployment_test.moc"
