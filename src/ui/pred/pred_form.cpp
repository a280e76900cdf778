#include "ui/pred/pred_form.h"

#include "core/query.h"
#include "core/query_templates.h"
#include "core/search_cycle.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/key_press.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/upper_case.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr QSize DesignSize{757, 478};

const QString NoData = u"Нет данных"_s;

// A grid column with the title the organization phones table gives that column everywhere.
GridColumn column(QStringView name, int width, GridColumn::Footer footer = GridColumn::Footer::None,
                  const QString &footerText = {})
{
    return definitionColumn(searches::Organization, name, width, footer, footerText);
}

} // namespace

TPredForm::TPredForm(QWidget *parent) : SecondaryForm(u"PredForm"_s, u"Справочник организаций и предприятий"_s, parent)
{
    Panel1 = bevelPanel(u"Panel1"_s, this);
    GroupBox1 = new QGroupBox(u" Адрес: "_s, this);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    Query1 = new Query(templates::OrganizationSearch, this);
    Query1->setObjectName(u"Query1"_s);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setToolTip(u"Поле для ввода названия организации"_s);
    Edit1->setAccessibleDescription(Edit1->toolTip());
    makeUpperCase(Edit1);
    Label1 = boldLabel(u"Label1"_s, u"Введите название организации (предприятия) частично или полностью:"_s, Panel1);
    Label2 = boldLabel(u"Label2"_s, u"Телефон:"_s, Panel1);
    Edit2 = new QLineEdit(Panel1);
    Edit2->setObjectName(u"Edit2"_s);
    Edit2->setToolTip(u"Поле для ввода телефона (поиск по телефону)"_s);
    Edit2->setAccessibleDescription(Edit2->toolTip());
    Edit2->setMinimumWidth(Edit2->fontMetrics().horizontalAdvance(u"0-00-00"_s) + 12);
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    mxFlatSpeedButton1 = new FlatButton(u"mxFlatSpeedButton1"_s, u"Поиск"_s, u"Начать поиск"_s, Panel1);
    mxFlatSpeedButton2 = new FlatButton(u"mxFlatSpeedButton2"_s, u"Очистить"_s, u"Очистить поля поиска"_s, Panel1);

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
    Query2 = new Query(templates::AddressLookup, this);
    Query2->setObjectName(u"Query2"_s);

    Panel2 = bevelPanel(u"Panel2"_s, this);
    DBGridEh2 = new ResultGrid(u"DBGridEh2"_s, u"Щелкните на названии предприятия, чтобы узнать его адрес"_s, Panel2);
    DBGridEh2->setSource(Query1, {column(u"Naim", 705)});
    DBGridEh2->setFooterVisible(false);
    DBGridEh2->setCursor(Qt::PointingHandCursor);
    DBGridEh2->viewport()->setCursor(Qt::PointingHandCursor);
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, {}, Panel2);
    DBGridEh1->setAccessibleName(u"Отделы и телефоны"_s);
    DBGridEh1->setSource(Query1, {
                                     column(u"Otdel", 637, GridColumn::Footer::Text, u"Найдено записей"_s),
                                     column(u"Tel", 0, GridColumn::Footer::Count),
                                 });
    DBGridEh1->setFooterVisible(true);
    // The grids share the panel's height in the design's proportions, whatever they
    // would ask for; their titles are bold.
    for (ResultGrid *grid : {DBGridEh2, DBGridEh1}) {
        QFont titles = grid->horizontalHeader()->font();
        titles.setBold(true);
        grid->horizontalHeader()->setFont(titles);
        grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        grid->setMinimumHeight(grid->fontMetrics().height() * 5);
    }
    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, Panel2);
    DBNavigator1->setSource(Query1);

    mxFlatSpeedButton4 = closeButton(u"mxFlatSpeedButton4"_s, this);

    // Criteria: each field under its caption, the two buttons beside the phone.
    auto *criteria = new QGridLayout(Panel1);
    criteria->setContentsMargins(16, 8, 16, 8);
    criteria->setHorizontalSpacing(12);
    criteria->setVerticalSpacing(2);
    criteria->addWidget(Label1, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    criteria->addWidget(Label2, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    criteria->addWidget(Edit1, 1, 0);
    criteria->addWidget(Edit2, 1, 1);
    criteria->addWidget(mxFlatSpeedButton1, 1, 2);
    criteria->addWidget(mxFlatSpeedButton2, 1, 3);
    criteria->setColumnStretch(0, 433);
    criteria->setColumnStretch(1, 57);

    auto *results = new QVBoxLayout(Panel2);
    results->setContentsMargins(8, 8, 8, 8);
    results->addWidget(DBGridEh2, 145);
    results->addWidget(DBGridEh1, 97);
    results->addWidget(DBNavigator1, 0, Qt::AlignLeft);

    auto *settlementRow = new QHBoxLayout;
    settlementRow->addWidget(Label3);
    settlementRow->addWidget(Label4, 1);
    auto *streetRow = new QHBoxLayout;
    streetRow->addWidget(Label5);
    streetRow->addWidget(Label6, 256);
    streetRow->addWidget(Label7);
    streetRow->addWidget(Label8, 96);
    streetRow->addWidget(Label9);
    streetRow->addWidget(Label10, 257);
    auto *address = new QVBoxLayout(GroupBox1);
    address->setContentsMargins(8, 4, 8, 8);
    address->setSpacing(2);
    address->addLayout(settlementRow);
    address->addLayout(streetRow);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(mxFlatSpeedButton4);

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 8, 8);
    window->addWidget(Panel1);
    window->addWidget(Panel2, 1);
    window->addWidget(GroupBox1);
    window->addLayout(bottom);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, mxFlatSpeedButton1);
    setTabOrder(mxFlatSpeedButton1, mxFlatSpeedButton2);
    setTabOrder(mxFlatSpeedButton2, DBGridEh2);
    setTabOrder(DBGridEh2, DBGridEh1);
    setTabOrder(DBGridEh1, mxFlatSpeedButton4);

    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, &TPredForm::mxFlatSpeedButton1Click);
    connect(mxFlatSpeedButton2, &QToolButton::clicked, this, &TPredForm::mxFlatSpeedButton2Click);
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TPredForm::mxFlatSpeedButton4Click);
    // Only a click on a name looks the address up; moving the row otherwise does not.
    connect(DBGridEh2, &ResultGrid::cellClicked, this, [this] { DBGridEh2CellClick(); });

    const auto fieldKeys = searchFieldKeys(this, [this] { mxFlatSpeedButton1Click(); });
    onKeyPress(Edit1, fieldKeys);
    onKeyPress(Edit2, fieldKeys);
    closeOnEscape(DBGridEh2, this);
    closeOnEscape(DBGridEh1, this);

    emptyAddress();
}

