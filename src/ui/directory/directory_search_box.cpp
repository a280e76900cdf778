#include "ui/directory/directory_search_box.h"

#include "core/directory_query.h"
#include "core/engine_error.h"
#include "core/forgiving_query.h"
#include "core/search_index_file.h"
#include "ui/widgets/design_scale.h"

#include <QAccessible>
#include <QApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtConcurrentRun>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr int RowRole = Qt::UserRole + 1;

// How a found row reads in the list: its texts, then its number apart.
std::pair<QString, QString> describe(const DirectoryRow &row)
{
    QStringList texts;
    QString phone;
    for (size_t i = 0; i < row.values.size() && i < row.source->columns.size(); ++i) {
        if (!row.values[i] || row.values[i]->trimmed().isEmpty())
            continue;
        if (QStringView(row.source->columns[i].name) == row.source->phoneField)
            phone = *row.values[i];
        else
            texts.append(*row.values[i]);
    }
    return {texts.join(u", "_s), phone};
}

} // namespace

// Watches the application's mouse presses while the list is open.
class DirectorySearchBox::ClickWatcher : public QObject {
public:
    explicit ClickWatcher(DirectorySearchBox *box) : QObject(box), m_box(box) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A click anywhere but on the field or the list closes the list; the click goes on.
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
            watched->isWidgetType() && !m_box->isInside(static_cast<QWidget *>(watched)))
            m_box->closeResults();
        return false;
    }

private:
    DirectorySearchBox *m_box;
};

// The readers of the rows shown, kept from one keystroke to the next: opening a table and
// filling its page cache again cost more than reading the rows. Only the box's worker uses
// them, one search at a time; a source whose index changed (its table replaced) gets a new one.
struct DirectorySearchBox::Readers {
    struct Kept {
        std::shared_ptr<const SourceIndex> index;
        std::unique_ptr<SourceRowReader> reader;
    };
    std::array<Kept, directorySources::All.size()> kept;

    SourceRowReader &of(size_t slot, const SourceResult &result, const QString &directory)
    {
        Kept &source = kept[slot];
        if (!source.reader || source.index != result.index) {
            source.reader = std::make_unique<SourceRowReader>(*result.source, directory);
            source.index = result.index;
        }
        return *source.reader;
    }
};

struct DirectorySearchBox::Group {
    const DirectorySource *source = nullptr; // none: the similar rows of all sources
    qint64 total = 0;
    QString error;
    std::vector<DirectoryRow> shown;
};

