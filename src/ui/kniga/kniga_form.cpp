#include "ui/kniga/kniga_form.h"

#include "core/contact_export.h"
#include "core/contact_import.h"
#include "core/phone_book_store.h"
#include "core/result_rows.h"
#include "ui/addred/addred_form.h"
#include "ui/kniga/import_preview_dialog.h"
#include "ui/print/print_commands.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/key_press.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/row_to_show.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

FlatButton *pictureButton(const QString &objectName, const QString &hint, const QString &picture, QWidget *parent)
{
    auto *button = new FlatButton(objectName, QString(), hint, parent);
    button->setPicture(QIcon(picture), QSize(32, 32));
    button->setStyleSheet(button->styleSheet() + u"QToolButton { padding: 2px; }"_s);
    return button;
}

// A column sharing the grid's width by its display width in characters.
GridColumn column(const QString &field, const QString &title, int chars)
{
    GridColumn result;
    result.field = field;
    result.title = title;
    result.chars = chars;
    return result;
}

} // namespace

TKnigaForm::TKnigaForm(PhoneBookStore *table, QWidget *parent)
    : SecondaryForm(u"KnigaForm"_s, u"Личная телефонная книга"_s, parent), Table1(table)
{
    Panel1 = bevelPanel(u"Panel1"_s, this);
    mxFlatSpeedButton1 =
        pictureButton(u"mxFlatSpeedButton1"_s, u"Добавить новую запись"_s, u":/icons/kniga_add.svg"_s, Panel1);
    mxFlatSpeedButton2 =
        pictureButton(u"mxFlatSpeedButton2"_s, u"Удалить запись"_s, u":/icons/kniga_delete.svg"_s, Panel1);
    mxFlatSpeedButton3 =
        pictureButton(u"mxFlatSpeedButton3"_s, u"Редактировать запись"_s, u":/icons/kniga_edit.svg"_s, Panel1);
    mxFlatSpeedButton4 =
        pictureButton(u"mxFlatSpeedButton4"_s, u"Удалить все записи"_s, u":/icons/kniga_delete_all.svg"_s, Panel1);
    Label1 = boldLabel(u"Label1"_s, u"Быстрый поиск по Ф.И.О."_s, Panel1);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setToolTip(u"Введите Ф.И.О. для быстрого поиска"_s);
    Edit1->setAccessibleDescription(Edit1->toolTip());
    Label1->setBuddy(Edit1);
    mxFlatSpeedButton5 =
        new FlatButton(u"mxFlatSpeedButton5"_s, u"Очистить"_s, u"Очистить поле быстрого поиска"_s, Panel1);
    mxFlatSpeedButton6 = pictureButton(u"mxFlatSpeedButton6"_s, u"Закрыть"_s, u":/icons/kniga_close.svg"_s, Panel1);

    Panel2 = bevelPanel(u"Panel2"_s, this);
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, QString(), Panel2);
    DBGridEh1->setAccessibleName(windowTitle());
    DBGridEh1->setSource(Table1, {
                                     column(u"FIO"_s, u"Фамилия, Имя, Отчество"_s, 50),
                                     column(u"ADR"_s, u"Адрес"_s, 70),
                                     column(u"TEL"_s, u"Телефон"_s, 25),
                                     column(u"MAIL"_s, u"e-mail"_s, 40),
                                 });
    DBGridEh1->setTitleStyle(true, true);
    DBGridEh1->setUserResizableColumns(true);
    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, Panel2);
    DBNavigator1->setSource(Table1);

    createPopupMenu();
    layOutToolbar();
    auto *records = new QVBoxLayout(Panel2);
    records->setContentsMargins(8, 8, 8, 8);
    records->addWidget(DBGridEh1, 1);
    records->addWidget(DBNavigator1, 0, Qt::AlignLeft);

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 8, 8);
    window->addWidget(Panel1);
    window->addWidget(Panel2, 1);
    applyDesignSizes();

    wireControls();
}

TKnigaForm::~TKnigaForm() = default;

void TKnigaForm::createPopupMenu()
{
    // The menu's shortcuts belong to the grid alone: in the quick-search box Ins
    // and Del edit the text. The items act even while the buttons are disabled.
    PopupMenu1 = new QMenu(DBGridEh1);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    addMenuItem(u"gfhfg1"_s, u"Добавить запись"_s, QKeySequence(Qt::Key_Insert), &TKnigaForm::mxFlatSpeedButton1Click);
    addMenuItem(u"fghfgh1"_s, u"Удалить запись"_s, QKeySequence(Qt::Key_Delete), &TKnigaForm::mxFlatSpeedButton2Click);
    addMenuItem(u"N1"_s, u"Редактировать запись"_s, QKeySequence(Qt::SHIFT | Qt::Key_Insert),
                &TKnigaForm::mxFlatSpeedButton3Click);
    QAction *separator = PopupMenu1->addSeparator();
    separator->setObjectName(u"N2"_s);
    addMenuItem(u"N3"_s, u"Удалить все записи"_s, QKeySequence(Qt::SHIFT | Qt::Key_Delete),
                &TKnigaForm::mxFlatSpeedButton4Click);
    addExchangeItems();
    addPrintItems();
    DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridEh1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(DBGridEh1->mapToGlobal(at)); });
    // A double-click anywhere in the rows' area edits, on an empty grid too.
    DBGridEh1->viewport()->installEventFilter(this);
}

