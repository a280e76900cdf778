#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace abonentary {

// The character sets contact files come in.
enum class ContactCharset { Utf8, Windows1251, Koi8R, Latin1 };

// By the name a vCard's CHARSET= gives (letter case and the usual spellings
// ignored: "windows-1251", "cp1251", "koi8-r", "utf-8", "us-ascii"); nothing when unknown.
std::optional<ContactCharset> contactCharsetByName(QByteArrayView name);
QString contactCharsetName(ContactCharset charset);

// True when every byte belongs to a well-formed UTF-8 sequence.
bool isValidUtf8(QByteArrayView bytes);
// Offset of the first byte that begins no well-formed UTF-8 sequence, or -1.
qsizetype invalidUtf8Offset(QByteArrayView bytes);

// The text of `bytes` in `charset`, or nothing when the bytes are not text in it
// (invalid UTF-8, a byte the code page leaves undefined).
std::optional<QString> decodeContactText(QByteArrayView bytes, ContactCharset charset);

// A file that begins with a UTF-16 byte-order mark, as UTF-8 without a mark; other
// files as they are. Nothing when the UTF-16 is broken (a lone surrogate).
std::optional<QByteArray> utf16AsUtf8(const QByteArray &bytes);

// The first byte of a control character other than tab, LF and CR (a NUL, say),
// which no text file of contacts holds; -1 when there is none.
qsizetype binaryByteOffset(QByteArrayView bytes);

// The line, counted from 1, that holds byte `offset` of `bytes`.
qint64 lineAtOffset(QByteArrayView bytes, qsizetype offset);

// Refuses a file over the size limit or with a line over the line limit, or one
// that holds binary bytes, naming the line. `kind` says what file was expected.
void checkContactText(QByteArrayView bytes, const QString &kind);

// At most `length` characters of `text`, for quoting a bad line in a message.
QString excerpt(const QString &text, int length = 40);

} // namespace abonentary