DirectorySearchBox::DirectorySearchBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"DirectorySearchBox"_s);
    // One search at a time: a new one waits for the stopped one to return.
    m_pool.setMaxThreadCount(1);
    // The window stays first in line for the processor.
    m_pool.setThreadPriority(QThread::LowPriority);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(u"&Найти везде:"_s, this);
    label->setObjectName(u"DirectorySearchLabel"_s);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"DirectorySearchEdit"_s);
    m_placeholder = u"Фамилия, улица, организация или номер (Ctrl+F)"_s;
    m_field->setPlaceholderText(m_placeholder);
    m_field->setToolTip(u"Поиск по городу, району, организациям и личной книжке сразу: любые буквы, "
                        u"части слов в любом порядке или цифры номера"_s);
    m_field->setAccessibleName(u"Поиск по всему справочнику"_s);
    m_field->setAccessibleDescription(m_field->toolTip());
    m_field->setClearButtonEnabled(true);
    // The clear button is the line edit's own and has no text: a screen reader would announce a bare "button".
    for (auto *button : m_field->findChildren<QToolButton *>())
        button->setAccessibleName(u"Очистить поле поиска"_s);
    // Never so narrow that the placeholder is cut.
    m_field->setMinimumWidth(
        std::max(m_field->fontMetrics().averageCharWidth() * 36,
                 fieldWidthFor(m_field, m_field->fontMetrics().horizontalAdvance(m_field->placeholderText()))));
    label->setBuddy(m_field);
    layout->addWidget(label);
    layout->addWidget(m_field, 1);

    // A child of the top-level window, over its content; placed once it is shown.
    m_results = new QTreeWidget(parent ? parent->window() : this);
    m_results->setObjectName(u"DirectorySearchResults"_s);
    m_results->setAccessibleName(u"Найдено по всему справочнику"_s);
    m_results->setAccessibleDescription(u"Стрелки вверх и вниз — выбор, Enter — открыть, Esc — закрыть"_s);
    m_results->setColumnCount(2);
    m_results->setHeaderLabels({u"Запись"_s, u"Телефон"_s});
    m_results->setHeaderHidden(true);
    m_results->header()->setStretchLastSection(false);
    m_results->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_results->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_results->setRootIsDecorated(false);
    m_results->setIndentation(fontMetrics().averageCharWidth() * 2);
    m_results->setUniformRowHeights(true);
    m_results->setFrameShape(QFrame::Box);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reached by the mouse; the keyboard works it from the field, so Tab passes it by.
    m_results->setFocusPolicy(Qt::ClickFocus);
    m_results->setHidden(true);
    m_results->installEventFilter(this);
    connect(m_results, &QTreeWidget::itemActivated, this, &DirectorySearchBox::openItem);
    connect(m_results, &QTreeWidget::currentItemChanged, this, [this] { announceCurrent(); });
    // The focus moving on from the field or the list to another control of the window closes the list;
    // the window's own comings and goings of the focus do not.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (old && now && m_results && !m_results->isHidden() && isInside(old) && !isInside(now) &&
            now->window() == m_results->window())
            closeResults();
    });

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(PauseMs);
    connect(m_pause, &QTimer::timeout, this, &DirectorySearchBox::startSearch);
    connect(m_field, &QLineEdit::textChanged, this, &DirectorySearchBox::textChanged);
    m_field->installEventFilter(this);
    useSearch(QString(), searchIndexFolder());
}

DirectorySearchBox::~DirectorySearchBox()
{
    stopRunning();
    m_warmStop.request_stop();
    m_search->cancel();
    m_pool.waitForDone();
    // The list belongs to the window, which may outlive the box (or be going first). Nothing of the box may
    // see it while it is destroyed: the window's, the field's and the application's events it watches would
    // reach a list already half gone.
    delete m_clicks;
    m_clicks = nullptr;
    disconnect(qApp, nullptr, this, nullptr);
    m_field->removeEventFilter(this);
    if (QTreeWidget *results = m_results.data()) {
        results->removeEventFilter(this);
        results->window()->removeEventFilter(this);
        results->disconnect(this);
        delete results;
    }
}

void DirectorySearchBox::useSearch(const QString &directory, const QString &indexFolder)
{
    m_search = std::make_shared<DirectorySearch>(directory, indexFolder);
    m_readers = std::make_shared<Readers>();
    // Reported from the building thread; taken over in the box's.
    m_search->setBuildProgress([this](const DirectorySource &source, qint64 read, qint64 total) {
        QMetaObject::invokeMethod(
            this, [=, this] { reportProgress(source.id.toString(), read, total); }, Qt::QueuedConnection);
    });
}

void DirectorySearchBox::setDirectory(const QString &directory, const QString &indexFolder)
{
    stopRunning();
    m_warmStop.request_stop();
    m_warmStop = std::stop_source();
    m_search->cancel();
    m_pool.waitForDone();
    useSearch(directory, indexFolder);
}

void DirectorySearchBox::setDirectory(const QString &directory)
{
    setDirectory(directory, searchIndexFolder());
}

