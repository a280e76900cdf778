#include "ui/widgets/record_navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

enum class Move { First, Prior, Next, Last };

// A triangle, with a bar at the far end for first and last, as on a tape recorder.
QPixmap arrowPixmap(Move move, int size, qreal ratio, const QColor &colour)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const bool backwards = move == Move::First || move == Move::Prior;
    const bool bar = move == Move::First || move == Move::Last;
    const qreal top = size * 0.2, bottom = size * 0.8, middle = size * 0.5;
    const qreal width = size * 0.38;
    const qreal barWidth = size * 0.12;
    qreal left = (size - width - (bar ? barWidth + size * 0.06 : 0)) / 2;
    if (bar && backwards) {
        painter.drawRect(QRectF(left, top, barWidth, bottom - top));
        left += barWidth + size * 0.06;
    }
    QPainterPath triangle;
    if (backwards) {
        triangle.moveTo(left + width, top);
        triangle.lineTo(left + width, bottom);
        triangle.lineTo(left, middle);
    } else {
        triangle.moveTo(left, top);
        triangle.lineTo(left, bottom);
        triangle.lineTo(left + width, middle);
    }
    triangle.closeSubpath();
    painter.drawPath(triangle);
    if (bar && !backwards)
        painter.drawRect(QRectF(left + width + size * 0.06, top, barWidth, bottom - top));
    return pixmap;
}

QIcon arrowIcon(Move move, const QPalette &palette)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(arrowPixmap(move, 16, ratio, palette.color(QPalette::Active, QPalette::ButtonText)),
                       QIcon::Normal);
        icon.addPixmap(arrowPixmap(move, 16, ratio, palette.color(QPalette::Disabled, QPalette::ButtonText)),
                       QIcon::Disabled);
    }
    return icon;
}

} // namespace

RecordNavigator::RecordNavigator(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const auto makeButton = [this, layout](const QString &name, const QString &hint, Move move) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setAccessibleName(hint);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("move", int(move));
        button->setIconSize(QSize(16, 16));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Four buttons share the design's width of about four text lines each.
        button->setMinimumWidth(fontMetrics().height() * 4);
        button->setFocusPolicy(Qt::TabFocus);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, move] {
            if (!m_source || !m_source->isActive())
                return;
            switch (move) {
            case Move::First:
                m_source->first();
                break;
            case Move::Prior:
                m_source->prior();
                break;
            case Move::Next:
                m_source->next();
                break;
            case Move::Last:
                m_source->last();
                break;
            }
        });
        return button;
    };
    m_first = makeButton(u"First"_s, u"Первая запись"_s, Move::First);
    m_prior = makeButton(u"Prior"_s, u"Предыдущая запись"_s, Move::Prior);
    m_next = makeButton(u"Next"_s, u"Следующая запись"_s, Move::Next);
    m_last = makeButton(u"Last"_s, u"Последняя запись"_s, Move::Last);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    paintIcons();
    updateState();
}

void RecordNavigator::paintIcons()
{
    for (QToolButton *button : {m_first, m_prior, m_next, m_last})
        button->setIcon(arrowIcon(Move(button->property("move").toInt()), palette()));
}

void RecordNavigator::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintIcons();
}

void RecordNavigator::setSource(RowSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &RowSource::resultReset, this, &RecordNavigator::updateState);
        connect(m_source, &QObject::destroyed, this, [this] {
            m_source = nullptr;
            updateState();
        });
    }
    updateState();
}

QToolButton *RecordNavigator::button(const QString &name) const
{
    for (QToolButton *button : {m_first, m_prior, m_next, m_last}) {
        if (button->objectName() == name)
            return button;
    }
    return nullptr;
}

QList<QWidget *> RecordNavigator::buttons() const
{
    return {m_first, m_prior, m_next, m_last};
}

void RecordNavigator::updateState()
{
    // Enabled whenever a result is open, even an empty one: a move then simply stays put.
    const bool open = m_source && m_source->isActive();
    for (QToolButton *button : {m_first, m_prior, m_next, m_last})
        button->setEnabled(open);
}

} // namespace abonentary
