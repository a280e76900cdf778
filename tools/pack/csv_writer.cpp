#include "csv_writer.h"

#include "csv_bytes.h"
#include "pack_error.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

constexpr qsizetype kFlushSize = 1 << 20;

bool needsQuotes(QByteArrayView utf8)
{
    return findCsvSpecial(utf8.data(), utf8.data() + utf8.size()) != utf8.data() + utf8.size();
}

} // namespace

void appendCsvField(std::string &out, QByteArrayView utf8)
{
    if (!needsQuotes(utf8)) {
        out.append(utf8.data(), size_t(utf8.size()));
        return;
    }
    out.push_back('"');
    for (const char c : utf8) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

QByteArray csvField(const QString &value)
{
    std::string field;
    appendCsvField(field, value.toUtf8());
    return QByteArray(field.data(), qsizetype(field.size()));
}

CsvWriter::CsvWriter(const QString &path, const QStringList &header) : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly))
        throw PackError(u"%1: не удается записать файл: %2"_s.arg(QFileInfo(path).fileName(), m_file.errorString()));
    m_buffer.reserve(size_t(kFlushSize) + 4096);
    writeRecord(header);
}

void CsvWriter::writeRecord(const QStringList &fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_buffer.push_back(',');
        appendCsvField(m_buffer, fields[i].toUtf8());
    }
    endRecord();
}

void CsvWriter::writeRecord(std::initializer_list<QByteArrayView> fields)
{
    writeRecord(std::span(fields.begin(), fields.size()));
}

void CsvWriter::writeRecord(std::span<const QByteArrayView> fields)
{
    bool first = true;
    for (const QByteArrayView field : fields) {
        if (!first)
            m_buffer.push_back(',');
        first = false;
        appendCsvField(m_buffer, field);
    }
    endRecord();
}

void CsvWriter::endRecord()
{
    m_buffer.append("\r\n");
    if (qsizetype(m_buffer.size()) >= kFlushSize)
        flush();
}

void CsvWriter::flush()
{
    if (m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
        throw PackError(u"%1: ошибка записи: %2"_s.arg(QFileInfo(m_file.fileName()).fileName(), m_file.errorString()));
    m_buffer.clear();
}

void CsvWriter::commit()
{
    flush();
    if (!m_file.commit())
        throw PackError(u"%1: ошибка записи: %2"_s.arg(QFileInfo(m_file.fileName()).fileName(), m_file.errorString()));
}

} // namespace abonentary::pack
