#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace abonentary {

// The forgiving reading of a text typed into the whole-directory search, asked
// only when the exact rules (DirectoryQuery) find nothing anywhere.
//
// Each word must still match a row, in any order, but a word may match in more
// ways: a Latin word also as a Russian transliteration ("shcherba" finds ЩЕРБА),
// and a word of MinimumEditLength letters or more also at one edit: the typed
// word is one letter changed, added or dropped, or two neighbours swapped, from
// the beginning of a stored word ("иванво" finds ИВАНОВ and ИВАНОВИЧ). A row
// ranks by its edits in all (transliterated words cost none), then, as the exact
// rules rank, by the best place of the words matched: ИВАНОВ ИВАН ahead of
// АБРАМОВ ЕВГЕНИЙ ИВАНОВИЧ. Words with digits (house numbers) stay exact; a text
// without letters asks for nothing here.
class ForgivingQuery {
public:
    static constexpr int MinimumEditLength = 5;
    // Longer words are taken as typed only: they are no name anyone misspells.
    static constexpr int MaximumWordLength = 64;

    // One query word: the texts it may begin a stored word as (no edit), and
    // those of them that may also match at one edit.
    struct Word {
        QStringList prefixes;
        QStringList editable;
    };

    static ForgivingQuery parse(QStringView typed);

    bool asksForNothing() const { return m_readings.isEmpty(); }
    // The readings of the text, each a list of words; a row found by any counts:
    // the text as typed (with its Latin words transliterated), and its reading in
    // the Russian keyboard layout when it has Latin letters.
    const QList<QList<Word>> &readings() const { return m_readings; }

private:
    QList<QList<Word>> m_readings;
};

// The Russian readings of a Latin word (letters and the apostrophes ' and `, any
// case), folded as the search folds text, distinct, at most MaximumTransliterations.
QStringList transliterations(QStringView latin);
inline constexpr int MaximumTransliterations = 256;

} // namespace abonentary
