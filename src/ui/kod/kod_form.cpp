#include "ui/kod/kod_form.h"

#include "core/engine_adapter.h"
#include "core/query.h"
#include "ui/print/print_commands.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/search_panel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

QLabel *plainLabel(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

QGroupBox *groupBox(const QString &objectName, const QString &caption, QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(objectName);
    return box;
}

// Both grids keep the common hint, but a screen reader must tell them apart:
// each is announced by what it lists.
ResultGrid *codesGrid(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *grid = new ResultGrid(objectName, u"Результаты поиска"_s, parent);
    grid->setAccessibleName(accessibleName);
    grid->setTitleStyle(true, false);
    return grid;
}

// Design widths the window shares out in proportion.
constexpr int RegionListWidth = 169;
constexpr int SettlementFieldWidth = 161;
constexpr int ButtonGapWidth = 8;
constexpr int RegionHalfWidth = 305;
constexpr int SettlementHalfWidth = 401;

} // namespace

const QStringList &TKodForm::regions()
{
    static const QStringList list{u"БРЕСТСКАЯ"_s,   u"ВИТЕБСКАЯ"_s, u"ГОМЕЛЬСКАЯ"_s,
                                  u"ГРОДНЕНСКАЯ"_s, u"МИНСКАЯ"_s,   u"МОГИЛЕВСКАЯ"_s};
    return list;
}

TKodForm::TKodForm(QWidget *parent) : SecondaryForm(u"KodForm"_s, u"Коды городов Беларуси"_s, parent)
{
    setDesignSize({726, 505});

    GroupBox1 = groupBox(u"GroupBox1"_s, u" Поиск по области "_s, this);
    DBComboBoxEh1 = new PickList(u"DBComboBoxEh1"_s, u"Выберите область из раскрывающегося списка"_s, GroupBox1);
    DBComboBoxEh1->setEntries(regions());
    Label1 = fieldLabel(u"Label1"_s, u"Выберите область:"_s, GroupBox1, DBComboBoxEh1);
    mxFlatSpeedButton1 = new FlatButton(u"mxFlatSpeedButton1"_s, u"Показать"_s, {}, GroupBox1);
    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, GroupBox1);
    DBGridEh1 = codesGrid(u"DBGridEh1"_s, u"Коды по области"_s, GroupBox1);

    GroupBox2 = groupBox(u"GroupBox2"_s, u" Поиск по населенному пункту "_s, this);
    Edit1 = searchField(u"Edit1"_s, u"Введите название населенного пункта"_s, GroupBox2);
    Label2 = fieldLabel(u"Label2"_s, u"Введите название населенного пункта"_s, GroupBox2, Edit1);
    Label3 = plainLabel(u"Label3"_s, u"(полностью или несколько первых букв)"_s, GroupBox2);
    mxFlatSpeedButton2 = new FlatButton(u"mxFlatSpeedButton2"_s, u"Искать"_s, {}, GroupBox2);
    DBGridEh2 = codesGrid(u"DBGridEh2"_s, u"Коды по населенному пункту"_s, GroupBox2);
    mxFlatSpeedButton3 = clearButton(u"mxFlatSpeedButton3"_s, GroupBox2);
    DBNavigator2 = new RecordNavigator(u"DBNavigator2"_s, GroupBox2);

    GroupBox3 = groupBox(u"GroupBox3"_s, u" Внимание! "_s, this);
    Label4 = plainLabel(u"Label4"_s,
                        u"При выходе к абонентам Республики Беларусь из других государств цифра \"0\" перед кодом "
                        u"города не набирается!"_s,
                        GroupBox3);
    QPalette red = Label4->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label4->setPalette(red);
    Label5 = boldLabel(u"Label5"_s, u"Порядок набора города Минска из Беларуси: 8 - 017 xxxxxxx "_s, GroupBox3);
    Label6 =
        boldLabel(u"Label6"_s, u"Порядок набора города Минска из других государств: +375 17 xxxxxxx "_s, GroupBox3);
    mxFlatSpeedButton4 = closeButton(u"mxFlatSpeedButton4"_s, this);

    wireSearches();
    layOutRegionHalf();
    layOutSettlementHalf();
    layOutAdvice();

    auto *halves = new QHBoxLayout;
    halves->addWidget(GroupBox1, RegionHalfWidth);
    halves->addWidget(GroupBox2, SettlementHalfWidth);

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 5, 8);
    window->addLayout(halves, 1);
    window->addWidget(GroupBox3);
    window->addLayout(closeRow(mxFlatSpeedButton4));

    // Region half first (pick list, navigator, grid), then the settlement half
    // (field, grid, navigator); each button follows the field it serves.
    chainTabOrder(QList<QWidget *>{DBComboBoxEh1, mxFlatSpeedButton1} + DBNavigator1->buttons() +
                  QList<QWidget *>{DBGridEh1, Edit1, mxFlatSpeedButton2, mxFlatSpeedButton3, DBGridEh2} +
                  DBNavigator2->buttons() + QList<QWidget *>{mxFlatSpeedButton4});
}

