/*
 * Runs one name and one phone through two searches and shows each answer in a grid of its own. The
 * constructor makes the widgets first, then wireSearch() ties fields, queries, grids and buttons
 * together in a SearchPanel, and the two layout methods place everything. From then on the search
 * and clear slots only pass the click to that panel. Printing starts from the same panel's
 * criteria and the same two grids, so paper and window share one source.
 */
#include "ui/global/global_form.h"

#include "core/engine_adapter.h"
#include "core/query.h"
#include "ui/print/print_commands.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/search_panel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// A grid that names itself after the label over it: two grids share one hint.
void nameAfterLabel(ResultGrid *grid, QLabel *label)
{
    label->setBuddy(grid);
    // The text is copied once, so a label whose text changes later needs this call again.
    grid->setAccessibleName(label->text());
}

// Design widths and heights the window shares out in proportion.
constexpr int NameFieldWidth = 329;
constexpr int PhoneFieldWidth = 73;
constexpr int SpareWidth = 104;
constexpr int TownGridHeight = 177;
constexpr int DistrictGridHeight = 161;

} // namespace

TGlobalForm::TGlobalForm(QWidget *parent) : SecondaryForm(u"GlobalForm"_s, u"Глобальный поиск"_s, parent)
{
    setDesignSize({757, 508});

    Panel1 = bevelPanel(u"Panel1"_s, this);
    // The fields are made before their labels because fieldLabel() takes the field as an argument.
    Edit1 = searchField(u"Edit1"_s, u"Поле для поиска по Ф.И.О."_s, Panel1);
    Edit2 = phoneField(u"Edit2"_s, u"Поле для поиска по телефону"_s, Panel1);
    Label1 = fieldLabel(u"Label1"_s, u"Введите Ф.И.О. для поиска (частично или полностью):"_s, Panel1, Edit1);
    Label2 = fieldLabel(u"Label2"_s, u"Телефон:"_s, Panel1, Edit2);
    mxFlatSpeedButton1 = searchButton(u"mxFlatSpeedButton1"_s, Panel1);
    mxFlatSpeedButton2 = clearButton(u"mxFlatSpeedButton2"_s, Panel1);

    Panel2 = bevelPanel(u"Panel2"_s, this);
    Label3 = boldLabel(u"Label3"_s, u"Результат поиска (город)"_s, Panel2, Qt::red);
    DBGridEh2 = new ResultGrid(u"DBGridEh2"_s, u"Результаты поиска"_s, Panel2);
    DBGridEh2->setFooterVisible(true);
    nameAfterLabel(DBGridEh2, Label3);
    Label4 = boldLabel(u"Label4"_s, u"Результат поиска (район)"_s, Panel2, Qt::red);
    DBGridEh1 = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s, Panel2);
    DBGridEh1->setFooterVisible(true);
    nameAfterLabel(DBGridEh1, Label4);
    mxFlatSpeedButton4 = closeButton(u"mxFlatSpeedButton4"_s, this);

    // wireSearch() passes on the fields, buttons, grids and labels by pointer, so all of them must
    // exist by now; called earlier, it would hand over null pointers.
    wireSearch();
    layOutCriteria();
    layOutResults();

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 4, 7);
    window->addWidget(Panel1);
    // Only this panel has a stretch factor, so extra window height goes to the grids and not to
    // the criteria.
    window->addWidget(Panel2, 1);
    window->addLayout(closeRow(mxFlatSpeedButton4));

    // Name, phone, district grid, town grid; each button follows what it serves.
    chainTabOrder({Edit1, Edit2, mxFlatSpeedButton1, mxFlatSpeedButton2, DBGridEh1, DBGridEh2, mxFlatSpeedButton4});
}

