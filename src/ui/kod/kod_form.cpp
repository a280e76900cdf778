#include "ui/kod/kod_form.h"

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

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// The window's design size; fonts larger than the design's make it grow.
constexpr QSize DesignSize{726, 505};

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

// The code table's columns as every window shows them.
QList<GridColumn> columns(const SearchDefinition &definition)
{
    QList<GridColumn> list;
    for (const ResultColumn &result : definition.resultColumns)
        list.append({result.name.toString(), result.label.toString(), 0, result.width, GridColumn::Footer::None, {}});
    return list;
}

ResultGrid *grid(const QString &objectName, Query *query, const SearchDefinition &definition, QWidget *parent)
{
    auto *grid = new ResultGrid(objectName, u"Результаты поиска"_s, parent);
    grid->setSource(query, columns(definition));
    grid->setTitleStyle(true, false);
    return grid;
}

} // namespace

const QStringList &TKodForm::regions()
{
    static const QStringList list{u"БРЕСТСКАЯ"_s,   u"ВИТЕБСКАЯ"_s, u"ГОМЕЛЬСКАЯ"_s,
                                  u"ГРОДНЕНСКАЯ"_s, u"МИНСКАЯ"_s,   u"МОГИЛЕВСКАЯ"_s};
    return list;
}

TKodForm::TKodForm(QWidget *parent) : SecondaryForm(u"KodForm"_s, u"Коды городов Беларуси"_s, parent)
{
    Query1 = new Query(templates::CodesByRegion, this);
    Query1->setObjectName(u"Query1"_s);
    Query2 = new Query(templates::CodesBySettlement, this);
    Query2->setObjectName(u"Query2"_s);

    GroupBox1 = groupBox(u"GroupBox1"_s, u" Поиск по области "_s, this);
    DBComboBoxEh1 = new PickList(u"DBComboBoxEh1"_s, u"Выберите область из раскрывающегося списка"_s, GroupBox1);
    DBComboBoxEh1->setEntries(regions());
    Label1 = boldLabel(u"Label1"_s, u"Выберите область:"_s, GroupBox1);
    Label1->setBuddy(DBComboBoxEh1);
    mxFlatSpeedButton1 = new FlatButton(u"mxFlatSpeedButton1"_s, u"Показать"_s, {}, GroupBox1);
    DBNavigator1 = new RecordNavigator(u"DBNavigator1"_s, GroupBox1);
    DBNavigator1->setSource(Query1);
    DBGridEh1 = grid(u"DBGridEh1"_s, Query1, searches::CodesByRegion, GroupBox1);

    GroupBox2 = groupBox(u"GroupBox2"_s, u" Поиск по населенному пункту "_s, this);
    Edit1 = new QLineEdit(GroupBox2);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setToolTip(u"Введите название населенного пункта"_s);
    Edit1->setAccessibleDescription(Edit1->toolTip());
    makeUpperCase(Edit1);
    Label2 = boldLabel(u"Label2"_s, u"Введите название населенного пункта"_s, GroupBox2);
    Label2->setBuddy(Edit1);
    Label3 = plainLabel(u"Label3"_s, u"(полностью или несколько первых букв)"_s, GroupBox2);
    mxFlatSpeedButton2 = new FlatButton(u"mxFlatSpeedButton2"_s, u"Искать"_s, {}, GroupBox2);
    DBGridEh2 = grid(u"DBGridEh2"_s, Query2, searches::CodesBySettlement, GroupBox2);
    mxFlatSpeedButton3 = new FlatButton(u"mxFlatSpeedButton3"_s, u"Очистить"_s, u"Очистить поля поиска"_s, GroupBox2);
    DBNavigator2 = new RecordNavigator(u"DBNavigator2"_s, GroupBox2);
    DBNavigator2->setSource(Query2);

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

    // Region half: the pick list and its button over the grid and its navigator.
    auto *regionRow = new QHBoxLayout;
    regionRow->addWidget(DBComboBoxEh1, 169);
    regionRow->addSpacing(7);
    regionRow->addWidget(mxFlatSpeedButton1);
    regionRow->addStretch(8);
    auto *regionHalf = new QVBoxLayout(GroupBox1);
    regionHalf->setContentsMargins(8, 8, 8, 7);
    regionHalf->addWidget(Label1);
    regionHalf->addLayout(regionRow);
    regionHalf->addSpacing(6);
    regionHalf->addWidget(DBGridEh1, 1);
    regionHalf->addWidget(DBNavigator1, 0, Qt::AlignLeft);

    // Settlement half: two lines of instruction, the field and its buttons, the grid.
    auto *settlementRow = new QHBoxLayout;
    settlementRow->addWidget(Edit1, 161);
    settlementRow->addWidget(mxFlatSpeedButton2);
    settlementRow->addWidget(mxFlatSpeedButton3);
    settlementRow->addStretch(8);
    auto *settlementHalf = new QVBoxLayout(GroupBox2);
    settlementHalf->setContentsMargins(8, 8, 8, 7);
    settlementHalf->addWidget(Label2);
    settlementHalf->addWidget(Label3);
    settlementHalf->addSpacing(6);
    settlementHalf->addLayout(settlementRow);
    settlementHalf->addSpacing(6);
    settlementHalf->addWidget(DBGridEh2, 1);
    settlementHalf->addWidget(DBNavigator2, 0, Qt::AlignLeft);

    auto *advice = new QVBoxLayout(GroupBox3);
    advice->setContentsMargins(16, 4, 8, 8);
    advice->setSpacing(2);
    advice->addWidget(Label4);
    advice->addWidget(Label5);
    advice->addWidget(Label6);

    auto *halves = new QHBoxLayout;
    halves->addWidget(GroupBox1, 305);
    halves->addWidget(GroupBox2, 401);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(mxFlatSpeedButton4);

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 5, 8);
    window->addLayout(halves, 1);
    window->addWidget(GroupBox3);
    window->addLayout(bottom);

    // Region half first (pick list, navigator, grid), then the settlement half
    // (field, grid, navigator); each button follows the field it serves.
    QList<QWidget *> chain{DBComboBoxEh1, mxFlatSpeedButton1};
    for (const QString &move : {u"First"_s, u"Prior"_s, u"Next"_s, u"Last"_s})
        chain.append(DBNavigator1->button(move));
    chain += {DBGridEh1, Edit1, mxFlatSpeedButton2, mxFlatSpeedButton3, DBGridEh2};
    for (const QString &move : {u"First"_s, u"Prior"_s, u"Next"_s, u"Last"_s})
        chain.append(DBNavigator2->button(move));
    chain.append(mxFlatSpeedButton4);
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, &TKodForm::mxFlatSpeedButton1Click);
    connect(mxFlatSpeedButton2, &QToolButton::clicked, this, &TKodForm::mxFlatSpeedButton2Click);
    connect(mxFlatSpeedButton3, &QToolButton::clicked, this, &TKodForm::mxFlatSpeedButton3Click);
    connect(mxFlatSpeedButton4, &QToolButton::clicked, this, &TKodForm::mxFlatSpeedButton4Click);

    // Enter in the pick list starts nothing. Its open drop-down takes its own
    // Enter and Esc before they get here.
    closeOnEscape(DBComboBoxEh1, this);
    onKeyPress(Edit1, searchFieldKeys(this, [this] { mxFlatSpeedButton2Click(); }));
    closeOnEscape(DBGridEh1, this);
    closeOnEscape(DBGridEh2, this);
}