void TKodForm::wireSearches()
{
    // Two searches of their own: Enter in the pick list starts nothing.
    m_regionSearch = new SearchPanel(this, {DBComboBoxEh1});
    m_regionSearch->setEnterSearches(false);
    Query1 = m_regionSearch->addSearch(searches::CodesByRegion, u"Query1"_s);
    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, &TKodForm::mxFlatSpeedButton1Click);
    m_regionSearch->setHandlers([this] { mxFlatSpeedButton1Click(); }, [] {});
    m_regionSearch->showIn(DBGridEh1, Query1, gridColumns(searches::CodesByRegion));
    DBNavigator1->setSource(Query1);
    m_settlementSearch = new SearchPanel(this, {Edit1});
    Query2 = m_settlementSearch->addSearch(searches::CodesBySettlement, u"Query2"_s);
    m_settlementSearch->setButtons(this, mxFlatSpeedButton2, &TKodForm::mxFlatSpeedButton2Click, mxFlatSpeedButton3,
                                   &TKodForm::mxFlatSpeedButton3Click);
    m_settlementSearch->showIn(DBGridEh2, Query2, gridColumns(searches::CodesBySettlement));
    DBNavigator2->setSource(Query2);
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TKodForm::mxFlatSpeedButton4Click);
    // Each half that has a result, under its group's caption with its own criteria.
    new PrintCommands(
        this, {DBGridEh1, DBGridEh2},
        [this, regionCriteria = searchCriteria(m_regionSearch),
         settlementCriteria = searchCriteria(m_settlementSearch)] {
            PrintDocument document;
            document.title = windowTitle();
            const struct {
                ResultGrid *grid;
                QGroupBox *group;
                QStringList criteria;
            } halves[] = {{DBGridEh1, GroupBox1, regionCriteria()}, {DBGridEh2, GroupBox2, settlementCriteria()}};
            for (const auto &half : halves) {
                if (auto section = printSection(half.grid, half.group->title().trimmed())) {
                    section->criteria = half.criteria;
                    document.sections.append(*section);
                }
            }
            return document;
        });
}

void TKodForm::layOutRegionHalf()
{
    // Region half: the pick list and its button over the grid and its navigator.
    auto *regionRow = new QHBoxLayout;
    regionRow->addWidget(DBComboBoxEh1, RegionListWidth);
    regionRow->addSpacing(7);
    regionRow->addWidget(mxFlatSpeedButton1);
    regionRow->addStretch(ButtonGapWidth);
    auto *regionHalf = new QVBoxLayout(GroupBox1);
    regionHalf->setContentsMargins(8, 8, 8, 7);
    regionHalf->addWidget(Label1);
    regionHalf->addLayout(regionRow);
    regionHalf->addSpacing(6);
    regionHalf->addWidget(DBGridEh1, 1);
    regionHalf->addWidget(DBNavigator1, 0, Qt::AlignLeft);
}

void TKodForm::layOutSettlementHalf()
{
    // Settlement half: two lines of instruction, the field and its buttons, the grid.
    auto *settlementRow = new QHBoxLayout;
    settlementRow->addWidget(Edit1, SettlementFieldWidth);
    settlementRow->addWidget(mxFlatSpeedButton2);
    settlementRow->addWidget(mxFlatSpeedButton3);
    settlementRow->addStretch(ButtonGapWidth);
    auto *settlementHalf = new QVBoxLayout(GroupBox2);
    settlementHalf->setContentsMargins(8, 8, 8, 7);
    settlementHalf->addWidget(Label2);
    settlementHalf->addWidget(Label3);
    settlementHalf->addSpacing(6);
    settlementHalf->addLayout(settlementRow);
    settlementHalf->addSpacing(6);
    settlementHalf->addWidget(DBGridEh2, 1);
    settlementHalf->addWidget(DBNavigator2, 0, Qt::AlignLeft);
}

void TKodForm::layOutAdvice()
{
    auto *advice = new QVBoxLayout(GroupBox3);
    advice->setContentsMargins(16, 4, 8, 8);
    advice->setSpacing(2);
    advice->addWidget(Label4);
    advice->addWidget(Label5);
    advice->addWidget(Label6);
}

TKodForm::~TKodForm() = default;

void TKodForm::FormActivate()
{
    m_settlementSearch->clear();
    m_regionSearch->clear();
}

void TKodForm::mxFlatSpeedButton1Click()
{
    m_regionSearch->search();
}

void TKodForm::mxFlatSpeedButton2Click()
{
    m_settlementSearch->search();
}

void TKodForm::mxFlatSpeedButton3Click()
{
    m_settlementSearch->clear();
}

void TKodForm::mxFlatSpeedButton4Click()
{
    close();
}

} // namespace abonentary
