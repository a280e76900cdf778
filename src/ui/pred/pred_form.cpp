#include "ui/pred/pred_form.h"

#include "core/engine_adapter.h"
#include "core/first_row_lookup.h"
#include "core/query.h"
#include "ui/print/print_commands.h"
#include "ui/shell/error_boundary.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/row_to_show.h"
#include "ui/widgets/search_panel.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const QString NoData = u"Нет данных"_s;

// Design widths and heights the window shares out in proportion.
constexpr int NameFieldWidth = 433;
constexpr int PhoneFieldWidth = 57;
constexpr int NamesGridHeight = 145;
constexpr int PhonesGridHeight = 97;
constexpr int StreetValueWidth = 256;
constexpr int HouseValueWidth = 96;
constexpr int FlatValueWidth = 257;

} // namespace

TPredForm::TPredForm(QWidget *parent) : SecondaryForm(u"PredForm"_s, u"Справочник организаций и предприятий"_s, parent)
{
    setDesignSize({757, 478});
    Panel1 = bevelPanel(u"Panel1"_s, this);
    GroupBox1 = new QGroupBox(u" Адрес: "_s, this);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    Edit1 = searchField(u"Edit1"_s, u"Поле для ввода названия организации"_s, Panel1);
    Edit2 = phoneField(u"Edit2"_s, u"Поле для ввода телефона (поиск по телефону)"_s, Panel1);
    Label1 =
        fieldLabel(u"Label1"_s, u"Введите название организации (предприятия) частично или полностью:"_s, Panel1, Edit1);
    Label2 = fieldLabel(u"Label2"_s, u"Телефон:"_s, Panel1, Edit2);
    mxFlatSpeedButton1 = searchButton(u"mxFlatSpeedButton1"_s, Panel1);
    mxFlatSpeedButton2 = clearButton(u"mxFlatSpeedButton2"_s, Panel1);

    const QColor red(Qt::red);
    const QColor teal(0, 128, 128);
    Label3 = boldLabel(u"Label3"_s, u"Населенный пункт:"_s, GroupBox1);
    Label4 = boldLabel(u"Label4"_s, {}, GroupBox1, red);
    Label5 = boldLabel(u"Label5"_s, u"Улица:"_s, GroupBox1);
    Label6 = boldLabel(u"Label6"_s, {}, GroupBox1, teal);
    Label7 = boldLabel(u"Label7"_s, u"Дом:"_s, GroupBox1);
    Label8 = boldLabel(u"Label8"_s, {}, GroupBox1, teal);
    Label9 = boldLabel(u"Label9"_s, u"Кв.:"_s, GroupBox1);
    Label10 = boldLabel(u"Label10"_s, {}, GroupBox1, teal);

    Panel2 = bevelPanel(u"Panel2"_s, this);
    DBGridEh2 = new ResultGrid(u"DBGridEh2"_s, u"Щелкните на названии предприятия, чтобы узнать его адрес"_s, Panel2);
    DBGridEh2->setFooterVisible(false);
    DBGridEh2->setCursor(Qt::PointingHandCursor);
    DBGridEh2->viewport()->setCursor(Qt::PointingHandCursor);
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, {}, Panel2);
    DBGridEh1->setAccessibleName(u"Отделы и телефоны"_s);
    DBGridEh1->setFooterVisible(true);
    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, Panel2);
    mxFlatSpeedButton4 = closeButton(u"mxFlatSpeedButton4"_s, this);

    wireSearch();
    styleGrids();
    layOutCriteria();

    auto *results = new QVBoxLayout(Panel2);
    results->setContentsMargins(8, 8, 8, 8);
    results->addWidget(DBGridEh2, NamesGridHeight);
    results->addWidget(DBGridEh1, PhonesGridHeight);
    results->addWidget(DBNavigator1, 0, Qt::AlignLeft);

    layOutAddress();

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 8, 8);
    window->addWidget(Panel1);
    window->addWidget(Panel2, 1);
    window->addWidget(GroupBox1);
    window->addLayout(closeRow(mxFlatSpeedButton4));

    chainTabOrder({Edit1, Edit2, mxFlatSpeedButton1, mxFlatSpeedButton2, DBGridEh2, DBGridEh1, mxFlatSpeedButton4});
    emptyAddress();
}

