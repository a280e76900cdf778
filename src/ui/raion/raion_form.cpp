#include "ui/raion/raion_form.h"

#include "core/distinct_values.h"
#include "core/engine_error.h"
#include "core/query.h"
#include "core/query_templates.h"
#include "core/search_cycle.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/key_press.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/upper_case.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// The window's design size; fonts larger than the design's make it grow.
constexpr QSize DesignSize{757, 453};

// A grid column with the title the district table gives that column everywhere.
GridColumn column(QStringView name, int width, GridColumn::Footer footer = GridColumn::Footer::None,
                  const QString &footerText = {})
{
    return definitionColumn(searches::District, name, width, footer, footerText);
}

} // namespace

TRaionForm::TRaionForm(QWidget *parent) : SecondaryForm(u"RaionForm"_s, u"Справочник Тавринского района"_s, parent)
{
    setCursor(Qt::PointingHandCursor);

    Panel1 = bevelPanel(u"Panel1"_s, this);
    DBComboBoxEh1 = new PickList(u"DBComboBoxEh1"_s, u"Выберите населенный пункт из списка"_s, Panel1);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setToolTip(u"Введите Ф.И.О. абонента (поиск по Ф.И.О.)"_s);
    Edit1->setAccessibleDescription(Edit1->toolTip());
    makeUpperCase(Edit1);
    Label1 = boldLabel(u"Label1"_s, u"Населенный пункт:"_s, Panel1);
    Label2 = boldLabel(u"Label2"_s, u"Ф.И.О.:"_s, Panel1);
    Label3 = boldLabel(u"Label3"_s, u"Телефон:"_s, Panel1);
    mxFlatSpeedButton1 = new FlatButton(u"mxFlatSpeedButton1"_s, u"Поиск"_s, u"Начать поиск"_s, Panel1);
    mxFlatSpeedButton2 = new FlatButton(u"mxFlatSpeedButton2"_s, u"Очистить"_s, u"Очистить поля поиска"_s, Panel1);
    Query1 = new Query(templates::DistrictSearch, this);
    Query1->setObjectName(u"Query1"_s);
    Edit2 = new QLineEdit(Panel1);
    Edit2->setObjectName(u"Edit2"_s);
    Edit2->setToolTip(u"Введите телефон (поиск по телефону)"_s);
    Edit2->setAccessibleDescription(Edit2->toolTip());
    Edit2->setMinimumWidth(Edit2->fontMetrics().horizontalAdvance(u"0-00-00"_s) + 12);
    Label1->setBuddy(DBComboBoxEh1);
    Label2->setBuddy(Edit1);
    Label3->setBuddy(Edit2);

    Panel2 = bevelPanel(u"Panel2"_s, this);
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s, Panel2);
    DBGridEh1->setSource(Query1, {
                                     column(u"Tel", 0),
                                     column(u"Fio", 287, GridColumn::Footer::Text, u"Найдено записей:"_s),
                                     column(u"Ul", 250, GridColumn::Footer::Count),
                                     column(u"Dom", 45),
                                     column(u"Kv", 58),
                                 });
    DBGridEh1->setFooterVisible(true);
    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, Panel2);
    DBNavigator1->setSource(Query1);

    mxFlatSpeedButton4 = closeButton(u"mxFlatSpeedButton4"_s, this);

    // Criteria: the fields on the left in two rows, the buttons stacked beside
    // them, the rest of the panel empty, in the design's proportions.
    auto *settlementRow = new QHBoxLayout;
    settlementRow->addWidget(Label1);
    settlementRow->addWidget(DBComboBoxEh1, 1);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(Label2);
    nameRow->addWidget(Edit1, 177);
    nameRow->addSpacing(12);
    nameRow->addWidget(Label3);
    nameRow->addWidget(Edit2, 57);
    auto *fields = new QVBoxLayout;
    fields->addLayout(settlementRow);
    fields->addLayout(nameRow);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(mxFlatSpeedButton1);
    buttons->addWidget(mxFlatSpeedButton2);
    auto *criteria = new QHBoxLayout(Panel1);
    criteria->setContentsMargins(16, 8, 8, 8);
    criteria->addLayout(fields, 369);
    criteria->addSpacing(12);
    criteria->addLayout(buttons);
    criteria->addStretch(232);

    auto *results = new QVBoxLayout(Panel2);
    results->setContentsMargins(8, 8, 8, 8);
    results->addWidget(DBGridEh1, 1);
    results->addWidget(DBNavigator1, 0, Qt::AlignLeft);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(mxFlatSpeedButton4);

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 8, 8);
    window->addWidget(Panel1);
    window->addWidget(Panel2, 1);
    window->addLayout(bottom);

    setTabOrder(DBComboBoxEh1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, mxFlatSpeedButton1);
    setTabOrder(mxFlatSpeedButton1, mxFlatSpeedButton2);
    setTabOrder(mxFlatSpeedButton2, DBGridEh1);
    setTabOrder(DBGridEh1, mxFlatSpeedButton4);

    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, &TRaionForm::mxFlatSpeedButton1Click);
    connect(mxFlatSpeedButton2, &QToolButton::clicked, this, &TRaionForm::mxFlatSpeedButton2Click);
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TRaionForm::mxFlatSpeedButton4Click);

    // Enter in a criteria field searches; Esc there or in the grid closes. The pick
    // list's open drop-down takes its own Enter and Esc before they get here.
    const auto criteriaKeys = searchFieldKeys(this, [this] { mxFlatSpeedButton1Click(); });
    onKeyPress(DBComboBoxEh1, criteriaKeys);
    onKeyPress(Edit1, criteriaKeys);
    onKeyPress(Edit2, criteriaKeys);
    closeOnEscape(DBGridEh1, this);
}

TRaionForm::~TRaionForm() = default;

QSize TRaionForm::sizeHint() const
{
    return SecondaryForm::sizeHint().expandedTo(DesignSize * designScale(this));
}

void TRaionForm::FormActivate()
{
    fillSettlements();
    resetCriteria();
}

void TRaionForm::fillSettlements()
{
    // The list follows the table on each showing. Without a readable table it is
    // simply empty: the search itself reports the table's trouble.
    const QString file = Query1->directory().isEmpty() ? Query1->tableFileName()
                                                       : QDir(Query1->directory()).filePath(Query1->tableFileName());
    QStringList settlements;
    try {
        settlements = distinctValues(file, u"Np"_s);
    } catch (const EngineError &) {
        settlements.clear();
    }
    DBComboBoxEh1->setEntries(settlements);
}

void TRaionForm::resetCriteria()
{
    Query1->close();
    Edit1->clear();
    Edit2->clear();
    DBComboBoxEh1->reset();
    DBComboBoxEh1->setFocus();
}

void TRaionForm::mxFlatSpeedButton1Click()
{
    guarded(this, [this] {
        const Criteria criteria{
            {u"DBComboBoxEh1"_s, DBComboBoxEh1->currentText()},
            {u"Edit1"_s, Edit1->text()},
            {u"Edit2"_s, Edit2->text()},
        };
        if (runSearch(*Query1, searches::District, criteria) == SearchOutcome::NothingFound) {
            prompts().nothingFound(this);
            mxFlatSpeedButton2Click();
        }
    });
}

void TRaionForm::mxFlatSpeedButton2Click()
{
    resetCriteria();
}

void TRaionForm::mxFlatSpeedButton4Click()
{
    close();
}

} // namespace abonentary
