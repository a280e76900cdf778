#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// pxlib, the field's own Paradox library, as a second opinion: the tests write tables with its writer
// and compare every value our reader gives with what its reader gives.
namespace abonentary::test::pxlib {

// A table's values as pxlib reads them, in its record order, each converted to text the way our reader
// writes it (blank values as std::nullopt). `fallbackCodec` decodes alpha fields of tables whose header
// names no code page, which pxlib hands over undecoded.
struct Table {
    QStringList fields;
    std::vector<std::vector<std::optional<QString>>> rows;
    QString error; // set when pxlib could not open or read the table
};
Table read(const QString &path, const char *fallbackCodec = "windows-1251");

// A field for write(): type is one of pxlib's pxf constants.
struct Field {
    QByteArray name;
    char type;
    int size;
};
// One value for write(): blank, text (bytes in the table's code page), or a number.
struct Value {
    enum class Kind { Blank, Text, Integer, Real, Logical } kind = Kind::Blank;
    QByteArray text;
    qint64 integer = 0;
    double real = 0;

    static Value none() { return {}; }
    static Value bytes(const QByteArray &text) { return {Kind::Text, text, 0, 0}; }
    static Value whole(qint64 value) { return {Kind::Integer, {}, value, 0}; }
    static Value fraction(double value) { return {Kind::Real, {}, 0, value}; }
    static Value flag(bool value) { return {Kind::Logical, {}, value ? 1 : 0, 0}; }
};
// Writes a table with pxlib's writer in the given code page (its default header, version 7), then
// deletes the records at `deleted` (positions counted before any deletion, ascending). False on failure.
bool write(const QString &path, const QList<Field> &fields, const QList<QList<Value>> &rows, int codePage,
           const QList<int> &deleted = {});

} // namespace abonentary::test::pxlib