TPredForm::~TPredForm() = default;

QSize TPredForm::sizeHint() const
{
    return SecondaryForm::sizeHint().expandedTo(DesignSize * designScale(this));
}

void TPredForm::FormActivate()
{
    resetCriteria();
}

void TPredForm::resetCriteria()
{
    Query1->close();
    Query2->close();
    emptyAddress();
    Edit1->clear();
    Edit2->clear();
    Edit1->setFocus();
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
    guarded(this, [this] {
        emptyAddress();
        const Criteria criteria{{u"Edit1"_s, Edit1->text()}, {u"Edit2"_s, Edit2->text()}};
        if (runSearch(*Query1, searches::Organization, criteria) == SearchOutcome::NothingFound) {
            prompts().nothingFound(this);
            mxFlatSpeedButton2Click();
        }
    });
}

void TPredForm::mxFlatSpeedButton2Click()
{
    resetCriteria();
}

void TPredForm::mxFlatSpeedButton4Click()
{
    close();
}

void TPredForm::DBGridEh2CellClick()
{
    guarded(this, [this] {
        // A blank name would make a pattern that matches every address.
        const std::optional<QString> naim = Query1->value(u"Naim"_s);
        if (!naim || naim->isEmpty())
            return;
        runSearch(*Query2, searches::Address, {{u"Naim"_s, *naim}});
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
    });
}

} // namespace abonentary