TKodForm::~TKodForm() = default;

QSize TKodForm::sizeHint() const
{
    return SecondaryForm::sizeHint().expandedTo(DesignSize * designScale(this));
}

void TKodForm::FormActivate()
{
    Query1->close();
    Query2->close();
    Edit1->clear();
    // Hand-typed text goes too, not only a chosen entry.
    DBComboBoxEh1->reset();
    DBComboBoxEh1->setFocus();
}

void TKodForm::mxFlatSpeedButton1Click()
{
    guarded(this, [this] {
        runSearch(*Query1, searches::CodesByRegion, {{u"DBComboBoxEh1"_s, DBComboBoxEh1->currentText()}});
    });
}

void TKodForm::mxFlatSpeedButton2Click()
{
    guarded(this, [this] {
        if (runSearch(*Query2, searches::CodesBySettlement, {{u"Edit1"_s, Edit1->text()}}) ==
            SearchOutcome::NothingFound) {
            prompts().nothingFound(this);
            mxFlatSpeedButton3Click();
        }
    });
}

void TKodForm::mxFlatSpeedButton3Click()
{
    Query2->close();
    Edit1->clear();
    Edit1->setFocus();
}

void TKodForm::mxFlatSpeedButton4Click()
{
    close();
}

} // namespace abonentary
