#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <span>
#include <string>

namespace abonentary::pack {

// Writes an RFC 4180 file: CRLF line ends, a field quoted when it holds a comma,
// a quote or a line break, quotes inside doubled. A blank value is an empty field.
// Nothing replaces the target until commit() succeeds.
class CsvWriter {
public:
    // Starts the file with its header row.
    CsvWriter(const QString &path, const QStringList &header);
    void writeRecord(const QStringList &fields);
    // Fields already in UTF-8: large tables are written without a text round trip.
    void writeRecord(std::initializer_list<QByteArrayView> fields);
    void writeRecord(std::span<const QByteArrayView> fields);
    void commit();

private:
    void endRecord();
    void flush();

    QSaveFile m_file;
    std::string m_buffer;
};

// One field as it stands in a record.
QByteArray csvField(const QString &value);
void appendCsvField(std::string &out, QByteArrayView utf8);

} // namespace abonentary::pack
