#include "ui/main/main_form.h"

#include "core/deployment.h"
#include "core/engine_adapter.h"
#include "core/query.h"
#include "ui/about/about_form.h"
#include "ui/about/help.h"
#include "ui/directory/directory_row_opener.h"
#include "ui/directory/directory_search_box.h"
#include "ui/global/global_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/kod/kod_form.h"
#include "ui/main/side_bar.h"
#include "ui/pred/pred_form.h"
#include "ui/print/print_commands.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/platform.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/row_to_show.h"
#include "ui/widgets/search_panel.h"
#include "ui/windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QtConcurrentRun>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// Extraction shows its progress only when it takes longer than this.
constexpr int ProgressDelayMs = 400;

QIcon resourceIcon(const QString &path)
{
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

struct SideBarEntry {
    const char16_t *caption;
    int image;
    SideBarCommand command;
};

// The items top to bottom.
constexpr SideBarEntry SideBarEntries[] = {
    {u"Справочник Тавринского района", 1, SideBarCommand::RaionDirectory},
    {u"Справочник организаций и предприятий", 0, SideBarCommand::Organizations},
    {u"Личная телефонная книжка", 2, SideBarCommand::PhoneBook},
    {u"Коды городов Беларуси", 3, SideBarCommand::DiallingCodes},
    {u"Глобальный поиск", 6, SideBarCommand::GlobalSearch},
    {u"О программе и разработчиках", 5, SideBarCommand::About},
    {u"Справка ", 4, SideBarCommand::Help},
    {u"Выход", 7, SideBarCommand::Exit},
};

struct CriteriaField {
    const char16_t *label;
    const char16_t *labelName;
    const char16_t *editName;
    const char16_t *hint;
    int designWidth; // 0: takes up the panel's spare width
};

constexpr CriteriaField CriteriaFields[] = {
    {u"Фамилия:", u"Label1", u"Edit1", u"Поле поиска по Ф.И.О.", 0},
    {u"Телефон:", u"Label2", u"Edit2", u"Поле поиска по телефону", 57},
    {u"Улица:", u"Label3", u"Edit3", u"Поле поиска по названию улицы (дополнительный критерий)", 177},
    {u"Дом:", u"Label4", u"Edit4", u"Поле поиска по номеру дома (дополнительный критерий)", 33},
    {u"Кв.:", u"Label5", u"Edit5", u"Поле поиска по номеру квартиры (дополнительный критерий)", 33},
};

void makeBold(QWidget *widget)
{
    QFont bold = widget->font();
    bold.setBold(true);
    widget->setFont(bold);
}

QFrame *plainPanel(const QString &name, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(ApplicationTitle.toString());
    // A minimise button and the system menu with its close command; no maximise
    // button, and the fixed size keeps the border from resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Key preview: the window sees every key meant for one of its controls first.
    qApp->installEventFilter(this);

    auto *client = new QWidget(this);
    auto *clientLayout = new QHBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    setCentralWidget(client);

    createSideBar();
    clientLayout->addWidget(SideBar);

    Panel1 = plainPanel(u"Panel1"_s, client);
    clientLayout->addWidget(Panel1, 1);
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    Panel2 = plainPanel(u"Panel2"_s, Panel1);
    panel1Layout->addWidget(Panel2);
    createTownSearch(Panel2);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);
    auto *notice = new QLabel(u"Абонентарий 4.2 — телефонный справочник г.Тавринска и района. "
                              u"Разработка и сопровождение: группа «Абонентарий»."_s,
                              StatusBar1);
    notice->setObjectName(u"StatusNotice"_s);
    notice->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(notice, 1);
    setStatusBar(StatusBar1);

    fitToWorkArea(screen() ? screen()->availableGeometry() : QRect());
}

TForm1::~TForm1()
{
    stopExtraction();
}

void TForm1::createSideBar()
{
    SideBar = new SideBarWidget(u"SideBar"_s, centralWidget());
    SideBar->setGroupCaption(u"МЕНЮ"_s);
    for (const SideBarEntry &entry : SideBarEntries) {
        SideBar->addItem(QString::fromUtf16(entry.caption), resourceIcon(u":/icons/sidebar_%1.svg"_s.arg(entry.image)),
                         entry.command);
    }
    connect(SideBar, &SideBarWidget::itemClicked, this, &TForm1::SideBarItemClick);
}