void TKnigaForm::layOutToolbar()
{
    // Toolbar: the four record buttons, the quick search with its Clear button
    // beside the box, and the close button at the right end.
    auto *search = new QGridLayout;
    search->setContentsMargins(0, 0, 0, 0);
    search->setVerticalSpacing(2);
    search->addWidget(Label1, 0, 0);
    search->addWidget(Edit1, 1, 0);
    search->addWidget(mxFlatSpeedButton5, 1, 1);
    search->setColumnStretch(0, 1);
    search->setRowStretch(2, 1);
    auto *toolbar = new QHBoxLayout(Panel1);
    toolbar->setContentsMargins(8, 8, 8, 8);
    toolbar->setSpacing(7);
    for (FlatButton *button : {mxFlatSpeedButton1, mxFlatSpeedButton2, mxFlatSpeedButton3, mxFlatSpeedButton4})
        toolbar->addWidget(button);
    toolbar->addSpacing(8);
    toolbar->addLayout(search, 329);
    toolbar->addStretch(95);
    toolbar->addWidget(mxFlatSpeedButton6);
}

void TKnigaForm::wireControls()
{
    // The quick-search box comes first; then the window's order on screen.
    setTabOrder(Edit1, mxFlatSpeedButton5);
    setTabOrder(mxFlatSpeedButton5, mxFlatSpeedButton6);
    setTabOrder(mxFlatSpeedButton6, DBGridEh1);
    setTabOrder(DBGridEh1, DBNavigator1);
    setTabOrder(DBNavigator1, mxFlatSpeedButton1);
    setTabOrder(mxFlatSpeedButton1, mxFlatSpeedButton2);
    setTabOrder(mxFlatSpeedButton2, mxFlatSpeedButton3);
    setTabOrder(mxFlatSpeedButton3, mxFlatSpeedButton4);

    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, &TKnigaForm::mxFlatSpeedButton1Click);
    connect(mxFlatSpeedButton2, &QToolButton::clicked, this, &TKnigaForm::mxFlatSpeedButton2Click);
    connect(mxFlatSpeedButton3, &QToolButton::clicked, this, &TKnigaForm::mxFlatSpeedButton3Click);
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TKnigaForm::mxFlatSpeedButton4Click);
    connect(mxFlatSpeedButton5, &QToolButton::clicked, this, &TKnigaForm::mxFlatSpeedButton5Click);
    connect(mxFlatSpeedButton6, &QToolButton::clicked, this, &TKnigaForm::mxFlatSpeedButton6Click);
    // Only the user's own changes search: the program's setText emits no textEdited.
    connect(Edit1, &QLineEdit::textEdited, this, &TKnigaForm::Edit1Change);

    // Esc in the quick-search box or the grid closes; Enter does nothing anywhere.
    closeOnEscape(Edit1, this);
    closeOnEscape(DBGridEh1, this);
}

void TKnigaForm::setEditor(TAddRedForm *editor)
{
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    if (m_editor)
        connect(m_editor, &TAddRedForm::recordAdded, this, [this] { setRecordButtonsEnabled(true); });
}

void TKnigaForm::applyDesignSizes()
{
    // The design's sizes, grown with the font; the window's layout follows them.
    if (!DBGridEh1)
        return;
    const double scale = designScale(this);
    for (FlatButton *button :
         {mxFlatSpeedButton1, mxFlatSpeedButton2, mxFlatSpeedButton3, mxFlatSpeedButton4, mxFlatSpeedButton6}) {
        button->setIconSize(QSize(32, 32) * scale);
        button->setFixedSize(QSize(41, 41) * scale);
    }
    Edit1->setMinimumWidth(int(225 * scale));

    // The columns keep their proportions, so the grid is wide enough for every title to fit its column.
    const QFontMetrics titles(DBGridEh1->titleFont());
    const int margin = DBGridEh1->style()->pixelMetric(QStyle::PM_HeaderMargin);
    const QList<GridColumn> &columns = DBGridEh1->resultModel()->columns();
    double shares = 0;
    for (const GridColumn &column : columns)
        shares += column.chars;
    int rows = 0;
    for (const GridColumn &column : columns) {
        const int title = titles.horizontalAdvance(column.title) + 4 + 2 * margin;
        rows = std::max(rows, int(std::ceil(title * shares / column.chars)));
    }
    DBGridEh1->setMinimumSize(std::max(int(665 * scale), rows + DBGridEh1->framingWidth()), int(313 * scale));
}

