#pragma once

#include <QSaveFile>
#include <QString>
#include <QStringList>

namespace abonentary::pack {

// Writes an RFC 4180 file: CRLF line ends, a field quoted when it holds a comma,
// a quote or a line break, quotes inside doubled. A blank value is an empty field.
// Nothing replaces the target until commit() succeeds.
class CsvWriter {
public:
    // Starts the file with its header row.
    CsvWriter(const QString &path, const QStringList &header);
    void writeRecord(const QStringList &fields);
    void commit();

private:
    void flush();

    QSaveFile m_file;
    QByteArray m_buffer;
};

// One field as it stands in a record.
QByteArray csvField(const QString &value);

} // namespace abonentary::pack