void TForm1::createTownSearch(QWidget *parent)
{
    const int gap = designPixels(this, 8);
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(gap, gap, gap, gap);
    layout->setSpacing(gap);

    addHeadingRow(layout, parent);

    // The result grid first: it comes first in the panel's tab order.
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s, parent);

    const QList<QLineEdit *> edits = createCriteriaPanel(parent, gap);
    layout->addWidget(Panel4);

    wireTownSearch(edits);
    layout->addWidget(DBGridEh1, 1);

    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, parent);
    DBNavigator1->setSource(Query1);
    layout->addWidget(DBNavigator1, 0, Qt::AlignLeft);

    setTabOrder(DBGridEh1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Edit5);
}

void TForm1::addHeadingRow(QVBoxLayout *layout, QWidget *parent)
{
    Label6 = new QLabel(u"Абонентарий г.Тавринска"_s, parent);
    Label6->setObjectName(u"Label6"_s);
    makeBold(Label6);
    QPalette headingColours = Label6->palette();
    headingColours.setColor(QPalette::WindowText, Qt::red);
    Label6->setPalette(headingColours);
    // The whole-directory search sits in the heading row, apart from the town criteria.
    m_directorySearch = new DirectorySearchBox(parent);
    auto *heading = new QHBoxLayout;
    heading->addWidget(Label6);
    heading->addStretch(1);
    heading->addWidget(m_directorySearch, 1);
    // Its results open over the town search, which keeps its place.
    layout->addLayout(heading);
    connect(m_directorySearch, &DirectorySearchBox::openRequested, this,
            [this](const DirectoryRow &row) { guarded(this, [&] { openDirectoryRow(this, row); }); });
    auto *findShortcut = new QShortcut(QKeySequence::Find, this, [this] { m_directorySearch->focusField(); });
    findShortcut->setContext(Qt::WindowShortcut);
}

QList<QLineEdit *> TForm1::createCriteriaPanel(QWidget *parent, int gap)
{
    Panel4 = new QFrame(parent);
    Panel4->setObjectName(u"Panel4"_s);
    Panel4->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto *criteria = new QGridLayout(Panel4);
    criteria->setContentsMargins(gap, gap / 2, gap, gap);
    criteria->setHorizontalSpacing(designPixels(this, 7));
    criteria->setVerticalSpacing(designPixels(this, 2));

    const QList<QLineEdit *> edits = addCriteriaFields(criteria);
    criteria->addLayout(createCriteriaButtons(), 1, int(edits.size()));
    return edits;
}

QList<QLineEdit *> TForm1::addCriteriaFields(QGridLayout *criteria)
{
    QList<QLineEdit *> edits;
    QList<QLabel *> labels;
    int column = 0;
    for (const CriteriaField &field : CriteriaFields) {
        QLineEdit *edit = searchField(QString::fromUtf16(field.editName), QString::fromUtf16(field.hint), Panel4);
        QLabel *label = fieldLabel(QString::fromUtf16(field.labelName), QString::fromUtf16(field.label), Panel4, edit);
        if (field.designWidth > 0) {
            // Fixed share: only the surname field takes up a wider window.
            edit->setFixedWidth(std::max(designPixels(this, field.designWidth), label->sizeHint().width()));
        } else {
            // Room for a surname even on a small screen; a wider window widens it.
            edit->setMinimumWidth(
                std::max({designPixels(this, 60), label->sizeHint().width(), fieldWidthForChars(edit, 12)}));
        }
        criteria->addWidget(label, 0, column, Qt::AlignLeft | Qt::AlignBottom);
        criteria->addWidget(edit, 1, column);
        edits.append(edit);
        labels.append(label);
        ++column;
    }
    Label1 = labels[0];
    Label2 = labels[1];
    Label3 = labels[2];
    Label4 = labels[3];
    Label5 = labels[4];
    Edit1 = edits[0];
    Edit2 = edits[1];
    Edit3 = edits[2];
    Edit4 = edits[3];
    Edit5 = edits[4];
    criteria->setColumnStretch(0, 1);
    return edits;
}

QHBoxLayout *TForm1::createCriteriaButtons()
{
    mxFlatSpeedButton1 = searchButton(u"mxFlatSpeedButton1"_s, Panel4);
    mxFlatSpeedButton2 = clearButton(u"mxFlatSpeedButton2"_s, Panel4);
    // The buttons stand a little apart from the fields.
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(designPixels(this, 8), 0, 0, 0);
    buttons->setSpacing(designPixels(this, 7));
    for (FlatButton *button : {mxFlatSpeedButton1, mxFlatSpeedButton2}) {
        button->setFocusable(false);
        button->setMinimumWidth(std::max(designPixels(this, 89), button->minimumSizeHint().width()));
        buttons->addWidget(button);
    }
    return buttons;
}

