#include "ui/widgets/form_parts.h"

#include "core/engine_adapter.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/key_press.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace abonentary {

QLabel *boldLabel(const QString &objectName, const QString &text, QWidget *parent, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

QLabel *fieldLabel(const QString &objectName, const QString &text, QWidget *parent, QWidget *buddy)
{
    QLabel *label = boldLabel(objectName, text, parent);
    label->setBuddy(buddy);
    // The label names the pick list's edit too, which screen readers meet on its own.
    if (auto *pickList = qobject_cast<QComboBox *>(buddy); pickList && pickList->lineEdit())
        pickList->lineEdit()->setAccessibleName(label->text());
    return label;
}

QFrame *bevelPanel(const QString &objectName, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    return frame;
}

FlatButton *closeButton(const QString &objectName, QWidget *parent)
{
    auto *button = new FlatButton(objectName, u"Закрыть"_s, u"Закрыть окно"_s, parent);
    if (const QString picture = u":/icons/close.svg"_s; QFile::exists(picture))
        button->setPicture(QIcon(picture), QSize(19, 19));
    return button;
}

FlatButton *searchButton(const QString &objectName, QWidget *parent)
{
    return new FlatButton(objectName, u"Поиск"_s, u"Начать поиск"_s, parent);
}

FlatButton *clearButton(const QString &objectName, QWidget *parent)
{
    return new FlatButton(objectName, u"Очистить"_s, u"Очистить поля поиска"_s, parent);
}

QHBoxLayout *closeRow(QWidget *button)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

void chainTabOrder(const QList<QWidget *> &widgets)
{
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

std::function<bool(QChar)> searchFieldKeys(QWidget *window, std::function<void()> search)
{
    return [window, search = std::move(search)](QChar key) {
        if (key == QChar(KeyEnter)) {
            search();
            return true;
        }
        if (key == QChar(KeyEscape)) {
            window->close();
            return true;
        }
        return false;
    };
}

void closeOnEscape(QWidget *widget, QWidget *window)
{
    onKeyPress(widget, [window](QChar key) {
        if (key != QChar(KeyEscape))
            return false;
        window->close();
        return true;
    });
}

QLineEdit *searchField(const QString &objectName, const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setToolTip(hint);
    field->setAccessibleDescription(hint);
    return field;
}

QLineEdit *phoneField(const QString &objectName, const QString &hint, QWidget *parent)
{
    QLineEdit *field = searchField(objectName, hint, parent);
    // The text margins and frame of a line edit take about 12 pixels.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(u"0-00-00"_s) + 12);
    return field;
}

QList<GridColumn> gridColumns(const SearchDefinition &definition, std::initializer_list<ColumnLook> columns)
{
    QList<GridColumn> list;
    if (columns.size() == 0) {
        for (const ResultColumn &result : definition.resultColumns)
            list.append({QStringView(result.name).toString(),
                         QStringView(result.label).toString(),
                         0,
                         result.width,
                         GridColumn::Footer::None,
                         {}});
        return list;
    }
    for (const ColumnLook &look : columns) {
        const auto result =
            std::ranges::find(definition.resultColumns,
                              std::u16string_view(look.name.utf16(), size_t(look.name.size())), &ResultColumn::name);
        Q_ASSERT(result != definition.resultColumns.end());
        if (result == definition.resultColumns.end())
            continue;
        list.append({QStringView(result->name).toString(),
                     (look.title.isEmpty() ? QStringView(result->label) : look.title).toString(), look.width,
                     look.chars > 0 ? look.chars : result->width, look.footer, look.footerText.toString()});
    }
    return list;
}

} // namespace abonentary