void DirectorySearchBox::warmUp()
{
    m_warmedUp = true;
    std::shared_ptr<DirectorySearch> search = m_search;
    std::stop_token stop = m_warmStop.get_token();
    ++m_warmUps;
    // Nothing to take over: the indexes stay in the search for the next keystroke.
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (--m_warmUps == 0) {
            m_progressText.clear();
            showProgress();
            emit prepared();
        }
    });
    std::shared_ptr<Readers> readers = m_readers;
    watcher->setFuture(QtConcurrent::run(&m_pool, [search, readers, stop] {
        search->warmUp(stop);
        // The tables the first keystroke reads its rows from, opened (and a small one read) now.
        const DirectoryQuery nothing = DirectoryQuery::parse(QString());
        for (size_t slot = 0; slot < directorySources::All.size() && !stop.stop_requested(); ++slot) {
            try {
                const std::optional<SourceResult> result = search->find(*directorySources::All[slot], nothing, stop);
                if (result && result->index)
                    readers->of(slot, *result, search->directory()).warm();
            } catch (const EngineError &) {
                // The search that needs this source says what is wrong.
            }
        }
    }));
}

void DirectorySearchBox::focusField()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

std::optional<DirectoryRow> DirectorySearchBox::rowOf(const QTreeWidgetItem *item) const
{
    if (!item)
        return std::nullopt;
    bool ok = false;
    const qsizetype index = item->data(0, RowRole).toLongLong(&ok);
    if (!ok || index < 0 || size_t(index) >= m_rows.size())
        return std::nullopt;
    return m_rows[size_t(index)];
}

void DirectorySearchBox::stopRunning()
{
    m_stop.request_stop();
    m_stop = std::stop_source();
}

void DirectorySearchBox::reportProgress(const QString &source, qint64 rowsRead, qint64 rowsTotal)
{
    if (rowsRead < rowsTotal || m_warmUps > 0) {
        // Which of the directory tables, short enough for the field's hint.
        int table = 0;
        int tables = 0;
        for (const DirectorySource *each : directorySources::All) {
            if (each->isPhoneBook)
                continue;
            ++tables;
            if (each->id == source)
                table = tables;
        }
        const qint64 percent = rowsTotal > 0 ? std::min<qint64>(100, rowsRead * 100 / rowsTotal) : 0;
        m_progressText = u"Подготовка поиска (%1 из %2): %3 %"_s.arg(table).arg(tables).arg(percent);
    } else {
        m_progressText.clear();
    }
    showProgress();
    emit buildProgress(source, rowsRead, rowsTotal);
}

void DirectorySearchBox::showProgress()
{
    m_field->setPlaceholderText(m_progressText.isEmpty() ? m_placeholder : m_progressText);
    if (m_progressNote) {
        m_progressNote->setText(0, m_progressText.isEmpty() ? u"Подготовка поиска…"_s : m_progressText + u"…"_s);
        m_results->update();
    }
}

void DirectorySearchBox::showNote(const QString &text)
{
    m_results->clear();
    m_rows.clear();
    m_progressNote = nullptr;
    auto *note = new QTreeWidgetItem(m_results, {text});
    note->setFlags(Qt::ItemIsEnabled);
    note->setFirstColumnSpanned(true);
    showResults();
}

void DirectorySearchBox::textChanged()
{
    // The answer to an older text is of no use any more.
    stopRunning();
    ++m_generation;
    if (DirectoryQuery::parse(m_field->text()).asksForNothing()) {
        m_pause->stop();
        if (m_field->text().isEmpty()) {
            m_results->clear();
            m_rows.clear();
            m_progressNote = nullptr;
            closeResults();
        } else {
            showNote(u"Наберите два знака или больше"_s);
        }
        emit resultsShown();
        return;
    }
    m_pause->start(isPreparing() ? PreparingPauseMs : PauseMs);
}

