#include "core/contact_import.h"

#include "core/engine_error.h"
#include "core/phone_book_store.h"
#include "core/row_source.h"
#include "core/vcard_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace abonentary {

QByteArray readContactFileBytes(const QString &path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(u"Не удается открыть файл «%1»: %2"_s.arg(name, file.errorString()));
    if (file.size() > MaxContactFileBytes)
        throw EngineError(u"Файл «%1» слишком велик: %2 МБ, а читается не больше %3 МБ."_s.arg(name)
                              .arg(file.size() / (1024 * 1024))
                              .arg(MaxContactFileBytes / (1024 * 1024)));
    // A pipe or device has no size: read no more than the limit and one byte.
    QByteArray bytes = file.read(MaxContactFileBytes + 1);
    if (file.error() != QFile::NoError)
        throw EngineError(u"Не удается прочитать файл «%1»: %2"_s.arg(name, file.errorString()));
    if (bytes.size() > MaxContactFileBytes)
        throw EngineError(u"Файл «%1» слишком велик: читается не больше %2 МБ."_s.arg(name).arg(MaxContactFileBytes /
                                                                                                (1024 * 1024)));
    return bytes;
}

ContactSource readContacts(const QByteArray &bytes, bool allowUnmappedCsv)
{
    ContactSource source;
    const std::optional<QByteArray> utf8 = utf16AsUtf8(bytes);
    if (utf8 && looksLikeVCard(*utf8)) {
        source.format = ContactFormat::VCard;
        source.file = readVCards(*utf8);
        return source;
    }
    source.format = ContactFormat::Csv;
    source.csv = readCsvTable(bytes);
    source.columns = guessContactColumns(source.csv->header);
    if (!mapsAnyField(source.columns) && !allowUnmappedCsv) {
        QStringList names;
        for (const QString &name : source.csv->header)
            names.append(u"«%1»"_s.arg(excerpt(name)));
        failAtLine(1, u"ни один столбец заголовка (%1) не известен как Ф.И.О., адрес, телефон или e-mail. Первая "
                      u"строка файла CSV должна быть заголовком, например FIO,ADR,TEL,MAIL."_s.arg(names.join(u", "_s)));
    }
    source.file = contactsFromCsv(*source.csv, source.columns);
    return source;
}

ContactSource readContactFile(const QString &path, bool allowUnmappedCsv)
{
    const QByteArray bytes = readContactFileBytes(path);
    try {
        return readContacts(bytes, allowUnmappedCsv);
    } catch (const EngineError &error) {
        throw EngineError(u"Файл «%1»: %2"_s.arg(QFileInfo(path).fileName(), error.message()));
    }
}

int ImportPlan::flaggedCount() const
{
    return int(std::count_if(records.cbegin(), records.cend(), [](const PlannedRecord &r) { return r.isFlagged(); }));
}

int ImportPlan::leftOutCount() const
{
    int count = 0;
    for (const PlannedRecord &planned : records)
        count += int(planned.record.leftOut.size());
    return count;
}

QList<PhoneBookFields> ImportPlan::fields() const
{
    QList<PhoneBookFields> result;
    result.reserve(records.size());
    for (const PlannedRecord &planned : records)
        result.append(planned.record.fields);
    return result;
}

QString nameKey(const QString &name)
{
    QString key = name.simplified().toCaseFolded();
    key.replace(u'ё', u'е');
    return key;
}

QString phoneDigits(const QString &phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c.isDigit())
            digits.append(QChar(u'0' + c.digitValue()));
    }
    return digits;
}

ImportPlan planImport(const ContactFile &file, const RowSource &book)
{
    ImportPlan plan;
    plan.notes = file.notes;
    // The first record of the book, or of the file, with each name and each phone.
    QHash<QString, QString> bookNames;
    QHash<QString, QString> bookPhones;
    for (int row = 0; row < book.rowCount(); ++row) {
        const QString fio = book.valueAt(row, 0).value_or(QString());
        const QString tel = book.valueAt(row, 2).value_or(QString());
        const QString label = fio.isEmpty() ? u"с телефоном %1"_s.arg(tel) : u"«%1»"_s.arg(fio);
        if (const QString key = nameKey(fio); !key.isEmpty() && !bookNames.contains(key))
            bookNames.insert(key, label);
        if (const QString digits = phoneDigits(tel); !digits.isEmpty() && !bookPhones.contains(digits))
            bookPhones.insert(digits, label);
    }
    QHash<QString, qint64> fileNames;
    QHash<QString, qint64> filePhones;

    for (const ContactRecord &record : file.records) {
        PlannedRecord planned;
        planned.record = record;
        // Compared as the book will keep them: a name cut to its field matches the cut name stored before.
        const QString name = nameKey(PhoneBookStore::cutToSize(record.fields.fio, PhoneBookStore::fieldSize(0)));
        const QString digits = phoneDigits(PhoneBookStore::cutToSize(record.fields.tel, PhoneBookStore::fieldSize(2)));
        // A key met in the book or earlier in the file flags the record; a new one is remembered.
        const auto flagRepeat = [&](const QString &key, const QHash<QString, QString> &inBook,
                                    QHash<QString, qint64> &inFile, const QString &what) {
            if (key.isEmpty())
                return;
            if (inBook.contains(key))
                planned.duplicates.append(u"%1, что у записи книги %2"_s.arg(what, inBook.value(key)));
            else if (inFile.contains(key))
                planned.duplicates.append(u"%1, что у записи файла в строке %2"_s.arg(what).arg(inFile.value(key)));
            else
                inFile.insert(key, record.line);
        };
        flagRepeat(name, bookNames, fileNames, u"то же Ф.И.О."_s);
        flagRepeat(digits, bookPhones, filePhones, u"тот же телефон"_s);
        for (int column = 0; column < PhoneBookStore::FieldCount; ++column) {
            const QString &value = contactField(record.fields, column);
            if (PhoneBookStore::cutToSize(value, PhoneBookStore::fieldSize(column)) != value)
                planned.tooLong.append(column);
        }
        plan.records.append(planned);
    }
    return plan;
}

QStringList describePlannedRecord(const PlannedRecord &planned)
{
    QStringList lines = planned.duplicates;
    for (const int column : planned.tooLong) {
        const QString &value = contactField(planned.record.fields, column);
        const int size = PhoneBookStore::fieldSize(column);
        lines.append(u"%1 длиннее поля: %2 знаков, в книге поместятся первые %3: «%4»"_s.arg(contactFieldLabel(column))
                         .arg(value.toUcs4().size())
                         .arg(size)
                         .arg(PhoneBookStore::cutToSize(value, size)));
    }
    for (const LeftOutValue &left : planned.record.leftOut) {
        static const QStringList what = {QString(), u"не вошёл адрес"_s, u"не вошёл телефон"_s, u"не вошёл e-mail"_s};
        lines.append(u"%1: %2"_s.arg(what.value(left.column), left.value));
    }
    return lines;
}

} // namespace abonentary
