#include "ui/global/global_form.h"

#include "core/query.h"
#include "core/query_templates.h"
#include "core/search_cycle.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/key_press.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/upper_case.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// The window's design size; fonts larger than the design's make it grow.
constexpr QSize DesignSize{757, 508};

QLineEdit *edit(const QString &objectName, const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setToolTip(hint);
    field->setAccessibleDescription(hint);
    return field;
}

// A grid column with the label its table gives that column everywhere, unless
// the grid sets a title of its own.
GridColumn column(const SearchDefinition &definition, QStringView name, int width, const QString &title = {},
                  GridColumn::Footer footer = GridColumn::Footer::None, const QString &footerText = {})
{
    GridColumn result = definitionColumn(definition, name, width, footer, footerText);
    if (!title.isEmpty())
        result.title = title;
    return result;
}

// A grid that names itself after the label over it: two grids share one hint.
void nameAfterLabel(ResultGrid *grid, QLabel *label)
{
    label->setBuddy(grid);
    grid->setAccessibleName(label->text());
    grid->setAccessibleDescription(grid->toolTip());
}

} // namespace

TGlobalForm::TGlobalForm(QWidget *parent) : SecondaryForm(u"GlobalForm"_s, u"Глобальный поиск"_s, parent)
{
    const auto Text = GridColumn::Footer::Text;
    const auto Count = GridColumn::Footer::Count;
    const QString found = u"Найдено записей:"_s;

    Panel1 = bevelPanel(u"Panel1"_s, this);
    Label1 = boldLabel(u"Label1"_s, u"Введите Ф.И.О. для поиска (частично или полностью):"_s, Panel1);
    Edit1 = edit(u"Edit1"_s, u"Поле для поиска по Ф.И.О."_s, Panel1);
    makeUpperCase(Edit1);
    Label1->setBuddy(Edit1);
    Label2 = boldLabel(u"Label2"_s, u"Телефон:"_s, Panel1);
    Edit2 = edit(u"Edit2"_s, u"Поле для поиска по телефону"_s, Panel1);
    Edit2->setMinimumWidth(Edit2->fontMetrics().horizontalAdvance(u"0-00-00"_s) + 12);
    Label2->setBuddy(Edit2);
    mxFlatSpeedButton1 = new FlatButton(u"mxFlatSpeedButton1"_s, u"Поиск"_s, u"Начать поиск"_s, Panel1);
    mxFlatSpeedButton2 = new FlatButton(u"mxFlatSpeedButton2"_s, u"Очистить"_s, u"Очистить поля поиска"_s, Panel1);

    Query1 = new Query(templates::GlobalDistrictSearch, this);
    Query1->setObjectName(u"Query1"_s);
    Query2 = new Query(templates::GlobalTownSearch, this);
    Query2->setObjectName(u"Query2"_s);

    Panel2 = bevelPanel(u"Panel2"_s, this);
    Label3 = boldLabel(u"Label3"_s, u"Результат поиска (город)"_s, Panel2, Qt::red);
    DBGridEh2 = new ResultGrid(u"DBGridEh2"_s, u"Результаты поиска"_s, Panel2);
    const SearchDefinition &town = searches::GlobalTown;
    DBGridEh2->setSource(Query2, {
                                     column(town, u"Tel", 0),
                                     column(town, u"Fio", 275, {}, Text, found),
                                     column(town, u"Ul", 249, {}, Count),
                                     column(town, u"Dom", 62),
                                     column(town, u"Kv", 58),
                                 });
    DBGridEh2->setFooterVisible(true);
    nameAfterLabel(DBGridEh2, Label3);

    Label4 = boldLabel(u"Label4"_s, u"Результат поиска (район)"_s, Panel2, Qt::red);
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s, Panel2);
    const SearchDefinition &district = searches::GlobalDistrict;
    GridColumn settlement = column(district, u"Np", 0, u"Адрес:|Населенный пункт"_s);
    settlement.chars = 30; // the field's display width, narrower than its size
    DBGridEh1->setSource(Query1, {
                                     column(district, u"Tel", 0, u"Тел."_s),
                                     column(district, u"Fio", 287, {}, Text, found),
                                     settlement,
                                     column(district, u"Ul", 250, {}, Count),
                                     column(district, u"Dom", 45),
                                     column(district, u"Kv", 58, u"Адрес:|Кв."_s),
                                 });
    DBGridEh1->setFooterVisible(true);
    nameAfterLabel(DBGridEh1, Label4);

    mxFlatSpeedButton4 = closeButton(u"mxFlatSpeedButton4"_s, this);

    // Criteria: the name wide, the phone narrow, the buttons beside them, the
    // rest of the panel empty, in the design's proportions.
    auto *criteria = new QGridLayout(Panel1);
    criteria->setContentsMargins(16, 8, 8, 8);
    criteria->setHorizontalSpacing(8);
    criteria->setVerticalSpacing(3);
    criteria->addWidget(Label1, 0, 0);
    criteria->addWidget(Edit1, 1, 0);
    criteria->addWidget(Label2, 0, 2);
    criteria->addWidget(Edit2, 1, 2);
    criteria->addWidget(mxFlatSpeedButton1, 1, 3);
    criteria->addWidget(mxFlatSpeedButton2, 1, 4);
    criteria->setColumnMinimumWidth(1, 7);
    criteria->setColumnStretch(0, 329);
    criteria->setColumnStretch(2, 73);
    criteria->setColumnStretch(5, 104);

    // Results: town above district, the grids in the design's heights.
    auto *results = new QVBoxLayout(Panel2);
    results->setContentsMargins(8, 8, 8, 8);
    results->setSpacing(3);
    results->addWidget(Label3);
    results->addWidget(DBGridEh2, 177);
    results->addSpacing(4);
    results->addWidget(Label4);
    results->addWidget(DBGridEh1, 161);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(mxFlatSpeedButton4);

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 4, 7);
    window->addWidget(Panel1);
    window->addWidget(Panel2, 1);
    window->addLayout(bottom);

    // Name, phone, district grid, town grid; each button follows what it serves.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, mxFlatSpeedButton1);
    setTabOrder(mxFlatSpeedButton1, mxFlatSpeedButton2);
    setTabOrder(mxFlatSpeedButton2, DBGridEh1);
    setTabOrder(DBGridEh1, DBGridEh2);
    setTabOrder(DBGridEh2, mxFlatSpeedButton4);

    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, &TGlobalForm::mxFlatSpeedButton1Click);
    connect(mxFlatSpeedButton2, &QToolButton::clicked, this, &TGlobalForm::mxFlatSpeedButton2Click);
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TGlobalForm::mxFlatSpeedButton4Click);

    // Enter in a field searches; Esc there or in a grid closes.
    const auto fieldKeys = searchFieldKeys(this, [this] { mxFlatSpeedButton1Click(); });
    onKeyPress(Edit1, fieldKeys);
    onKeyPress(Edit2, fieldKeys);
    closeOnEscape(DBGridEh1, this);
    closeOnEscape(DBGridEh2, this);
}

