#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <vector>

namespace abonentary::pack {

// Reads an RFC 4180 file record by record: comma-separated fields, records ended
// by CRLF or LF, fields with commas, quotes or line breaks in double quotes and a
// quote inside doubled. UTF-8, a leading byte-order mark skipped. Lines that are
// wholly empty are skipped. An empty field, quoted or not, reads as empty.
// Every fault raises PackError naming the file and the line.
class CsvReader {
public:
    explicit CsvReader(const QString &path);
    ~CsvReader();
    CsvReader(const CsvReader &) = delete;
    CsvReader &operator=(const CsvReader &) = delete;

    // Fills `fields` with the next record's fields, checked UTF-8 bytes that stay
    // valid until the next call; false at the end of the file.
    bool next(std::vector<QByteArrayView> &fields);
    // The line (counted from 1) on which the record last read begins.
    qint64 recordLine() const { return m_recordLine; }
    QString fileName() const { return m_name; }
    [[noreturn]] void fail(qint64 line, const QString &what) const;

private:
    QByteArrayView checked(QByteArrayView field, qint64 line) const;
    QByteArrayView readQuoted(size_t field);
    QByteArrayView readPlain();
    void releaseReadPages();

    QFile m_file;
    QString m_name;
    const char *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    qint64 m_released = 0;
    qint64 m_line = 1;
    qint64 m_recordLine = 0;
    // One buffer per field for quoted fields whose doubled quotes had to be undone.
    std::vector<QByteArray> m_unquoted;
};

} // namespace abonentary::pack
