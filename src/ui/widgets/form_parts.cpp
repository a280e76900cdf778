#include "ui/widgets/form_parts.h"

#include "core/search_definitions.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/key_press.h"

#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QLabel>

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

GridColumn definitionColumn(const SearchDefinition &definition, QStringView name, int width, GridColumn::Footer footer,
                            const QString &footerText)
{
    for (const ResultColumn &result : definition.resultColumns) {
        if (result.name == name)
            return {result.name.toString(), result.label.toString(), width, result.width, footer, footerText};
    }
    Q_UNREACHABLE();
}

} // namespace abonentary