void TGlobalForm::wireSearch()
{
    using enum GridColumn::Footer;
    // District first, then town: a failing district search leaves the town result.
    m_search = new SearchPanel(this, {Edit1, Edit2});
    Query1 = m_search->addSearch(searches::GlobalDistrict, u"Query1"_s);
    Query2 = m_search->addSearch(searches::GlobalTown, u"Query2"_s);
    m_search->setButtons(this, mxFlatSpeedButton1, &TGlobalForm::mxFlatSpeedButton1Click, mxFlatSpeedButton2,
                         &TGlobalForm::mxFlatSpeedButton2Click);
    // Grid and query numbers go together: 2 is the town, 1 the district. The footer has the
    // FoundRecords text under Fio and the count under Ul; in the district grid Np stands between
    // the two.
    m_search->showIn(
        DBGridEh2, Query2,
        gridColumns(searches::GlobalTown,
                    {{u"Tel"}, {u"Fio", 275, Text, FoundRecords}, {u"Ul", 249, Count}, {u"Dom", 62}, {u"Kv", 58}}));
    // The settlement's display width is narrower than its size.
    m_search->showIn(DBGridEh1, Query1,
                     gridColumns(searches::GlobalDistrict, {{u"Tel", 0, None, {}, u"Тел."},
                                                            {u"Fio", 287, Text, FoundRecords},
                                                            {u"Np", 0, None, {}, u"Адрес:|Населенный пункт", 30},
                                                            {u"Ul", 250, Count},
                                                            {u"Dom", 45},
                                                            {u"Kv", 58, None, {}, u"Адрес:|Кв."}}));
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TGlobalForm::mxFlatSpeedButton4Click);
    // Both results, town first as the window shows them, under the labels over their grids.
    new PrintCommands(this, {DBGridEh2, DBGridEh1}, [this, criteria = searchCriteria(m_search)] {
        // The title, the criteria and the grids are read each time this callback runs, not when
        // the form is built. Only the criteria callable is made at once, which is why m_search
        // must be set up before it.
        PrintDocument document;
        document.title = windowTitle();
        document.criteria = criteria();
        // A grid for which printSection() returns nothing is left out, so the document can hold
        // two sections, one or none.
        for (const auto &[grid, label] : {std::pair{DBGridEh2, Label3}, std::pair{DBGridEh1, Label4}}) {
            if (auto section = printSection(grid, label->text()))
                document.sections.append(*section);
        }
        return document;
    });
}

void TGlobalForm::layOutCriteria()
{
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
    // Column 1 holds no widget; its minimum width keeps the phone away from the name.
    criteria->setColumnMinimumWidth(1, 7);
    // The design widths serve as stretch factors, not pixels. Of the width left to these three
    // columns, the name gets 329 of 506 parts, about 65%, the phone 73 and the empty column 5 the
    // other 104. Without column 5 the two fields would take that share too.
    criteria->setColumnStretch(0, NameFieldWidth);
    criteria->setColumnStretch(2, PhoneFieldWidth);
    criteria->setColumnStretch(5, SpareWidth);
}

void TGlobalForm::layOutResults()
{
    // Results: town above district, the grids in the design's heights.
    auto *results = new QVBoxLayout(Panel2);
    results->setContentsMargins(8, 8, 8, 8);
    results->setSpacing(3);
    results->addWidget(Label3);
    // The heights are stretch factors as well: 177 to 161 gives the town grid about 52% of the
    // height the grids share.
    results->addWidget(DBGridEh2, TownGridHeight);
    results->addSpacing(4);
    results->addWidget(Label4);
    results->addWidget(DBGridEh1, DistrictGridHeight);
}

TGlobalForm::~TGlobalForm() = default;

// Goes through the Clear button's slot, so activation and the button cannot drift apart.
void TGlobalForm::FormActivate()
{
    mxFlatSpeedButton2Click();
}

void TGlobalForm::mxFlatSpeedButton1Click()
{
    m_search->search();
}

void TGlobalForm::mxFlatSpeedButton2Click()
{
    m_search->clear();
}

void TGlobalForm::mxFlatSpeedButton4Click()
{
    close();
}

} // namespace abonentary