void DirectorySearchBox::startSearch()
{
    const quint64 generation = m_generation;
    const QString typed = m_field->text();
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    std::shared_ptr<DirectorySearch> search = m_search;
    std::shared_ptr<Readers> readers = m_readers;
    std::stop_token stop = m_stop.get_token();
    // The search waits behind the build; until then the list says how far it is.
    if (isPreparing()) {
        showNote(QString());
        m_progressNote = m_results->topLevelItem(0);
        showProgress();
    }
    auto *watcher = new QFutureWatcher<Groups>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        const QFuture<Groups> future = watcher->future();
        watcher->deleteLater();
        if (future.resultCount() > 0)
            showGroups(generation, *future.result());
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [=](QPromise<Groups> &promise) {
        if (stop.stop_requested())
            return;
        auto groups = std::make_shared<std::vector<Group>>();
        for (size_t slot = 0; slot < directorySources::All.size(); ++slot) {
            const DirectorySource *source = directorySources::All[slot];
            Group group;
            group.source = source;
            try {
                // Only the rows listed are kept; the heading counts them all.
                const std::optional<SourceResult> result = search->find(*source, query, stop, size_t(ShownPerGroup));
                if (!result)
                    return;
                const std::vector<DirectoryHit> ordered = bestFirst(result->hits, size_t(ShownPerGroup));
                group.total = result->total;
                SourceRowReader &reader = readers->of(slot, *result, search->directory());
                for (size_t i = 0; i < ordered.size() && i < size_t(ShownPerGroup); ++i)
                    group.shown.push_back({source, ordered[i].rowId, reader.values(*result, ordered[i])});
            } catch (const EngineError &error) {
                group.error = error.message();
            }
            groups->push_back(std::move(group));
        }
        if (std::all_of(groups->begin(), groups->end(), [](const Group &group) { return group.total == 0; })) {
            std::optional<Group> similar = findSimilar(*search, typed, stop);
            if (stop.stop_requested())
                return;
            if (similar)
                groups->push_back(std::move(*similar));
        }
        if (!stop.stop_requested())
            promise.addResult(std::move(groups));
    }));
}

std::optional<DirectorySearchBox::Group> DirectorySearchBox::findSimilar(DirectorySearch &search, const QString &typed,
                                                                         std::stop_token stop)
{
    const ForgivingQuery query = ForgivingQuery::parse(typed);
    if (query.asksForNothing())
        return std::nullopt;
    // Every source's rows in one group, by their edits, then the place of the word
    // matched (the rank orders so), then in source and table order.
    std::vector<SourceResult> results;
    std::vector<std::pair<size_t, DirectoryHit>> found;
    for (const DirectorySource *source : directorySources::All) {
        try {
            std::optional<SourceResult> result = search.findApproximate(*source, query, stop);
            if (!result)
                return std::nullopt;
            for (const DirectoryHit &hit : result->hits)
                found.emplace_back(results.size(), hit);
            results.push_back(std::move(*result));
        } catch (const EngineError &) {
            // Its own group already says what is wrong.
        }
    }
    if (found.empty())
        return std::nullopt;
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.second.rank < b.second.rank; });
    Group group;
    group.total = qint64(found.size());
    std::vector<std::unique_ptr<SourceRowReader>> readers(results.size());
    try {
        for (size_t i = 0; i < found.size() && i < size_t(ShownPerGroup); ++i) {
            const SourceResult &result = results[found[i].first];
            std::unique_ptr<SourceRowReader> &reader = readers[found[i].first];
            if (!reader)
                reader = std::make_unique<SourceRowReader>(*result.source, search.directory());
            group.shown.push_back({result.source, found[i].second.rowId, reader->values(result, found[i].second)});
        }
    } catch (const EngineError &error) {
        group.error = error.message();
    }
    return group;
}

