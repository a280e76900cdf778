#pragma once

#include "core/directory_search.h"

#include <QThreadPool>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace abonentary {

// One row found by the whole-directory search, as the user picks it.
struct DirectoryRow {
    const DirectorySource *source = nullptr;
    qint64 rowId = 0;
    std::vector<std::optional<QString>> values; // in the order of the source's columns
};

// The whole-directory search box: a field and, apart from it, the list of what
// it finds, grouped by source with each group's count, the best matches first.
//
// The search starts a short pause after the last keystroke and runs in a worker;
// the list is filled in the slot that takes its answer over. Typing on stops it, and
// only the answer to the latest text is shown; an index being built goes on, so the
// next search finds it ready. The directory tables' indexes are kept in the user's
// cache folder, one per edition, and a later start maps them instead of building.
// The box's workers have a pool of their own, one thread at low priority: building
// the indexes takes a while and must never hold up the windows' searches, which run
// in the global pool.
class DirectorySearchBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int PauseMs = 200;
    // Rows listed per group; the heading counts them all.
    static constexpr int ShownPerGroup = 200;

    explicit DirectorySearchBox(QWidget *parent = nullptr);
    ~DirectorySearchBox() override;

    QLineEdit *field() const { return m_field; }
    // The list of results; the window places it.
    QTreeWidget *results() const { return m_results; }

    // The folder of the tables; empty: the working directory.
    void setDirectory(const QString &directory);
    // Builds the indexes in the background, so that the first keystroke finds them
    // ready; the field asks for it when it first takes the focus.
    void warmUp();
    // Puts the caret in the field with its text selected.
    void focusField();
    // The row an item stands for; nullopt for a group heading.
    std::optional<DirectoryRow> rowOf(const QTreeWidgetItem *item) const;

signals:
    // Enter or a double-click on a found row.
    void openRequested(const abonentary::DirectoryRow &row);
    // The list now shows the answer to the field's text (tests wait for this).
    void resultsShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Group;
    using Groups = std::shared_ptr<const std::vector<Group>>;
    void textChanged();
    void startSearch();
    // The group of similar rows, asked when the exact rules found nothing anywhere.
    static std::optional<Group> findSimilar(DirectorySearch &search, const QString &typed, std::stop_token stop);
    void showGroups(quint64 generation, const std::vector<Group> &groups);
    void openItem(QTreeWidgetItem *item);
    void stopRunning();

    QLineEdit *m_field = nullptr;
    QTreeWidget *m_results = nullptr;
    QTimer *m_pause = nullptr;
    std::shared_ptr<DirectorySearch> m_search;
    QThreadPool m_pool;
    std::stop_source m_stop;
    quint64 m_generation = 0;
    bool m_warmedUp = false;
    std::vector<DirectoryRow> m_rows; // what the listed items stand for
};

} // namespace abonentary
