#include "support/tables/pxlib_reference.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QStringDecoder>

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace abonentary::test::pxlib {

namespace {

void collectError(pxdoc_t *, int, const char *message, void *data)
{
    auto *error = static_cast<QString *>(data);
    if (error->isEmpty())
        *error = QString::fromUtf8(message);
}

struct DocDeleter {
    void operator()(pxdoc_t *doc) const
    {
        PX_close(doc);
        PX_delete(doc);
    }
};
using Doc = std::unique_ptr<pxdoc_t, DocDeleter>;

QString numberText(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace

Table read(const QString &path, const char *fallbackCodec)
{
    Table table;
    static bool booted = (PX_boot(), true);
    Q_UNUSED(booted);
    Doc doc(PX_new3(collectError, nullptr, nullptr, nullptr, &table.error));
    if (PX_open_file(doc.get(), QFile::encodeName(path).constData()) < 0) {
        if (table.error.isEmpty())
            table.error = QStringLiteral("pxlib cannot open the table");
        return table;
    }
    pxdoc_t *px = doc.get();
    const bool decodes = px->px_head->px_doscodepage != 0;
    if (decodes)
        PX_set_targetencoding(px, "UTF-8");
    const int fieldCount = PX_get_num_fields(px);
    pxfield_t *fields = PX_get_fields(px);
    for (int i = 0; i < fieldCount; ++i)
        table.fields.append(QString::fromLatin1(fields[i].px_fname));
    std::vector<char> record(size_t(PX_get_recordsize(px)));
    const int records = PX_get_num_records(px);
    for (int r = 0; r < records; ++r) {
        if (!PX_get_record(px, r, record.data())) {
            table.error = QStringLiteral("pxlib cannot read record %1").arg(r);
            return table;
        }
        std::vector<std::optional<QString>> row;
        char *data = record.data();
        for (int f = 0; f < fieldCount; ++f) {
            const pxfield_t &field = fields[f];
            std::optional<QString> value;
            switch (field.px_ftype) {
            case pxfAlpha: {
                char *text = nullptr;
                if (PX_get_data_alpha(px, data, field.px_flen, &text) > 0 && text) {
                    value = decodes ? QString::fromUtf8(text) : QStringDecoder(fallbackCodec).decode(QByteArray(text));
                    px->free(px, text);
                }
                break;
            }
            case pxfShort: {
                short number = 0;
                if (PX_get_data_short(px, data, field.px_flen, &number) > 0)
                    value = QString::number(number);
                break;
            }
            case pxfLong:
            case pxfAutoInc:
            case pxfDate: {
                // pxlib reads a blank long (all bytes zero, as for every type) as its smallest value.
                long number = 0;
                if (std::any_of(data, data + field.px_flen, [](char c) { return c != 0; }) &&
                    PX_get_data_long(px, data, field.px_flen, &number) > 0)
                    value = field.px_ftype == pxfDate
                                ? QDate::fromJulianDay(number + 1721425).toString(QStringLiteral("dd.MM.yyyy"))
                                : QString::number(number);
                break;
            }
            case pxfNumber:
            case pxfCurrency: {
                double number = 0;
                if (PX_get_data_double(px, data, field.px_flen, &number) > 0)
                    value = numberText(number);
                break;
            }
            case pxfLogical: {
                char flag = 0;
                if (PX_get_data_byte(px, data, field.px_flen, &flag) > 0)
                    value = flag ? QStringLiteral("True") : QStringLiteral("False");
                break;
            }
            default:
                table.error = QStringLiteral("field type %1 not compared").arg(int(field.px_ftype));
                return table;
            }
            row.push_back(value);
            data += field.px_flen;
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

bool write(const QString &path, const QList<Field> &fields, const QList<QList<Value>> &rows, int codePage,
           const QList<int> &deleted)
{
    static bool booted = (PX_boot(), true);
    Q_UNUSED(booted);
    QString error;
    Doc doc(PX_new3(collectError, nullptr, nullptr, nullptr, &error));
    pxdoc_t *px = doc.get();
    // pxlib takes the descriptors over and frees them with its own allocator.
    auto *descriptors = static_cast<pxfield_t *>(px->malloc(px, sizeof(pxfield_t) * size_t(fields.size()), "test"));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        descriptors[i].px_fname = static_cast<char *>(px->malloc(px, size_t(fields[i].name.size()) + 1, "test"));
        std::memcpy(descriptors[i].px_fname, fields[i].name.constData(), size_t(fields[i].name.size()) + 1);
        descriptors[i].px_ftype = fields[i].type;
        descriptors[i].px_flen = fields[i].size;
        descriptors[i].px_fdc = 0;
    }
    if (PX_create_file(px, descriptors, int(fields.size()), QFile::encodeName(path).constData(),
                       pxfFileTypNonIndexDB) < 0)
        return false;
    PX_set_value(px, "codepage", float(codePage));
    PX_set_tablename(px, "table");
    std::vector<char> record(size_t(PX_get_recordsize(px)));
    for (const QList<Value> &row : rows) {
        std::fill(record.begin(), record.end(), '\0');
        char *data = record.data();
        for (qsizetype f = 0; f < fields.size(); ++f) {
            const Field &field = fields[f];
            const Value &value = row[f];
            switch (value.kind) {
            case Value::Kind::Blank:
                break;
            case Value::Kind::Text: {
                QByteArray text = value.text;
                PX_put_data_alpha(px, data, field.size, text.data());
                break;
            }
            case Value::Kind::Integer:
                if (field.type == pxfShort)
                    PX_put_data_short(px, data, field.size, short(value.integer));
                else
                    PX_put_data_long(px, data, field.size, int(value.integer));
                break;
            case Value::Kind::Real:
                PX_put_data_double(px, data, field.size, value.real);
                break;
            case Value::Kind::Logical:
                PX_put_data_byte(px, data, field.size, char(value.integer));
                break;
            }
            data += field.size;
        }
        if (PX_put_record(px, record.data()) < 0)
            return false;
    }
    QList<int> descending = deleted;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    for (int position : descending) {
        if (PX_delete_record(px, position) < 0)
            return false;
    }
    return error.isEmpty();
}

} // namespace abonentary::test::pxlib