void DirectorySearchBox::showGroups(quint64 generation, const std::vector<Group> &groups)
{
    if (generation != m_generation)
        return;
    m_results->clear();
    m_rows.clear();
    m_progressNote = nullptr;
    QTreeWidgetItem *first = nullptr;
    // The items are made outside the list and put in at once: one by one, each would
    // tell the list and its view of itself.
    QList<QTreeWidgetItem *> headings;
    for (const Group &group : groups) {
        if (group.total == 0 && group.error.isEmpty())
            continue;
        QString heading = group.source ? group.source->title.toString() : u"Похожие записи"_s;
        if (!group.error.isEmpty())
            heading += u" — ошибка: "_s + group.error;
        else if (group.total > qint64(group.shown.size()))
            heading += u" — найдено: %1 (показаны первые %2)"_s.arg(group.total).arg(group.shown.size());
        else
            heading += u" — найдено: %1"_s.arg(group.total);
        auto *groupItem = new QTreeWidgetItem(QStringList{heading});
        groupItem->setFlags(Qt::ItemIsEnabled);
        QFont bold = groupItem->font(0);
        bold.setBold(true);
        groupItem->setFont(0, bold);
        QList<QTreeWidgetItem *> items;
        items.reserve(qsizetype(group.shown.size()));
        for (const DirectoryRow &row : group.shown) {
            const auto [text, phone] = describe(row);
            auto *item = new QTreeWidgetItem(QStringList{text, phone});
            item->setData(0, RowRole, qlonglong(m_rows.size()));
            m_rows.push_back(row);
            if (!first)
                first = item;
            items.append(item);
        }
        groupItem->addChildren(items);
        headings.append(groupItem);
    }
    m_results->addTopLevelItems(headings);
    // The groups are opened while the view's layout waits (they are the view's, which the
    // items reach once in the list).
    for (QTreeWidgetItem *groupItem : std::as_const(headings))
        groupItem->setExpanded(true);
    if (m_results->topLevelItemCount() == 0) {
        auto *note = new QTreeWidgetItem(m_results, {u"Ничего не найдено"_s});
        note->setFlags(Qt::ItemIsEnabled);
        note->setFirstColumnSpanned(true);
    }
    // Placed before the current row is set, so that the row scrolled to is in view, and before
    // the headings are spanned, which lays the view out: once, at its size, so that the phone
    // column is measured over the rows once.
    showResults();
    for (QTreeWidgetItem *groupItem : std::as_const(headings))
        groupItem->setFirstColumnSpanned(true);
    if (first) {
        m_results->setCurrentItem(first);
        m_results->scrollToItem(first->parent(), QAbstractItemView::PositionAtTop);
    }
    emit resultsShown();
}

void DirectorySearchBox::openItem(QTreeWidgetItem *item)
{
    if (const std::optional<DirectoryRow> row = rowOf(item)) {
        closeResults();
        emit openRequested(*row);
    }
}

bool DirectorySearchBox::isInside(const QWidget *widget) const
{
    return widget && m_results &&
           (widget == m_field || m_field->isAncestorOf(widget) || widget == m_results ||
            m_results->isAncestorOf(widget));
}

