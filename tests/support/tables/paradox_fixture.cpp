#include "support/tables/paradox_fixture.h"

#include "support/tables/paradox_writer.h"
#include "support/test_support.h"

#include "core/sqlite_database.h"
#include "core/table_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>


#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary::test {

void sqliteTableAsParadox(const QString &sqlitePath, const QString &paradoxPath, int codePage, int version)
{
    SqliteDatabase db(sqlitePath, SqliteDatabase::Mode::ReadOnly);
    const QString table = tableNameOfFile(QFileInfo(sqlitePath).fileName());
    const TableSchema schema = readTableSchema(db, table, QFileInfo(sqlitePath).fileName());
    QStringEncoder encoder(codePage == 866 ? "IBM866" : "windows-1251");
    std::vector<std::vector<std::string>> rows;
    std::vector<int> widths(size_t(schema.columns.size()), 1);
    SqliteStatement select(db, u"SELECT * FROM %1 ORDER BY rowid"_s.arg(quotedIdentifier(schema.name)));
    while (select.step()) {
        std::vector<std::string> row;
        for (int column = 0; column < schema.columns.size(); ++column) {
            const QByteArray bytes = encoder.encode(select.text(column).value_or(QString()));
            if (bytes.size() > 255)
                qFatal("%s: a value longer than a Paradox alpha field", qPrintable(sqlitePath));
            widths[size_t(column)] = std::max(widths[size_t(column)], int(bytes.size()));
            row.push_back(bytes.toStdString());
        }
        rows.push_back(std::move(row));
    }
    paradox::TableShape shape;
    shape.version = version;
    shape.codePage = codePage;
    shape.blockKb = 4;
    for (int column = 0; column < schema.columns.size(); ++column)
        shape.fields.push_back({QByteArray(encoder.encode(schema.columns[column])).toStdString(), 0x01, widths[size_t(column)]});
    paradox::Writer writer(QFile::encodeName(paradoxPath).toStdString(), shape);
    std::string record;
    for (const auto &row : rows) {
        record.clear();
        for (size_t column = 0; column < row.size(); ++column)
            record += paradox::alpha(row[column], widths[column]);
        writer.add(record);
    }
    writer.finish();
}

QStringList writeSampleAsParadox(const QString &dir, bool upperCase)
{
    QStringList names;
    for (const QString &table : directoryTables()) {
        const QString name = upperCase ? table.toUpper() : table;
        sqliteTableAsParadox(QDir(sampleDir()).filePath(u"tables/"_s + table), QDir(dir).filePath(name));
        names.append(name);
    }
    return names;
}

QStringList tableDump(const QString &path)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    QStringList lines;
    const QString table = QFileInfo(path).completeBaseName();
    SqliteStatement rows(db, u"SELECT * FROM \"%1\" ORDER BY rowid"_s.arg(table));
    while (rows.step()) {
        QStringList fields;
        for (int column = 0; column < rows.columnCount(); ++column)
            fields.append(rows.columnName(column) + u'=' + rows.text(column).value_or(NullMark));
        lines.append(fields.join(u'|'));
    }
    SqliteStatement indexes(db, u"SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name"_s);
    while (indexes.step())
        lines.append(indexes.text(0).value_or(QString()) + u": "_s + indexes.text(1).value_or(QString()));
    return lines;
}

} // namespace abonentary::test