void TKnigaForm::changeEvent(QEvent *event)
{
    SecondaryForm::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        applyDesignSizes();
}

QAction *TKnigaForm::addMenuItem(const QString &objectName, const QString &caption, const QKeySequence &shortcut,
                                 void (TKnigaForm::*handler)())
{
    QAction *item = PopupMenu1->addAction(caption);
    item->setObjectName(objectName);
    item->setShortcut(shortcut);
    item->setShortcutContext(Qt::WidgetShortcut);
    DBGridEh1->addAction(item);
    connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return item;
}

void TKnigaForm::addExchangeItems()
{
    // The window has no menu bar and its toolbar keeps its own buttons: the exchange
    // lives in the grid's menu, with shortcuts that work from anywhere in the window.
    QAction *separator = PopupMenu1->addSeparator();
    separator->setObjectName(u"N4"_s);
    const struct {
        const char16_t *name;
        const char16_t *caption;
        QKeySequence shortcut;
        void (TKnigaForm::*handler)();
    } items[] = {
        {u"N5", u"Импорт…", QKeySequence(Qt::CTRL | Qt::Key_O), &TKnigaForm::N5Click},
        {u"N6", u"Экспорт…", QKeySequence(Qt::CTRL | Qt::Key_S), &TKnigaForm::N6Click},
        {u"N7", u"Отменить импорт", QKeySequence(), &TKnigaForm::N7Click},
    };
    for (const auto &item : items) {
        QAction *action = PopupMenu1->addAction(QString::fromUtf16(item.caption));
        action->setObjectName(QString::fromUtf16(item.name));
        action->setShortcut(item.shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        const auto handler = item.handler;
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
}

void TKnigaForm::addPrintItems()
{
    // The grid keeps its own menu: the print items go after the exchange items.
    auto *commands = new PrintCommands(this, {}, [this] {
        PrintDocument document;
        document.title = windowTitle();
        if (auto section = printSection(DBGridEh1)) {
            section->summary = u"Записей: %1"_s.arg(section->rows->rowCount());
            document.sections.append(*section);
        }
        return document;
    });
    QAction *separator = PopupMenu1->addSeparator();
    separator->setObjectName(u"N8"_s);
    PopupMenu1->addAction(commands->printAction());
    PopupMenu1->addAction(commands->pdfAction());
}

void TKnigaForm::closeTable() noexcept
{
    try {
        Table1->close();
    } catch (...) {
        // Closing at exit has nothing left to report to.
    }
}

void TKnigaForm::setRecordButtonsEnabled(bool enabled)
{
    for (FlatButton *button : {mxFlatSpeedButton2, mxFlatSpeedButton3, mxFlatSpeedButton4})
        button->setEnabled(enabled);
}

bool TKnigaForm::recordButtonsEnabled() const
{
    return mxFlatSpeedButton2->isEnabled();
}

void TKnigaForm::showRow(const RowToShow &row)
{
    showModalThen([this, rowId = row.rowId] {
        if (const int found = Table1->rowOfId(rowId); found >= 0)
            Table1->setCurrentRow(found);
    });
}

void TKnigaForm::FormActivate()
{
    bool opened = false;
    guarded(this, [this, &opened] {
        Table1->close();
        Table1->open(PhoneBookFileName.toString());
        opened = true;
    });
    // A table that did not open leaves the rest undone: the window shows an empty grid.
    if (!opened)
        return;
    Edit1->setText(QString());
    Edit1->setFocus();
    if (Table1->recordCount() == 0)
        setRecordButtonsEnabled(false);
}

void TKnigaForm::Edit1Change()
{
    guarded(this, [this] {
        // A text that begins no name, or an erased one, leaves the current record.
        Table1->locate(Edit1->text());
        const int row = Table1->currentRow();
        const int fio = Table1->columnIndex(u"FIO"_s);
        if (row >= 0 && fio >= 0)
            DBGridEh1->setCurrentCell(row, fio);
    });
}

void TKnigaForm::showEditor(TAddRedForm::Mode mode, const QString &caption)
{
    if (!m_editor)
        return;
    m_editor->setMode(mode);
    m_editor->setWindowTitle(caption);
    m_editor->centerOnDesktop();
    m_editor->exec();
}

void TKnigaForm::mxFlatSpeedButton1Click()
{
    showEditor(TAddRedForm::Mode::Add, u"Добавление новой записи"_s);
}

void TKnigaForm::mxFlatSpeedButton2Click()
{
    if (!prompts().confirm(this, u"Вы действительно хотите удалить эту запись?"_s))
        return;
    guarded(this, [this] {
        Table1->removeCurrent();
        if (Table1->recordCount() == 0)
            setRecordButtonsEnabled(false);
    });
}

void TKnigaForm::mxFlatSpeedButton3Click()
{
    showEditor(TAddRedForm::Mode::Edit, u"Редактирование записи"_s);
}

void TKnigaForm::mxFlatSpeedButton4Click()
{
    if (!prompts().confirm(this, u"Вы действительно хотите удалить все записи?"_s))
        return;
    guarded(this, [this] {
        // A table that failed to open gets its chance here, and the error names what is wrong with it.
        if (!Table1->isActive())
            Table1->open(PhoneBookFileName.toString());
        Table1->clearAll();
        setRecordButtonsEnabled(false);
    });
}

void TKnigaForm::mxFlatSpeedButton5Click()
{
    Edit1->setText(QString());
    Edit1->setFocus();
}

void TKnigaForm::mxFlatSpeedButton6Click()
{
    close();
}

void TKnigaForm::N5Click()
{
    const FileChoice file = prompts().openFile(
        this, u"Импорт в телефонную книгу"_s,
        {u"Контакты vCard и CSV (*.vcf *.vcard *.csv *.txt)"_s, u"vCard (*.vcf *.vcard)"_s, u"CSV (*.csv *.txt)"_s,
         u"Все файлы (*)"_s});
    if (file.path.isEmpty())
        return;
    guarded(this, [this, &file] {
        // A table that failed to open gets its chance here, and the error names what is wrong with it.
        if (!Table1->isActive())
            Table1->open(PhoneBookFileName.toString());
        const ContactSource source = readContactFile(file.path, true);
        ImportPreviewDialog preview(source, *Table1, QFileInfo(file.path).fileName(), this);
        if (preview.exec() != QDialog::Accepted || preview.plan().records.isEmpty())
            return;
        const PhoneBookStore::ImportResult result =
            Table1->importRecords(preview.plan().fields(), QDateTime::currentDateTime());
        if (result.added > 0)
            setRecordButtonsEnabled(true);
        prompts().inform(this, u"Импорт"_s,
                         u"Добавлено записей: %1.\nКопия книги до импорта: %2\n"
                         u"Пока программа открыта, импорт можно отменить (\"Отменить импорт\" в меню таблицы)."_s
                             .arg(result.added)
                             .arg(QFileInfo(result.backupPath).fileName()));
    });
}

void TKnigaForm::N6Click()
{
    const QStringList filters = {u"vCard (*.vcf)"_s, u"CSV, UTF-8 (*.csv)"_s, u"CSV, Windows-1251 (*.csv)"_s};
    const FileChoice file = prompts().saveFile(this, u"Экспорт телефонной книги"_s, u"kniga.vcf"_s, filters);
    if (file.path.isEmpty())
        return;
    guarded(this, [this, &file] {
        if (!Table1->isActive())
            Table1->open(PhoneBookFileName.toString());
        const QList<PhoneBookFields> records = phoneBookRecords(*Table1);
        const bool vcard = file.filter == 0;
        QString path = file.path;
        if (QFileInfo(path).suffix().isEmpty())
            path += vcard ? u".vcf"_s : u".csv"_s;
        const QByteArray bytes =
            vcard ? writeVCards(records)
                  : writeContactsCsv(records, file.filter == 2 ? CsvEncoding::Windows1251 : CsvEncoding::Utf8);
        writeFileAtomically(path, bytes);
        prompts().inform(this, u"Экспорт"_s,
                         u"Записей выгружено: %1 в «%2»."_s.arg(records.size()).arg(QFileInfo(path).fileName()));
    });
}

void TKnigaForm::N7Click()
{
    const int count = Table1->undoableImportCount();
    if (count == 0) {
        prompts().inform(this, u"Отмена импорта"_s, u"Отменять нечего: после запуска программы импорта не было."_s);
        return;
    }
    if (!prompts().confirm(this, u"Отменить последний импорт? Добавленные им записи (%1) будут удалены, кроме "
                                 u"изменённых после импорта."_s.arg(count)))
        return;
    guarded(this, [this, count] {
        if (!Table1->isActive())
            Table1->open(PhoneBookFileName.toString());
        const int removed = Table1->undoLastImport();
        if (Table1->recordCount() == 0)
            setRecordButtonsEnabled(false);
        QString text = u"Удалено записей: %1."_s.arg(removed);
        if (removed < count)
            text += u" Записи, изменённые или удалённые после импорта (%1), не тронуты."_s.arg(count - removed);
        prompts().inform(this, u"Отмена импорта"_s, text);
    });
}

bool TKnigaForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGridEh1->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        mxFlatSpeedButton3Click();
        return true;
    }
    return SecondaryForm::eventFilter(watched, event);
}

} // namespace abonentary