void DirectorySearchBox::showResults()
{
    if (m_results->parentWidget() != window()) {
        m_results->setParent(window());
        m_results->hide();
    }
    placeResults();
    if (m_results->isHidden()) {
        m_results->show();
        // Screen readers learn that the list came up.
        QAccessibleEvent shown(m_results, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    m_results->raise();
    if (!m_clicks) {
        m_clicks = new ClickWatcher(this);
        qApp->installEventFilter(m_clicks);
    }
    window()->installEventFilter(this);
}

void DirectorySearchBox::closeResults()
{
    delete m_clicks;
    m_clicks = nullptr;
    window()->removeEventFilter(this);
    if (!m_results || m_results->isHidden())
        return;
    const bool hadFocus = m_results->hasFocus();
    m_results->hide();
    if (hadFocus)
        m_field->setFocus(Qt::OtherFocusReason);
}

void DirectorySearchBox::placeResults()
{
    QWidget *top = m_results->parentWidget();
    if (!top)
        return;
    const int margin = std::max(2, fontMetrics().averageCharWidth() / 2);
    const QRect area = top->rect().adjusted(margin, margin, -margin, -margin);
    const QPoint fieldTopLeft = m_field->mapTo(top, QPoint(0, 0));
    const int fieldRight = fieldTopLeft.x() + m_field->width();
    const int y = fieldTopLeft.y() + m_field->height();

    // As wide as a row's texts want, not narrower than the field, within the window;
    // level with the field's right edge, which sits at the window's right.
    const int wanted =
        std::max(m_field->width(), std::min(fontMetrics().averageCharWidth() * 96, area.width() * 3 / 4));
    const int width = std::min(wanted, area.width());
    const int x = std::clamp(fieldRight - width, area.left(), area.right() + 1 - width);

    // As tall as the rows, at most about half the window, and never past its bottom.
    int rows = 0;
    for (int i = 0; i < m_results->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *group = m_results->topLevelItem(i);
        rows += 1 + (group->isExpanded() ? group->childCount() : 0);
    }
    const int rowHeight = std::max(m_results->sizeHintForRow(0), fontMetrics().height());
    const int frame = 2 * m_results->frameWidth();
    const int limit = std::min(area.bottom() + 1 - y, std::max(top->height() / 2, rowHeight * 6 + frame));
    const int height = std::max(std::min(limit, std::max(rows, 1) * rowHeight + frame), 0);
    m_results->setGeometry(x, y, width, height);
}

void DirectorySearchBox::moveCurrent(int step)
{
    std::vector<QTreeWidgetItem *> rows;
    for (QTreeWidgetItemIterator it(m_results); *it; ++it) {
        if (rowOf(*it))
            rows.push_back(*it);
    }
    if (rows.empty())
        return;
    const auto at = std::find(rows.begin(), rows.end(), m_results->currentItem());
    qsizetype index = at == rows.end() ? (step > 0 ? -1 : qsizetype(rows.size())) : at - rows.begin();
    index = std::clamp<qsizetype>(index + step, 0, qsizetype(rows.size()) - 1);
    m_results->setCurrentItem(rows[size_t(index)]);
    m_results->scrollToItem(rows[size_t(index)]);
}

int DirectorySearchBox::accessibleIndexOf(const QTreeWidgetItem *item) const
{
    // The item's line as shown, the groups being always open.
    int line = 0;
    for (QTreeWidgetItemIterator it(m_results); *it && *it != item; ++it)
        ++line;
    // Asked of the tree's own interface: it counts a header row in, hidden or not.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_results);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface *cell = table ? table->cellAt(line, 0) : nullptr;
    return cell ? list->indexOfChild(cell) : -1;
}

void DirectorySearchBox::announceCurrent()
{
    QTreeWidgetItem *item = m_results->currentItem();
    // A focused list announces its current row itself; with the focus in the field it is said here.
    if (!item || !QAccessible::isActive() || m_results->hasFocus() || m_results->isHidden())
        return;
    const int child = accessibleIndexOf(item);
    if (child < 0)
        return;
    for (QAccessible::Event type : {QAccessible::Focus, QAccessible::Selection}) {
        QAccessibleEvent event(m_results, type);
        event.setChild(child);
        QAccessible::updateAccessibility(&event);
    }
}

bool DirectorySearchBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_results->parentWidget() && event->type() == QEvent::Resize) {
        placeResults();
        return false;
    }
    if (watched == m_field && (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
        !m_results->isHidden())
        placeResults();
    // The indexes are built once the field is first reached, before the first keystroke.
    if (watched == m_field && event->type() == QEvent::FocusIn && !m_warmedUp)
        warmUp();
    if (event->type() == QEvent::KeyPress && (watched == m_field || watched == m_results)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool open = !m_results->isHidden();
        switch (key->key()) {
        case Qt::Key_Escape:
            if (!open)
                break;
            closeResults();
            m_field->setFocus(Qt::OtherFocusReason);
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            if (watched != m_field)
                break;
            // Address-bar style: the focus stays in the field while the current row moves.
            if (!open) {
                if (m_results->topLevelItemCount() > 0 && !m_field->text().isEmpty())
                    showResults();
            } else {
                const int page =
                    std::max(1, m_results->viewport()->height() / std::max(1, m_results->sizeHintForRow(0)) - 1);
                const int step = key->key() == Qt::Key_Down       ? 1
                                 : key->key() == Qt::Key_Up       ? -1
                                 : key->key() == Qt::Key_PageDown ? page
                                                                  : -page;
                moveCurrent(step);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (watched != m_field)
                break;
            if (open)
                openItem(m_results->currentItem());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace abonentary
