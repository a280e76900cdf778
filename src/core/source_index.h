#pragma once

#include "core/forgiving_query.h"
#include "engine/large_pages.h"
#include "engine/word_index.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace abonentary {

class DirectoryQuery;

// The search's index and its parts are the engine's, which the command-line lookup
// reads without Qt; the core builds them and searches them with its own queries.
using DirectoryHit = engine::WordHit;
using engine::LargeVector;
using SourceIndexParts = engine::WordIndexParts;
using SourceIndexDamaged = engine::WordIndexDamaged;
using SourceIndexGuard = engine::WordIndexGuard;
namespace approximateRank = engine::approximateRank;

// A table's index (engine::WordIndex) searched with the core's queries, and for the
// phone book the values of each row, which its hits show.
class SourceIndex : public engine::WordIndex {
public:
    using engine::WordIndex::WordIndex;

    using engine::WordIndex::find;
    std::optional<std::vector<DirectoryHit>> find(const DirectoryQuery &query, std::stop_token stop = {},
                                                  size_t limit = SIZE_MAX, qint64 *found = nullptr) const;
    using engine::WordIndex::findApproximate;
    std::optional<std::vector<DirectoryHit>> findApproximate(const ForgivingQuery &query,
                                                             std::stop_token stop = {}) const;

    // The values kept for a row (the phone book's texts), empty when none were kept.
    const std::vector<std::optional<QString>> &keptValues(quint32 row) const;

private:
    friend class SourceIndexBuilder;
    std::vector<std::vector<std::optional<QString>>> m_values;
};

// Builds a SourceIndex row by row, in table order.
//
// The rows may come in parts built side by side (each part a builder of its
// own, holding the rows that follow those of the part before) and be put
// together by finish(parts). Words are folded as foldText and split as
// forEachWord do: text in ASCII and the basic Cyrillic letters goes through a
// table straight from its UTF-8 bytes, any other text through those functions.
class SourceIndexBuilder {
public:
    // `keepValues`: keep each row's values too (for a small table that changes,
    // where the hits must show the texts that were searched).
    explicit SourceIndexBuilder(bool keepValues = false);
    ~SourceIndexBuilder();
    SourceIndexBuilder(const SourceIndexBuilder &) = delete;
    SourceIndexBuilder &operator=(const SourceIndexBuilder &) = delete;

    void addRow(qint64 rowId, std::span<const std::optional<QString>> textFields, const std::optional<QString> &phone,
                std::vector<std::optional<QString>> values = {});
    // The same from a table's UTF-8 bytes as SQLite holds them; a null view is a NULL field.
    void addRow(qint64 rowId, std::span<const QByteArrayView> textFields, QByteArrayView phone);
    qint64 rowCount() const;
    // Room for about `rows` rows ahead, so that the arrays are not copied as they grow.
    void reserve(qint64 rows);

    std::shared_ptr<const SourceIndex> finish();
    // The index of the parts' rows, in the parts' order; the parts are left empty.
    static std::shared_ptr<const SourceIndex> finish(std::span<SourceIndexBuilder *const> parts);

private:
    struct Storage;
    class Words;

    void checkRoom() const;
    void addWord(const char16_t *word, size_t size, quint32 &place);
    void addFoldedWords(QStringView text, quint32 &place);
    void addDigits(const char *digits, size_t size);

    bool m_keepValues;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<Words> m_words;
    std::vector<std::vector<std::optional<QString>>> m_values;
    LargeVector<quint32> m_rowStart; // per row, into the two arrays below
    LargeVector<quint32> m_wordOfPlace;
    LargeVector<quint8> m_place;
    std::vector<char16_t> m_buffer; // a field's folded text
};

} // namespace abonentary
