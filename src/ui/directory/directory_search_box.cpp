#include "ui/directory/directory_search_box.h"

#include "core/directory_query.h"
#include "core/engine_error.h"
#include "core/search_index_file.h"
#include "ui/widgets/design_scale.h"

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
#include <QtConcurrentRun>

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

struct DirectorySearchBox::Group {
    const DirectorySource *source = nullptr;
    qint64 total = 0;
    QString error;
    std::vector<DirectoryRow> shown;
};

DirectorySearchBox::DirectorySearchBox(QWidget *parent)
    : QWidget(parent), m_search(std::make_shared<DirectorySearch>(QString(), searchIndexFolder()))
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
    m_field->setPlaceholderText(u"Фамилия, улица, организация или номер (Ctrl+F)"_s);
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

    m_results = new QTreeWidget(parent);
    m_results->setObjectName(u"DirectorySearchResults"_s);
    m_results->setAccessibleName(u"Найдено по всему справочнику"_s);
    m_results->setColumnCount(2);
    m_results->setHeaderLabels({u"Запись"_s, u"Телефон"_s});
    m_results->header()->setStretchLastSection(false);
    m_results->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_results->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_results->setRootIsDecorated(true);
    m_results->setUniformRowHeights(true);
    m_results->setHidden(true);
    m_results->installEventFilter(this);
    connect(m_results, &QTreeWidget::itemActivated, this, &DirectorySearchBox::openItem);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(PauseMs);
    connect(m_pause, &QTimer::timeout, this, &DirectorySearchBox::startSearch);
    connect(m_field, &QLineEdit::textChanged, this, &DirectorySearchBox::textChanged);
    m_field->installEventFilter(this);
}

DirectorySearchBox::~DirectorySearchBox()
{
    stopRunning();
    m_search->cancel();
    m_pool.waitForDone();
}

void DirectorySearchBox::setDirectory(const QString &directory)
{
    stopRunning();
    m_search->cancel();
    m_pool.waitForDone();
    m_search = std::make_shared<DirectorySearch>(directory, searchIndexFolder());
}

void DirectorySearchBox::warmUp()
{
    std::shared_ptr<DirectorySearch> search = m_search;
    std::stop_token stop = m_stop.get_token();
    // Nothing to take over: the indexes stay in the search for the next keystroke.
    static_cast<void>(QtConcurrent::run(&m_pool, [search, stop] { search->warmUp(stop); }));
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

void DirectorySearchBox::textChanged()
{
    // The answer to an older text is of no use any more.
    stopRunning();
    ++m_generation;
    if (DirectoryQuery::parse(m_field->text()).asksForNothing()) {
        m_pause->stop();
        m_results->clear();
        m_rows.clear();
        m_results->setHidden(m_field->text().isEmpty());
        if (!m_field->text().isEmpty()) {
            auto *note = new QTreeWidgetItem(m_results, {u"Наберите два знака или больше"_s});
            note->setFlags(Qt::ItemIsEnabled);
        }
        emit resultsShown();
        return;
    }
    m_pause->start();
}

void DirectorySearchBox::startSearch()
{
    const quint64 generation = m_generation;
    const DirectoryQuery query = DirectoryQuery::parse(m_field->text());
    std::shared_ptr<DirectorySearch> search = m_search;
    std::stop_token stop = m_stop.get_token();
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
        for (const DirectorySource *source : directorySources::All) {
            Group group;
            group.source = source;
            try {
                const std::optional<SourceResult> result = search->find(*source, query, stop);
                if (!result)
                    return;
                const std::vector<DirectoryHit> ordered = bestFirst(result->hits, size_t(ShownPerGroup));
                group.total = qint64(result->hits.size());
                SourceRowReader reader(*source, search->directory());
                for (size_t i = 0; i < ordered.size() && i < size_t(ShownPerGroup); ++i)
                    group.shown.push_back({source, ordered[i].rowId, reader.values(*result, ordered[i])});
            } catch (const EngineError &error) {
                group.error = error.message();
            }
            groups->push_back(std::move(group));
        }
        if (!stop.stop_requested())
            promise.addResult(std::move(groups));
    }));
}

void DirectorySearchBox::showGroups(quint64 generation, const std::vector<Group> &groups)
{
    if (generation != m_generation)
        return;
    m_results->clear();
    m_rows.clear();
    QTreeWidgetItem *first = nullptr;
    for (const Group &group : groups) {
        if (group.total == 0 && group.error.isEmpty())
            continue;
        QString heading = group.source->title.toString();
        if (!group.error.isEmpty())
            heading += u" — ошибка: "_s + group.error;
        else if (group.total > qint64(group.shown.size()))
            heading += u" — найдено: %1 (показаны первые %2)"_s.arg(group.total).arg(group.shown.size());
        else
            heading += u" — найдено: %1"_s.arg(group.total);
        auto *groupItem = new QTreeWidgetItem(m_results, {heading});
        groupItem->setFlags(Qt::ItemIsEnabled);
        groupItem->setFirstColumnSpanned(true);
        QFont bold = groupItem->font(0);
        bold.setBold(true);
        groupItem->setFont(0, bold);
        for (const DirectoryRow &row : group.shown) {
            const auto [text, phone] = describe(row);
            auto *item = new QTreeWidgetItem(groupItem, {text, phone});
            item->setData(0, RowRole, qlonglong(m_rows.size()));
            m_rows.push_back(row);
            if (!first)
                first = item;
        }
        groupItem->setExpanded(true);
    }
    if (m_results->topLevelItemCount() == 0) {
        auto *note = new QTreeWidgetItem(m_results, {u"Ничего не найдено"_s});
        note->setFlags(Qt::ItemIsEnabled);
    }
    if (first)
        m_results->setCurrentItem(first);
    m_results->setHidden(false);
    emit resultsShown();
}

void DirectorySearchBox::openItem(QTreeWidgetItem *item)
{
    if (const std::optional<DirectoryRow> row = rowOf(item))
        emit openRequested(*row);
}

bool DirectorySearchBox::eventFilter(QObject *watched, QEvent *event)
{
    // The indexes are built once the field is first reached, before the first keystroke.
    if (watched == m_field && event->type() == QEvent::FocusIn && !m_warmedUp) {
        m_warmedUp = true;
        warmUp();
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_field &&
            (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // From the field: Down goes to the list, Enter opens the best match.
            if (key->key() == Qt::Key_Down) {
                m_results->setFocus(Qt::OtherFocusReason);
            } else if (m_results->isVisible()) {
                openItem(m_results->currentItem());
            }
            return true;
        }
        if (watched == m_results && key->key() == Qt::Key_Escape) {
            m_field->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace abonentary
