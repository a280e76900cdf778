#include "csv_reader.h"

#include "pack_error.h"

#include <QFileInfo>

#include <cstring>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

CsvReader::CsvReader(const QString &path) : m_file(path), m_name(QFileInfo(path).fileName())
{
    if (!QFileInfo(path).isFile())
        throw PackError(u"%1: файл не найден."_s.arg(m_name));
    if (!m_file.open(QIODevice::ReadOnly))
        throw PackError(u"%1: не удается открыть файл: %2"_s.arg(m_name, m_file.errorString()));
    m_size = m_file.size();
    if (m_size > 0) {
        // Mapping lets a million-row file be read without a copy in memory.
        m_data = reinterpret_cast<const char *>(m_file.map(0, m_size));
        if (!m_data)
            throw PackError(u"%1: не удается прочитать файл: %2"_s.arg(m_name, m_file.errorString()));
    }
    if (m_size >= 3 && std::memcmp(m_data, "\xEF\xBB\xBF", 3) == 0)
        m_pos = 3;
}

CsvReader::~CsvReader() = default;

void CsvReader::fail(qint64 line, const QString &what) const
{
    throw PackError(u"%1, строка %2: %3"_s.arg(m_name).arg(line).arg(what));
}

QString CsvReader::decode(const char *begin, qsizetype size, qint64 line)
{
    if (size == 0)
        return QString();
    if (std::memchr(begin, '\0', size_t(size)))
        fail(line, u"нулевой байт в поле."_s);
    QString text = m_decoder.decode(QByteArrayView(begin, size));
    if (m_decoder.hasError())
        fail(line, u"текст не в кодировке UTF-8."_s);
    return text;
}

QString CsvReader::readQuoted()
{
    const qint64 startLine = m_line;
    ++m_pos; // the opening quote
    m_buffer.clear();
    for (;;) {
        const char *begin = m_data + m_pos;
        const auto *quote = static_cast<const char *>(std::memchr(begin, '"', size_t(m_size - m_pos)));
        if (!quote)
            fail(startLine, u"кавычка поля не закрыта до конца файла."_s);
        const qint64 length = quote - begin;
        m_buffer.append(begin, length);
        for (qint64 i = 0; i < length; ++i) {
            if (begin[i] == '\n')
                ++m_line;
        }
        m_pos += length + 1;
        if (m_pos < m_size && m_data[m_pos] == '"') {
            m_buffer.append('"');
            ++m_pos;
            continue;
        }
        break;
    }
    if (m_pos < m_size) {
        const char c = m_data[m_pos];
        const bool lineEnd = c == '\n' || (c == '\r' && m_pos + 1 < m_size && m_data[m_pos + 1] == '\n');
        if (c != ',' && !lineEnd)
            fail(m_line, u"после закрывающей кавычки ожидается запятая или конец строки."_s);
    }
    return decode(m_buffer.constData(), m_buffer.size(), startLine);
}

QString CsvReader::readPlain()
{
    const qint64 start = m_pos;
    while (m_pos < m_size) {
        const char c = m_data[m_pos];
        if (c == ',' || c == '\n')
            break;
        if (c == '\r') {
            if (m_pos + 1 < m_size && m_data[m_pos + 1] == '\n')
                break;
            fail(m_line, u"символ CR без LF вне кавычек."_s);
        }
        if (c == '"')
            fail(m_line, u"кавычка внутри поля без кавычек (такое поле заключают в кавычки, а кавычку удваивают)."_s);
        ++m_pos;
    }
    return decode(m_data + start, qsizetype(m_pos - start), m_line);
}

bool CsvReader::next(QStringList &fields)
{
    fields.clear();
    // Wholly empty lines carry nothing; skipping them forgives a blank line at the end.
    for (;;) {
        if (m_pos < m_size && m_data[m_pos] == '\n') {
            ++m_pos;
            ++m_line;
        } else if (m_pos + 1 < m_size && m_data[m_pos] == '\r' && m_data[m_pos + 1] == '\n') {
            m_pos += 2;
            ++m_line;
        } else {
            break;
        }
    }
    if (m_pos >= m_size)
        return false;
    m_recordLine = m_line;
    for (;;) {
        const bool quoted = m_pos < m_size && m_data[m_pos] == '"';
        fields.append(quoted ? readQuoted() : readPlain());
        if (m_pos >= m_size)
            return true;
        const char c = m_data[m_pos];
        if (c == ',') {
            ++m_pos;
            continue;
        }
        m_pos += c == '\r' ? 2 : 1; // CRLF or LF; anything else was refused above
        ++m_line;
        return true;
    }
}

} // namespace abonentary::pack