TPredForm::~TPredForm() = default;

void TPredForm::wireSearch()
{
    m_search = new SearchPanel(this, {Edit1, Edit2});
    Query1 = m_search->addSearch(searches::Organization, u"Query1"_s);
    Query2 = new Query(searches::Address.templateText, this);
    Query2->setObjectName(u"Query2"_s);
    m_search->setButtons(this, mxFlatSpeedButton1, &TPredForm::mxFlatSpeedButton1Click, mxFlatSpeedButton2,
                         &TPredForm::mxFlatSpeedButton2Click);
    m_search->showIn(DBGridEh2, Query1, gridColumns(searches::Organization, {{u"Naim", 705}}));
    m_search->showIn(DBGridEh1, Query1,
                     gridColumns(searches::Organization, {{u"Otdel", 637, GridColumn::Footer::Text, u"Найдено записей"},
                                                          {u"Tel", 0, GridColumn::Footer::Count}}));
    DBNavigator1->setSource(Query1);
    // The old address goes with the old result, and a lookup still running with it.
    connect(m_search, &SearchPanel::aboutToSearch, this, [this] {
        if (Query2->isSearching())
            Query2->close();
        emptyAddress();
    });
    connect(Query2, &Query::searchFinished, this, [this] { guarded(this, [this] { showAddress(); }); });
    connect(Query2, &Query::searchFailed, this, [this](const QString &failure) { prompts().error(this, failure); });
    connect(m_search, &SearchPanel::cleared, this, [this] {
        Query2->close();
        emptyAddress();
    });
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TPredForm::mxFlatSpeedButton4Click);
    // Only a click on a name looks the address up; moving the row otherwise does not.
    connect(DBGridEh2, &ResultGrid::cellClicked, this, [this] { DBGridEh2CellClick(); });
    new PrintCommands(this, {DBGridEh2, DBGridEh1}, [this, criteria = searchCriteria(m_search)] {
        PrintDocument document;
        document.title = windowTitle();
        document.criteria = criteria();
        if (auto section = printSection(DBGridEh1)) {
            addressesUnderNames(*section);
            document.sections.append(*section);
        }
        return document;
    });
}

void TPredForm::addressesUnderNames(PrintSection &section) const
{
    // Each organization's departments under its name and its address, as a click on the name shows it.
    section.groupField = QStringView(searches::Organization.keyColumn).toString();
    section.groupDetailLines = 1;
    auto lookup = std::make_shared<FirstRowLookup>(searches::Address, Query2->directory());
    const QList<std::pair<QString, QString>> parts = {
        {Label3->text(), u"Point"_s}, {Label5->text(), u"Ul"_s}, {Label7->text(), u"Dom"_s}, {Label9->text(), u"Kv"_s}};
    const QString caption = GroupBox1->title().trimmed();
    section.groupDetails = [lookup, parts, caption](const QString &name) {
        Criteria criteria;
        for (const ParameterBinding &binding : searches::Address.bindings)
            criteria.insert(QStringView(binding.source).toString(), name);
        // A blank name would make a pattern that matches every address.
        const FirstRowLookup::Row row = name.isEmpty() ? FirstRowLookup::Row() : lookup->find(criteria);
        QStringList values;
        for (const auto &[label, column] : parts) {
            const QString value = row.value(column).value_or(QString());
            values.append(label + u' ' + (value.isEmpty() ? NoData : value));
        }
        return QStringList{caption + u' ' + values.join(u", "_s)};
    };
}

void TPredForm::styleGrids()
{
    // The grids share the panel's height in the design's proportions, whatever they
    // would ask for; their titles are bold.
    for (ResultGrid *grid : {DBGridEh2, DBGridEh1}) {
        QFont titles = grid->titleFont();
        titles.setBold(true);
        grid->setTitleFont(titles);
        grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        grid->setMinimumHeight(grid->fontMetrics().height() * 5);
    }
}

