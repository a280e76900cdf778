#pragma once

#include "core/directory_search.h"

#include <QPointer>
#include <QThreadPool>
#include <QTreeWidget>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidgetItem;

namespace abonentary {

// One row found by the whole-directory search, as the user picks it.
struct DirectoryRow {
    const DirectorySource *source = nullptr;
    qint64 rowId = 0;
    std::vector<std::optional<QString>> values; // in the order of the source's columns
};

// The whole-directory search box: a field and, under it, a pop-up list of what it
// finds, grouped by source with each group's count, the best matches first.
//
// The list opens over the window's content, as a browser's address bar does, so
// that nothing of the window moves: it is a frameless child of the top-level window,
// raised and placed under the field. The focus stays in the field: Down and Up move
// through the found rows, Enter opens one. Esc, a click elsewhere, the focus moving
// on, clearing the field or opening a row close the list.
//
// The search starts a short pause after the last keystroke and runs in a worker:
// a moment once the indexes are ready (a search is fast then, and each keystroke
// stops the one before), longer while one is being built;
// the list is filled in the slot that takes its answer over. Typing on stops it, and
// only the answer to the latest text is shown; an index being built goes on, so the
// next search finds it ready. The directory tables' indexes are kept in the user's
// cache folder, one per edition, and a later start maps them instead of building;
// while one is built the field says how far it is.
// The box's workers have a pool of their own, one thread at low priority: building
// the indexes takes a while and must never hold up the windows' searches, which run
// in the global pool.
class DirectorySearchBox : public QWidget {
    Q_OBJECT
public:
    // The pause after the last keystroke before the search starts, with the indexes ready.
    static constexpr int PauseMs = 40;
    // The same while an index is being built: the search would wait behind the build anyway.
    static constexpr int PreparingPauseMs = 200;
    // Rows listed per group; the heading counts them all.
    static constexpr int ShownPerGroup = 200;

    explicit DirectorySearchBox(QWidget *parent = nullptr);
    ~DirectorySearchBox() override;

    QLineEdit *field() const { return m_field; }
    // The pop-up list of results.
    QTreeWidget *results() const { return m_results; }

    // The folder of the tables (empty: the working directory) and of their indexes.
    void setDirectory(const QString &directory, const QString &indexFolder);
    void setDirectory(const QString &directory);
    // Builds the indexes in the background, so that the first keystroke finds them
    // ready; the window asks for it once the tables are unpacked, the field when it
    // first takes the focus.
    void warmUp();
    // Whether indexes are being built in the background.
    bool isPreparing() const { return m_warmUps > 0 || !m_progressText.isEmpty(); }
    // Puts the caret in the field with its text selected.
    void focusField();
    // The row an item stands for; nullopt for a group heading.
    std::optional<DirectoryRow> rowOf(const QTreeWidgetItem *item) const;
    // The index among the list's accessible children of the cell that reads an item's first column.
    int accessibleIndexOf(const QTreeWidgetItem *item) const;
    // Closes the list; typing or Down opens it again.
    void closeResults();

signals:
    // Enter or a double-click on a found row.
    void openRequested(const abonentary::DirectoryRow &row);
    // The list now shows the answer to the field's text (tests wait for this).
    void resultsShown();
    // A table is being read for its index (source id as DirectorySource::id).
    void buildProgress(const QString &source, qint64 rowsRead, qint64 rowsTotal);
    // The background build asked for by warmUp() is over.
    void prepared();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Group;
    struct Readers;
    class ClickWatcher;
    using Groups = std::shared_ptr<const std::vector<Group>>;
    void useSearch(const QString &directory, const QString &indexFolder);
    void textChanged();
    void startSearch();
    // The group of similar rows, asked when the exact rules found nothing anywhere.
    static std::optional<Group> findSimilar(DirectorySearch &search, const QString &typed, std::stop_token stop);
    void showGroups(quint64 generation, const std::vector<Group> &groups);
    // The list with one line that is not a row: a hint or the build's progress.
    void showNote(const QString &text);
    void openItem(QTreeWidgetItem *item);
    void stopRunning();
    void showResults();
    void placeResults();
    // Moves the current row by `step` rows, over the group headings.
    void moveCurrent(int step);
    void announceCurrent();
    void reportProgress(const QString &source, qint64 rowsRead, qint64 rowsTotal);
    void showProgress();
    bool isInside(const QWidget *widget) const;

    QLineEdit *m_field = nullptr;
    QPointer<QTreeWidget> m_results;  // a child of the window
    ClickWatcher *m_clicks = nullptr; // while the list is open
    QTimer *m_pause = nullptr;
    QString m_placeholder;
    QString m_progressText;                    // empty unless an index is being built
    QTreeWidgetItem *m_progressNote = nullptr; // the list's line that shows it
    std::shared_ptr<DirectorySearch> m_search;
    std::shared_ptr<Readers> m_readers; // m_search's, for the box's worker alone
    QThreadPool m_pool;
    std::stop_source m_stop;     // the running search's
    std::stop_source m_warmStop; // the warm-ups': typing leaves them running
    quint64 m_generation = 0;
    int m_warmUps = 0; // warm-ups queued or running
    bool m_warmedUp = false;
    std::vector<DirectoryRow> m_rows; // what the listed items stand for
};

} // namespace abonentary
