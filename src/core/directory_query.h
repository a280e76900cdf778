#pragma once

#include "engine/word_index.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QStringView>

namespace abonentary {

// What one text typed into the whole-directory search asks for.
//
// A text without letters is a phone query: its digits, joined, are looked for as
// one unbroken run in the phone numbers; fewer than two digits ask for nothing.
// Any other text is a text query: its folded words must each begin some word of
// a row's text fields. A text with Latin letters is also read as if typed in the
// Russian layout, and rows found by either reading count. Separators alone ask
// for nothing.
class DirectoryQuery {
public:
    enum class Kind { Nothing, Phone, Text };

    static constexpr int MinimumPhoneDigits = engine::WordQuery::MinimumPhoneDigits;
    // A stored number this long or longer is found by a query that ends with it:
    // the number typed with its dialling code.
    static constexpr int MinimumSuffixDigits = int(engine::WordQuery::MinimumSuffixDigits);

    static DirectoryQuery parse(QStringView typed);

    Kind kind() const { return m_kind; }
    bool asksForNothing() const { return m_kind == Kind::Nothing; }
    // A phone query's digits.
    const QByteArray &digits() const { return m_digits; }
    // A text query's readings, each a list of distinct folded words: the text as
    // typed first, then its Russian-layout reading when that differs.
    const QList<QStringList> &readings() const { return m_readings; }
    // The same as the index reads it.
    const engine::WordQuery &words() const { return m_words; }

private:
    Kind m_kind = Kind::Nothing;
    QByteArray m_digits;
    QList<QStringList> m_readings;
    engine::WordQuery m_words;
};

} // namespace abonentary
