#include "csv_writer.h"

#include "pack_error.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

QByteArray csvField(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

CsvWriter::CsvWriter(const QString &path, const QStringList &header) : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly))
        throw PackError(u"%1: не удается записать файл: %2"_s.arg(QFileInfo(path).fileName(), m_file.errorString()));
    m_buffer.reserve(1 << 20);
    writeRecord(header);
}

void CsvWriter::writeRecord(const QStringList &fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_buffer.append(',');
        m_buffer.append(csvField(fields[i]));
    }
    m_buffer.append("\r\n");
    if (m_buffer.size() >= (1 << 20))
        flush();
}

void CsvWriter::flush()
{
    if (m_file.write(m_buffer) != m_buffer.size())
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
