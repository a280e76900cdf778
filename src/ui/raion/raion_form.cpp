#include "ui/raion/raion_form.h"

#include "core/distinct_values.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/query.h"
#include "ui/print/print_commands.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/row_to_show.h"
#include "ui/widgets/search_panel.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// Design widths the criteria panel shares out in proportion.
constexpr int NameFieldWidth = 177;
constexpr int PhoneFieldWidth = 57;
constexpr int FieldsWidth = 369;
constexpr int SpareWidth = 232;

} // namespace

TRaionForm::TRaionForm(QWidget *parent) : SecondaryForm(u"RaionForm"_s, u"Справочник Тавринского района"_s, parent)
{
    setDesignSize({757, 453});
    setCursor(Qt::PointingHandCursor);

    Panel1 = bevelPanel(u"Panel1"_s, this);
    DBComboBoxEh1 = new PickList(u"DBComboBoxEh1"_s, u"Выберите населенный пункт из списка"_s, Panel1);
    Edit1 = searchField(u"Edit1"_s, u"Введите Ф.И.О. абонента (поиск по Ф.И.О.)"_s, Panel1);
    Edit2 = phoneField(u"Edit2"_s, u"Введите телефон (поиск по телефону)"_s, Panel1);
    Label1 = fieldLabel(u"Label1"_s, u"Населенный пункт:"_s, Panel1, DBComboBoxEh1);
    Label2 = fieldLabel(u"Label2"_s, u"Ф.И.О.:"_s, Panel1, Edit1);
    Label3 = fieldLabel(u"Label3"_s, u"Телефон:"_s, Panel1, Edit2);
    mxFlatSpeedButton1 = searchButton(u"mxFlatSpeedButton1"_s, Panel1);
    mxFlatSpeedButton2 = clearButton(u"mxFlatSpeedButton2"_s, Panel1);

    Panel2 = bevelPanel(u"Panel2"_s, this);
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s, Panel2);
    DBGridEh1->setFooterVisible(true);
    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, Panel2);
    mxFlatSpeedButton4 = closeButton(u"mxFlatSpeedButton4"_s, this);

    wireSearch();
    layOutCriteria();
    layOutResults();

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 8, 8);
    window->addWidget(Panel1);
    window->addWidget(Panel2, 1);
    window->addLayout(closeRow(mxFlatSpeedButton4));

    chainTabOrder({DBComboBoxEh1, Edit1, Edit2, mxFlatSpeedButton1, mxFlatSpeedButton2, DBGridEh1, mxFlatSpeedButton4});
}

void TRaionForm::wireSearch()
{
    m_search = new SearchPanel(this, {DBComboBoxEh1, Edit1, Edit2});
    Query1 = m_search->addSearch(searches::District, u"Query1"_s);
    m_search->setButtons(this, mxFlatSpeedButton1, &TRaionForm::mxFlatSpeedButton1Click, mxFlatSpeedButton2,
                         &TRaionForm::mxFlatSpeedButton2Click);
    m_search->showIn(DBGridEh1, Query1,
                     gridColumns(searches::District, {{u"Tel"},
                                                      {u"Fio", 287, GridColumn::Footer::Text, FoundRecords},
                                                      {u"Ul", 250, GridColumn::Footer::Count},
                                                      {u"Dom", 45},
                                                      {u"Kv", 58}}));
    DBNavigator1->setSource(Query1);
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TRaionForm::mxFlatSpeedButton4Click);
    new PrintCommands(this, {DBGridEh1}, [this, criteria = searchCriteria(m_search)] {
        PrintDocument document;
        document.title = windowTitle();
        document.criteria = criteria();
        if (auto section = printSection(DBGridEh1))
            document.sections.append(*section);
        return document;
    });
}

void TRaionForm::layOutCriteria()
{
    // Criteria: the fields on the left in two rows, the buttons stacked beside
    // them, the rest of the panel empty, in the design's proportions.
    auto *settlementRow = new QHBoxLayout;
    settlementRow->addWidget(Label1);
    settlementRow->addWidget(DBComboBoxEh1, 1);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(Label2);
    // A surname stays readable however the design's proportions share a small window out.
    Edit1->setMinimumWidth(fieldWidthForChars(Edit1, 12));
    nameRow->addWidget(Edit1, NameFieldWidth);
    nameRow->addSpacing(12);
    nameRow->addWidget(Label3);
    nameRow->addWidget(Edit2, PhoneFieldWidth);
    auto *fields = new QVBoxLayout;
    fields->addLayout(settlementRow);
    fields->addLayout(nameRow);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(mxFlatSpeedButton1);
    buttons->addWidget(mxFlatSpeedButton2);
    auto *criteria = new QHBoxLayout(Panel1);
    criteria->setContentsMargins(16, 8, 8, 8);
    criteria->addLayout(fields, FieldsWidth);
    criteria->addSpacing(12);
    criteria->addLayout(buttons);
    criteria->addStretch(SpareWidth);
}

void TRaionForm::layOutResults()
{
    auto *results = new QVBoxLayout(Panel2);
    results->setContentsMargins(8, 8, 8, 8);
    results->addWidget(DBGridEh1, 1);
    results->addWidget(DBNavigator1, 0, Qt::AlignLeft);
}

TRaionForm::~TRaionForm() = default;

void TRaionForm::FormActivate()
{
    fillSettlements();
    m_search->clear();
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

void TRaionForm::mxFlatSpeedButton1Click()
{
    m_search->search();
}

void TRaionForm::mxFlatSpeedButton2Click()
{
    m_search->clear();
}

void TRaionForm::showRow(const RowToShow &row)
{
    showModalThen([this, row] {
        Edit1->setText(row.name);
        Edit2->setText(row.phone);
        mxFlatSpeedButton1Click();
        m_search->whenSearched([this, rowId = row.rowId] {
            if (const int found = Query1->rowOfId(rowId); found >= 0)
                Query1->setCurrentRow(found);
        });
    });
}

void TRaionForm::mxFlatSpeedButton4Click()
{
    close();
}

} // namespace abonentary