TGlobalForm::~TGlobalForm() = default;

QSize TGlobalForm::sizeHint() const
{
    return SecondaryForm::sizeHint().expandedTo(DesignSize * designScale(this));
}

void TGlobalForm::FormActivate()
{
    mxFlatSpeedButton2Click();
}

void TGlobalForm::mxFlatSpeedButton1Click()
{
    // One guard for both steps: a failing district query leaves the town query
    // untouched, a failing town query leaves the district result, and neither
    // reaches the nothing-found rule.
    guarded(this, [this] {
        const Criteria criteria{{u"Edit1"_s, Edit1->text()}, {u"Edit2"_s, Edit2->text()}};
        const SearchOutcome district = runSearch(*Query1, searches::GlobalDistrict, criteria);
        const SearchOutcome town = runSearch(*Query2, searches::GlobalTown, criteria);
        if (district == SearchOutcome::NothingFound && town == SearchOutcome::NothingFound) {
            prompts().nothingFound(this);
            mxFlatSpeedButton2Click();
        }
    });
}

void TGlobalForm::mxFlatSpeedButton2Click()
{
    Query1->close();
    Query2->close();
    Edit1->clear();
    Edit2->clear();
    Edit1->setFocus();
}

void TGlobalForm::mxFlatSpeedButton4Click()
{
    close();
}

} // namespace abonentary
