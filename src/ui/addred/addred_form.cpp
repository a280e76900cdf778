#include "ui/addred/addred_form.h"

#include "core/phone_book_store.h"
#include "ui/shell/error_boundary.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/key_press.h"
#include "ui/widgets/screen_fit.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const char *const ModeProperty = "Tag";

} // namespace

TAddRedForm::TAddRedForm(PhoneBookStore *book, QWidget *parent)
    : SecondaryForm(u"AddRedForm"_s, QString(), parent), m_book(book)
{
    Panel1 = bevelPanel(u"Panel1"_s, this);
    setMode(Mode::Add);

    const QString labels[] = {u"Ф.И.О.:"_s, u"Адрес:"_s, u"Телефон:"_s, u"e-mail:"_s};
    const QString hints[] = {u"Поле для ввода Ф.И.О. абонента"_s, u"Поле для ввода адреса абонента"_s,
                             u"Поле для ввода телефона абонента"_s,
                             u"Поле для ввода адреса электронной почты абонента"_s};
    QLabel **labelMembers[] = {&Label1, &Label2, &Label3, &Label4};
    QLineEdit **editMembers[] = {&Edit1, &Edit2, &Edit3, &Edit4};
    auto *fields = new QGridLayout(Panel1);
    fields->setContentsMargins(16, 16, 24, 16);
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(11);
    for (int i = 0; i < 4; ++i) {
        QLabel *label = boldLabel(u"Label%1"_s.arg(i + 1), labels[i], Panel1);
        auto *edit = new QLineEdit(Panel1);
        edit->setObjectName(u"Edit%1"_s.arg(i + 1));
        edit->setToolTip(hints[i]);
        edit->setAccessibleDescription(hints[i]);
        // The field takes no more than the table stores, so what the user sees is what is kept.
        edit->setMaxLength(PhoneBookStore::fieldSize(i));
        label->setBuddy(edit);
        fields->addWidget(label, i, 0);
        fields->addWidget(edit, i, 1);
        *labelMembers[i] = label;
        *editMembers[i] = edit;
        m_edits[std::size_t(i)] = edit;
    }
    fields->setColumnStretch(1, 1);

    mxFlatSpeedButton2 = new FlatButton(u"mxFlatSpeedButton2"_s, u"ОК"_s, QString(), this);
    mxFlatSpeedButton1 = new FlatButton(u"mxFlatSpeedButton1"_s, u"Закрыть"_s, QString(), this);
    // The focus always stays in one of the four fields.
    for (FlatButton *button : {mxFlatSpeedButton2, mxFlatSpeedButton1}) {
        button->setFocusable(false);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mxFlatSpeedButton2);
    buttons->addSpacing(15);
    buttons->addWidget(mxFlatSpeedButton1);
    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(8, 8, 4, 6);
    window->addWidget(Panel1, 1);
    window->addSpacing(7);
    window->addLayout(buttons);
    applyDesignSizes();

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);

    connect(mxFlatSpeedButton2, &QToolButton::clicked, this, &TAddRedForm::mxFlatSpeedButton2Click);
    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, &TAddRedForm::mxFlatSpeedButton1Click);
    for (QLineEdit *edit : m_edits) {
        onKeyPress(edit, searchFieldKeys(this, [this] { mxFlatSpeedButton2Click(); }));
    }
}

TAddRedForm::~TAddRedForm() = default;

void TAddRedForm::applyDesignSizes()
{
    // The design's sizes, grown with the font; the dialog's layout follows them.
    if (!mxFlatSpeedButton1)
        return;
    const double scale = designScale(this);
    for (QLineEdit *edit : m_edits)
        edit->setMinimumWidth(int(289 * scale));
    for (FlatButton *button : {mxFlatSpeedButton2, mxFlatSpeedButton1})
        button->setMinimumWidth(int(97 * scale));
}

void TAddRedForm::changeEvent(QEvent *event)
{
    SecondaryForm::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyDesignSizes();
}

void TAddRedForm::setMode(Mode mode)
{
    Panel1->setProperty(ModeProperty, int(mode));
}

TAddRedForm::Mode TAddRedForm::mode() const
{
    return Panel1->property(ModeProperty).toInt() == int(Mode::Edit) ? Mode::Edit : Mode::Add;
}

void TAddRedForm::centerOnDesktop()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    fitAndCentre(this, screen ? screen->availableVirtualGeometry() : QRect());
}

void TAddRedForm::FormActivate()
{
    for (int i = 0; i < PhoneBookStore::FieldCount; ++i) {
        // A null field, a closed or empty table: the field shows empty.
        QString text;
        if (mode() == Mode::Edit && m_book)
            text = m_book->value(PhoneBookStore::fieldName(i)).value_or(QString());
        m_edits[std::size_t(i)]->setText(text);
    }
    Edit1->setFocus();
}

PhoneBookFields TAddRedForm::typedFields() const
{
    return {Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text()};
}

void TAddRedForm::mxFlatSpeedButton2Click()
{
    if (!m_book)
        return;
    // A failure leaves the dialog open with the typed texts, and the phone book window's buttons as they were.
    guarded(this, [this] {
        if (mode() == Mode::Edit) {
            m_book->updateCurrent(typedFields());
        } else {
            m_book->append(typedFields());
            emit recordAdded();
        }
        close();
    });
}

void TAddRedForm::mxFlatSpeedButton1Click()
{
    close();
}

} // namespace abonentary
