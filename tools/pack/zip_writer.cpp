#include "zip_writer.h"

#include "pack_error.h"

#include <QFileInfo>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndOfCentral = 0x06054b50;
constexpr quint32 kZip64EndOfCentral = 0x06064b50;
constexpr quint32 kZip64Locator = 0x07064b50;
constexpr quint16 kZip64Extra = 0x0001;
constexpr quint16 kDeflated = 8;
constexpr quint16 kUtf8Names = 1 << 11;
constexpr quint16 kNeeds20 = 20;
constexpr quint16 kNeeds45 = 45; // zip64
constexpr quint16 kMadeByUnix = (3 << 8) | 45;
constexpr quint32 kRegularFile644 = 0100644u << 16;
constexpr quint32 kMax32 = std::numeric_limits<quint32>::max();
constexpr quint16 kMax16 = std::numeric_limits<quint16>::max();
// Deflate may grow incompressible data a little: past this size an entry gets zip64 sizes.
constexpr quint64 kZip64Threshold = quint64(kMax32) - (quint64(64) << 20);
constexpr qint64 kChunk = qint64(1) << 20;

class Bytes {
public:
    Bytes &u16(quint16 v)
    {
        m_data.append(char(v & 0xff)).append(char(v >> 8));
        return *this;
    }
    Bytes &u32(quint32 v) { return u16(quint16(v & 0xffff)).u16(quint16(v >> 16)); }
    Bytes &u64(quint64 v) { return u32(quint32(v & 0xffffffff)).u32(quint32(v >> 32)); }
    Bytes &raw(const QByteArray &bytes)
    {
        m_data.append(bytes);
        return *this;
    }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

bool isAscii(const QByteArray &name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

quint16 nameFlags(const QByteArray &name)
{
    return isAscii(name) ? 0 : kUtf8Names;
}

} // namespace

ZipWriter::ZipWriter(const QString &path, const QDateTime &entryTime) : m_path(path)
{
    // O_EXCL: never write over a file that turned up meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || !m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        throw PackError(u"%1: не удается создать архив: %2"_s.arg(QFileInfo(path).fileName(), reason));
    }
    // DOS time keeps even seconds from 1980 on.
    const QDateTime local = entryTime.toLocalTime();
    const QDate date = local.date().year() < 1980 ? QDate(1980, 1, 1) : local.date();
    const QTime time = local.date().year() < 1980 ? QTime(0, 0) : local.time();
    m_dosDate = quint16(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    m_dosTime = quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::fail(const QString &what) const
{
    throw PackError(u"%1: %2"_s.arg(QFileInfo(m_path).fileName(), what));
}

void ZipWriter::write(const char *data, qint64 size)
{
    if (m_file.write(data, size) != size)
        fail(u"ошибка записи архива: %1"_s.arg(m_file.errorString()));
    m_position += quint64(size);
}

void ZipWriter::write(const QByteArray &bytes)
{
    write(bytes.constData(), bytes.size());
}

void ZipWriter::addFile(const QString &sourcePath, const QString &nameInArchive)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        fail(u"не удается добавить %1: %2"_s.arg(nameInArchive, source.errorString()));
    Entry entry;
    entry.name = nameInArchive.toUtf8();
    entry.offset = position();
    entry.size = quint64(source.size());
    entry.zip64 = entry.size >= kZip64Threshold;
    if (entry.name.size() > kMax16)
        fail(u"слишком длинное имя %1"_s.arg(nameInArchive));

    // Sizes and checksum are filled in once the data is written.
    Bytes local;
    local.u32(kLocalHeader)
        .u16(entry.zip64 ? kNeeds45 : kNeeds20)
        .u16(nameFlags(entry.name))
        .u16(kDeflated)
        .u16(m_dosTime)
        .u16(m_dosDate)
        .u32(0)
        .u32(entry.zip64 ? kMax32 : 0)
        .u32(entry.zip64 ? kMax32 : 0)
        .u16(quint16(entry.name.size()))
        .u16(entry.zip64 ? 20 : 0)
        .raw(entry.name);
    if (entry.zip64)
        local.u16(kZip64Extra).u16(16).u64(0).u64(0);
    write(local.data());

    isal_zstream stream;
    isal_deflate_init(&stream);
    std::unique_ptr<quint8[]> levelBuffer(new quint8[ISAL_DEF_LVL1_DEFAULT]);
    stream.level = 1;
    stream.level_buf = levelBuffer.get();
    stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    stream.gzip_flag = IGZIP_DEFLATE;
    QByteArray input(kChunk, Qt::Uninitialized);
    QByteArray output(kChunk, Qt::Uninitialized);
    quint64 read = 0;
    const quint64 dataStart = position();
    for (;;) {
        const qint64 got = source.read(input.data(), kChunk);
        if (got < 0)
            fail(u"не удается прочитать %1: %2"_s.arg(nameInArchive, source.errorString()));
        read += quint64(got);
        entry.crc = crc32_gzip_refl(entry.crc, reinterpret_cast<unsigned char *>(input.data()), quint64(got));
        stream.next_in = reinterpret_cast<quint8 *>(input.data());
        stream.avail_in = quint32(got);
        stream.end_of_stream = got == 0 ? 1 : 0;
        do {
            stream.next_out = reinterpret_cast<quint8 *>(output.data());
            stream.avail_out = quint32(output.size());
            if (isal_deflate(&stream) != COMP_OK)
                fail(u"ошибка сжатия %1"_s.arg(nameInArchive));
            write(output.constData(), output.size() - qint64(stream.avail_out));
        } while (stream.avail_out == 0 || (got == 0 && stream.internal_state.state != ZSTATE_END));
        if (got == 0)
            break;
    }
    if (read != entry.size)
        fail(u"файл %1 изменился во время упаковки"_s.arg(nameInArchive));
    entry.compressedSize = position() - dataStart;
    if (!entry.zip64 && entry.compressedSize >= kMax32)
        fail(u"сжатый файл %1 слишком велик"_s.arg(nameInArchive));

    Bytes sizes;
    sizes.u32(entry.crc);
    if (entry.zip64)
        sizes.u32(kMax32).u32(kMax32);
    else
        sizes.u32(quint32(entry.compressedSize)).u32(quint32(entry.size));
    if (!m_file.seek(qint64(entry.offset) + 14) || m_file.write(sizes.data()) != sizes.data().size())
        fail(u"ошибка записи архива: %1"_s.arg(m_file.errorString()));
    if (entry.zip64) {
        Bytes extra;
        extra.u64(entry.size).u64(entry.compressedSize);
        if (!m_file.seek(qint64(entry.offset) + 30 + entry.name.size() + 4) ||
            m_file.write(extra.data()) != extra.data().size())
            fail(u"ошибка записи архива: %1"_s.arg(m_file.errorString()));
    }
    if (!m_file.seek(qint64(position())))
        fail(u"ошибка записи архива: %1"_s.arg(m_file.errorString()));
    m_entries.push_back(entry);
}

void ZipWriter::finish()
{
    const quint64 directoryStart = position();
    for (const Entry &entry : m_entries) {
        const bool bigOffset = entry.offset >= kMax32;
        const bool zip64 = entry.zip64 || bigOffset;
        Bytes extra;
        if (entry.zip64)
            extra.u64(entry.size).u64(entry.compressedSize);
        if (bigOffset)
            extra.u64(entry.offset);
        Bytes header;
        header.u32(kCentralHeader)
            .u16(kMadeByUnix)
            .u16(zip64 ? kNeeds45 : kNeeds20)
            .u16(nameFlags(entry.name))
            .u16(kDeflated)
            .u16(m_dosTime)
            .u16(m_dosDate)
            .u32(entry.crc)
            .u32(entry.zip64 ? kMax32 : quint32(entry.compressedSize))
            .u32(entry.zip64 ? kMax32 : quint32(entry.size))
            .u16(quint16(entry.name.size()))
            .u16(zip64 ? quint16(4 + extra.data().size()) : 0)
            .u16(0) // comment
            .u16(0) // disk
            .u16(0) // internal attributes
            .u32(kRegularFile644)
            .u32(bigOffset ? kMax32 : quint32(entry.offset))
            .raw(entry.name);
        if (zip64)
            header.u16(kZip64Extra).u16(quint16(extra.data().size())).raw(extra.data());
        write(header.data());
    }
    const quint64 directorySize = position() - directoryStart;
    const quint64 count = m_entries.size();
    const bool zip64 = count >= kMax16 || directoryStart >= kMax32 || directorySize >= kMax32;
    Bytes end;
    if (zip64) {
        const quint64 recordStart = position();
        end.u32(kZip64EndOfCentral)
            .u64(44)
            .u16(kMadeByUnix)
            .u16(kNeeds45)
            .u32(0)
            .u32(0)
            .u64(count)
            .u64(count)
            .u64(directorySize)
            .u64(directoryStart);
        end.u32(kZip64Locator).u32(0).u64(recordStart).u32(1);
    }
    end.u32(kEndOfCentral)
        .u16(0)
        .u16(0)
        .u16(zip64 ? kMax16 : quint16(count))
        .u16(zip64 ? kMax16 : quint16(count))
        .u32(zip64 ? kMax32 : quint32(directorySize))
        .u32(zip64 ? kMax32 : quint32(directoryStart))
        .u16(0);
    write(end.data());
    if (!m_file.flush())
        fail(u"ошибка записи архива: %1"_s.arg(m_file.errorString()));
    m_file.close();
}

} // namespace abonentary::pack