void TPredForm::layOutCriteria()
{
    // Criteria: each field under its caption, the two buttons beside the phone.
    auto *criteria = new QGridLayout(Panel1);
    criteria->setContentsMargins(16, 8, 16, 8);
    criteria->setHorizontalSpacing(12);
    criteria->setVerticalSpacing(2);
    // The long caption wraps where the screen is too narrow for it on one line.
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    criteria->addWidget(Label1, 0, 0);
    criteria->addWidget(Label2, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    criteria->addWidget(Edit1, 1, 0);
    criteria->addWidget(Edit2, 1, 1);
    criteria->addWidget(mxFlatSpeedButton1, 1, 2);
    criteria->addWidget(mxFlatSpeedButton2, 1, 3);
    criteria->setColumnStretch(0, NameFieldWidth);
    criteria->setColumnStretch(1, PhoneFieldWidth);
}

void TPredForm::layOutAddress()
{
    auto *settlementRow = new QHBoxLayout;
    settlementRow->addWidget(Label3);
    settlementRow->addWidget(Label4, 1);
    auto *streetRow = new QHBoxLayout;
    streetRow->addWidget(Label5);
    streetRow->addWidget(Label6, StreetValueWidth);
    streetRow->addWidget(Label7);
    streetRow->addWidget(Label8, HouseValueWidth);
    streetRow->addWidget(Label9);
    streetRow->addWidget(Label10, FlatValueWidth);
    auto *address = new QVBoxLayout(GroupBox1);
    address->setContentsMargins(8, 4, 8, 8);
    address->setSpacing(2);
    address->addLayout(settlementRow);
    address->addLayout(streetRow);
}

void TPredForm::FormActivate()
{
    m_search->clear();
}

void TPredForm::emptyAddress()
{
    for (QLabel *value : {Label4, Label6, Label8, Label10})
        showAddressValue(value, QString());
}

void TPredForm::showAddressValue(QLabel *value, const std::optional<QString> &text)
{
    // A value shows as itself, a missing one as "Нет данных"; the empty text only
    // comes from emptying the labels. Screen readers hear the caption with it.
    const QString shown = !text ? NoData : *text;
    value->setText(shown);
    const QLabel *caption = value == Label4 ? Label3 : value == Label6 ? Label5 : value == Label8 ? Label7 : Label9;
    value->setAccessibleName(shown.isEmpty() ? caption->text() : caption->text() + u' ' + shown);
}

void TPredForm::mxFlatSpeedButton1Click()
{
    m_search->search();
}

void TPredForm::mxFlatSpeedButton2Click()
{
    m_search->clear();
}

void TPredForm::mxFlatSpeedButton4Click()
{
    close();
}

void TPredForm::showRow(const RowToShow &row)
{
    showModalThen([this, row] {
        Edit1->setText(row.name);
        Edit2->clear();
        mxFlatSpeedButton1Click();
        m_search->whenSearched([this, rowId = row.rowId] {
            if (const int found = Query1->rowOfId(rowId); found >= 0)
                Query1->setCurrentRow(found);
            DBGridEh2CellClick();
        });
    });
}

void TPredForm::DBGridEh2CellClick()
{
    guarded(this, [this] {
        // A blank name would make a pattern that matches every address.
        const Criteria criteria = rowCriteria(searches::Address, *Query1);
        if (std::ranges::any_of(criteria, &QString::isEmpty))
            return;
        startSearch(*Query2, searches::Address, criteria);
    });
}

void TPredForm::showAddress()
{
    if (!Query2->value(u"Naim"_s)) {
        for (QLabel *value : {Label4, Label6, Label8, Label10})
            showAddressValue(value, std::nullopt);
        return;
    }
    const auto field = [this](const QString &name) {
        std::optional<QString> text = Query2->value(name);
        if (text && text->isEmpty())
            text.reset();
        return text;
    };
    showAddressValue(Label4, field(u"Point"_s));
    showAddressValue(Label6, field(u"Ul"_s));
    showAddressValue(Label8, field(u"Dom"_s));
    showAddressValue(Label10, field(u"Kv"_s));
}

} // namespace abonentary