void TForm1::wireTownSearch(const QList<QLineEdit *> &edits)
{
    m_search = new SearchPanel(this, QList<QWidget *>(edits.begin(), edits.end()));
    Query1 = m_search->addSearch(searches::Town, u"Query1"_s);
    m_search->setButtons(this, mxFlatSpeedButton1, &TForm1::mxFlatSpeedButton1Click, mxFlatSpeedButton2,
                         &TForm1::mxFlatSpeedButton2Click);
    m_search->showIn(DBGridEh1, Query1,
                     gridColumns(searches::Town, {{u"Tel"},
                                                  {u"Fio", 275, GridColumn::Footer::Text, FoundRecords},
                                                  {u"Ul", 249, GridColumn::Footer::Count},
                                                  {u"Dom", 62},
                                                  {u"Kv", 58}}));
    DBGridEh1->setFooterVisible(true);
    new PrintCommands(this, {DBGridEh1}, [this, criteria = searchCriteria(m_search)] {
        PrintDocument document;
        document.title = Label6->text();
        document.criteria = criteria();
        if (auto section = printSection(DBGridEh1))
            document.sections.append(*section);
        return document;
    });
}

void TForm1::mxFlatSpeedButton1Click()
{
    m_search->search();
}

void TForm1::mxFlatSpeedButton2Click()
{
    m_search->clear();
}

void TForm1::showRow(const RowToShow &row)
{
    for (QLineEdit *edit : {Edit3, Edit4, Edit5})
        edit->clear();
    Edit1->setText(row.name);
    Edit2->setText(row.phone);
    mxFlatSpeedButton1Click();
    m_search->whenSearched([this, rowId = row.rowId] {
        if (const int found = Query1->rowOfId(rowId); found >= 0)
            Query1->setCurrentRow(found);
        DBGridEh1->setFocus(Qt::OtherFocusReason);
    });
}

void TForm1::SideBarItemClick(SideBarCommand command)
{
    guarded(this, [this, command] {
        Windows &w = windows();
        switch (command) {
        case SideBarCommand::RaionDirectory:
            showSecondary(w.RaionForm);
            break;
        case SideBarCommand::Organizations:
            showSecondary(w.PredForm);
            break;
        case SideBarCommand::PhoneBook:
            showSecondary(w.KnigaForm);
            break;
        case SideBarCommand::DiallingCodes:
            showSecondary(w.KodForm);
            break;
        case SideBarCommand::About:
            showSecondary(w.AboutForm);
            break;
        case SideBarCommand::Help:
            startHelp();
            break;
        case SideBarCommand::GlobalSearch:
            showSecondary(w.GlobalForm);
            break;
        case SideBarCommand::Exit:
            close();
            break;
        }
    });
}

void TForm1::showSecondary(SecondaryForm *form)
{
    if (form)
        form->showModalCentered();
}

void TForm1::FormActivate()
{
    guarded(this, [this] {
        for (QLineEdit *edit : {Edit1, Edit2, Edit3, Edit4, Edit5})
            edit->clear();
        Edit1->setFocus();
        platform().selectRussianKeyboardLayout();
        extractArchive();
    });
}

// An extraction in progress: the worker's future, its dialog, and the report the worker leaves.
struct TForm1::Extraction {
    struct Outcome {
        std::atomic<bool> started{false};
        DeploymentReport report; // written by the worker, read once it has finished
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    // A child of the window, deleted later: it may be in the middle of the signal that ends the extraction.
    QFutureWatcher<void> *watcher = nullptr;
    std::unique_ptr<QProgressDialog> progress;

