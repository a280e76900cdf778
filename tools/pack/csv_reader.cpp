#include "csv_reader.h"

#include "csv_bytes.h"
#include "pack_error.h"

#include "engine/text.h"

#include <QFileInfo>

#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

// Pages of the mapping already parsed are handed back in steps of this size, so
// that a file of gigabytes never stays resident as a whole.
constexpr qint64 kReleaseStep = qint64(16) << 20;

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const unsigned char *s, const unsigned char *end)
{
    while (s < end) {
        const unsigned char c = *s;
        if (c < 0x80) {
            // Runs of ASCII go eight bytes at a time.
            std::uint64_t word;
            while (end - s >= 8 && (std::memcpy(&word, s, 8), (word & 0x8080808080808080ULL) == 0))
                s += 8;
            if (s < end && *s < 0x80)
                ++s;
            continue;
        }
        char32_t code;
        const int length = engine::decodeUtf8Sequence(s, end, code);
        if (length == 0)
            return false;
        s += length;
    }
    return true;
}

} // namespace

CsvReader::CsvReader(const QString &path) : m_file(path), m_name(QFileInfo(path).fileName())
{
    if (!QFileInfo(path).isFile())
        throw PackError(u"%1: файл не найден."_s.arg(m_name));
    if (!m_file.open(QIODevice::ReadOnly))
        throw PackError(u"%1: не удается открыть файл: %2"_s.arg(m_name, m_file.errorString()));
    m_size = m_file.size();
    if (m_size > 0) {
        // Mapping lets a large file be read without a copy in memory.
        m_data = reinterpret_cast<const char *>(m_file.map(0, m_size));
        if (!m_data)
            throw PackError(u"%1: не удается прочитать файл: %2"_s.arg(m_name, m_file.errorString()));
        madvise(const_cast<char *>(m_data), size_t(m_size), MADV_SEQUENTIAL);
    }
    if (m_size >= 3 && std::memcmp(m_data, "\xEF\xBB\xBF", 3) == 0)
        m_pos = 3;
}

CsvReader::~CsvReader() = default;

void CsvReader::fail(qint64 line, const QString &what) const
{
    throw PackError(u"%1, строка %2: %3"_s.arg(m_name).arg(line).arg(what));
}

QByteArrayView CsvReader::checked(QByteArrayView field, qint64 line) const
{
    if (field.isEmpty())
        return field;
    if (std::memchr(field.data(), '\0', size_t(field.size())))
        fail(line, u"нулевой байт в поле."_s);
    const auto *bytes = reinterpret_cast<const unsigned char *>(field.data());
    if (!isValidUtf8(bytes, bytes + field.size()))
        fail(line, u"текст не в кодировке UTF-8."_s);
    return field;
}

QByteArrayView CsvReader::readQuoted(size_t field)
{
    const qint64 startLine = m_line;
    ++m_pos; // the opening quote
    const qint64 start = m_pos;
    QByteArray *buffer = nullptr; // used only once a doubled quote turns up
    for (;;) {
        const char *begin = m_data + m_pos;
        const auto *quote = static_cast<const char *>(std::memchr(begin, '"', size_t(m_size - m_pos)));
        if (!quote)
            fail(startLine, u"кавычка поля не закрыта до конца файла."_s);
        const qint64 length = quote - begin;
        for (const char *c = begin; (c = static_cast<const char *>(std::memchr(c, '\n', size_t(quote - c)))); ++c)
            ++m_line;
        m_pos += length + 1;
        if (m_pos < m_size && m_data[m_pos] == '"') {
            if (!buffer) {
                if (m_unquoted.size() <= field)
                    m_unquoted.resize(field + 1);
                buffer = &m_unquoted[field];
                buffer->resize(0);
                buffer->append(m_data + start, length + 1);
            } else {
                buffer->append(begin, length + 1);
            }
            ++m_pos;
            continue;
        }
        if (buffer)
            buffer->append(begin, length);
        break;
    }
    if (m_pos < m_size) {
        const char c = m_data[m_pos];
        const bool lineEnd = c == '\n' || (c == '\r' && m_pos + 1 < m_size && m_data[m_pos + 1] == '\n');
        if (c != ',' && !lineEnd)
            fail(m_line, u"после закрывающей кавычки ожидается запятая или конец строки."_s);
    }
    const QByteArrayView text = buffer ? QByteArrayView(*buffer) : QByteArrayView(m_data + start, m_pos - 1 - start);
    return checked(text, startLine);
}

QByteArrayView CsvReader::readPlain()
{
    const qint64 start = m_pos;
    while (m_pos < m_size) {
        m_pos = findCsvSpecial(m_data + m_pos, m_data + m_size) - m_data;
        if (m_pos >= m_size)
            break;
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
    return checked(QByteArrayView(m_data + start, m_pos - start), m_line);
}

void CsvReader::releaseReadPages()
{
    if (m_pos - m_released < 2 * kReleaseStep)
        return;
    static const qint64 page = sysconf(_SC_PAGESIZE);
    // The record about to be read starts at m_pos: everything a step before it is done with.
    const qint64 until = (m_pos - kReleaseStep) / page * page;
    if (until <= m_released)
        return;
    madvise(const_cast<char *>(m_data) + m_released, size_t(until - m_released), MADV_DONTNEED);
    m_released = until;
}

bool CsvReader::next(std::vector<QByteArrayView> &fields)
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
    releaseReadPages();
    m_recordLine = m_line;
    for (;;) {
        const bool quoted = m_pos < m_size && m_data[m_pos] == '"';
        fields.push_back(quoted ? readQuoted(fields.size()) : readPlain());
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
