#include "ui/widgets/key_press.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace abonentary {

namespace {

class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject *parent, std::function<bool(QChar)> handler)
        : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        QChar character;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            character = QChar(KeyEnter);
            break;
        case Qt::Key_Escape:
            character = QChar(KeyEscape);
            break;
        default:
            if (key->text().isEmpty())
                return false;
            character = key->text().front();
        }
        return m_handler(character);
    }

private:
    std::function<bool(QChar)> m_handler;
};

} // namespace

void onKeyPress(QWidget *widget, std::function<bool(QChar)> handler)
{
    widget->installEventFilter(new KeyPressFilter(widget, std::move(handler)));
}

} // namespace abonentary
