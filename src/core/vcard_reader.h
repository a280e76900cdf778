#pragma once

#include "core/contact_record.h"

#include <QByteArray>

namespace abonentary {

// Reads the cards of a vCard file, versions 2.1, 3.0 and 4.0, into phone book records.
//
// Folded lines are joined (a line break followed by a space or tab), and so are the
// soft line breaks of QUOTED-PRINTABLE values. A value is decoded by its ENCODING
// (QUOTED-PRINTABLE, BASE64) and CHARSET (UTF-8 where none is given, Windows-1251,
// KOI8-R), then unescaped (\\ \, \; \n). Groups ("item1.TEL") are read as the bare
// property. The name comes from FN, else from N as surname, given name and additional
// names, else from ORG. Of several TEL, EMAIL or ADR the preferred one (PREF,
// TYPE=pref, the lowest PREF=n) or else the first fills the field; the others are
// left out and listed with the record. Other properties (PHOTO, NOTE, ...) are
// skipped, and the file's notes count them.
//
// Anything malformed raises EngineError naming the line: a card without END:VCARD,
// broken QUOTED-PRINTABLE or BASE64, text that is not in its character set, an
// unknown CHARSET or version, text outside a card, a binary file, more than
// MaxContactRecords cards, a line longer than MaxContactLineBytes.
ContactFile readVCards(const QByteArray &bytes);

// True when the file's first non-blank line opens a card.
bool looksLikeVCard(const QByteArray &bytes);

} // namespace abonentary