    ~Extraction()
    {
        if (watcher)
            watcher->deleteLater();
    }
};

void TForm1::extractArchive()
{
    const QDir directory = QDir::current();
    const QString archive = directory.filePath(ArchiveFileName.toString());
    const QString target = directory.path();

    // The archive is unpacked in a worker; the window paints and the dialog's
    // "Отмена" answers meanwhile. The report follows when the worker is done.
    m_extraction = std::make_unique<Extraction>();
    auto progress = std::make_unique<QProgressDialog>(u"Распаковка справочников из «%1»…"_s.arg(ArchiveFileName),
                                                      u"Отмена"_s, 0, 1000, this);
    progress->setObjectName(u"ExtractionProgress"_s);
    progress->setWindowTitle(ApplicationTitle.toString());
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(ProgressDelayMs);
    progress->setValue(0);
    QProgressDialog *dialog = progress.get();
    auto *watcher = new QFutureWatcher<void>(this);
    m_extraction->watcher = watcher;
    connect(dialog, &QProgressDialog::canceled, dialog, [dialog, watcher] {
        watcher->cancel();
        dialog->setLabelText(u"Распаковка прерывается…"_s);
    });
    connect(watcher, &QFutureWatcherBase::progressValueChanged, dialog, [dialog, watcher](int value) {
        if (!watcher->isCanceled())
            dialog->setValue(value);
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this] { guarded(this, [this] { finishExtraction(); }); });
    m_extraction->progress = std::move(progress);

    std::shared_ptr<Extraction::Outcome> outcome = m_extraction->outcome;
    watcher->setFuture(QtConcurrent::run([archive, target, outcome](QPromise<void> &promise) {
        outcome->started = true;
        promise.setProgressRange(0, 1000);
        outcome->report = abonentary::extractArchive(archive, target, [&promise](qint64 written, qint64 all) {
            if (all > 0)
                promise.setProgressValue(int(std::min<qint64>(999, written * 1000 / all)));
            return !promise.isCanceled();
        });
    }));
}

void TForm1::finishExtraction()
{
    const std::unique_ptr<Extraction> extraction = std::move(m_extraction);
    DeploymentReport report = std::move(extraction->outcome->report);
    if (!extraction->outcome->started) {
        // Cancelled before the worker began: nothing was unpacked.
        report.archiveName = ArchiveFileName.toString();
        report.cancelled = true;
    }
    // A dialog that was shown took the activation; without a window manager to hand it back, ask for it.
    const bool dialogShown = extraction->progress->isVisible();
    extraction->progress->reset();
    extraction->progress->hide();
    if (dialogShown)
        activateWindow();
    // The tables are in place: their search indexes are built (or mapped) in the background now,
    // before the whole-directory search is first used.
    m_directorySearch->warmUp();
    const QString failures = formatDeploymentReport(report);
    if (!failures.isEmpty())
        prompts().inform(this, ApplicationTitle.toString(), failures);
}

void TForm1::stopExtraction()
{
    if (!m_extraction)
        return;
    QFutureWatcher<void> *watcher = m_extraction->watcher;
    watcher->disconnect(this);
    watcher->cancel();
    // The worker stops at its next progress report and drops the file in hand.
    watcher->waitForFinished();
    m_extraction.reset();
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::WindowActivate:
        // Qt reports an activation after every modal window and on every return
        // from another program; the activation steps belong to the first only.
        if (!m_activated) {
            m_activated = true;
            FormActivate();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // The window manager makes the frame known only after the window is shown.
        if (windowHandle() && windowHandle()->frameMargins() != m_fittedFrame)
            fitToWorkArea(m_workArea);
        break;
    default:
        break;
    }
    return handled;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Alt+F4 in the main window or any of its controls is swallowed.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F4 && key->modifiers().testFlag(Qt::AltModifier) && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == this) {
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    event->ignore();
    // A second request while the question is open changes nothing.
    if (m_asking)
        return;
    m_asking = true;
    guarded(this, [this, event] {
        if (!prompts().confirm(this, u"Вы действительно хотите выйти из программы?"_s))
            return;
        stopExtraction();
        if (TKnigaForm *phoneBook = windows().KnigaForm)
            phoneBook->closeTable();
        removeDirectoryTables(QDir::currentPath());
        m_closing = true;
        event->accept();
    });
    m_asking = false;
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The activation steps wait for the first activation; ask for it, since a bare
    // X server without a window manager never gives a new window the focus.
    if (!m_activated)
        activateWindow();
    if (!m_screenConnection && windowHandle()) {
        connect(windowHandle(), &QWindow::screenChanged, this, &TForm1::followScreen);
        followScreen(windowHandle()->screen());
    }
}

void TForm1::followScreen(QScreen *screen)
{
    disconnect(m_screenConnection);
    if (!screen)
        return;
    m_screenConnection = connect(screen, &QScreen::availableGeometryChanged, this, &TForm1::fitToWorkArea);
    fitToWorkArea(screen->availableGeometry());
}

void TForm1::fitToWorkArea(const QRect &area)
{
    if (!area.isValid())
        return;
    // The frame goes round the client area, and the whole of it covers the work area.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    m_workArea = area;
    m_fittedFrame = frame;
    setFixedSize(area.size().shrunkBy(frame));
    move(area.topLeft());
}

} // namespace abonentary
