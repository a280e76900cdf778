#include "ui/main/side_bar.h"

#include "ui/widgets/design_scale.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr int CaptionFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
constexpr int DesignBarWidth = 97;
constexpr int DesignItemSpacing = 7;

// Item text is black on the tool-tip colour, as the bar has always looked; the
// palette's tool-tip pair keeps that readable under a dark desktop theme too.
void paintAsBar(QWidget *widget)
{
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::ToolTipBase);
    widget->setForegroundRole(QPalette::ToolTipText);
}

} // namespace

SideBarItem::SideBarItem(const QString &caption, const QIcon &picture, SideBarCommand command, QWidget *parent)
    : QAbstractButton(parent), m_command(command)
{
    setText(caption);
    setIcon(picture);
    setIconSize(QSize(PictureSize, PictureSize));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setForegroundRole(QPalette::ToolTipText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SideBarItem::setItemWidth(int width)
{
    m_itemWidth = width;
    setFixedSize(sizeHint());
}

int SideBarItem::padding() const
{
    return std::max(3, fontMetrics().height() / 4);
}

QRect SideBarItem::captionRect(int width) const
{
    const int pad = padding();
    const int top = pad + PictureSize + pad / 2;
    const QRect bounds = fontMetrics().boundingRect(QRect(pad, top, width - 2 * pad, 10000), CaptionFlags, text());
    return QRect(pad, top, width - 2 * pad, bounds.height());
}

QSize SideBarItem::sizeHint() const
{
    const int width = m_itemWidth > 0 ? m_itemWidth : 100;
    return QSize(width, captionRect(width).bottom() + 1 + padding());
}

QSize SideBarItem::minimumSizeHint() const
{
    return sizeHint();
}

void SideBarItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect frame = rect().adjusted(1, 1, -1, -1);
    // The flat look of the bar: a frame around the item under the mouse, filled while pressed.
    if (isDown() || m_hovered) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(isDown() ? 90 : 35);
        painter.setPen(palette().color(QPalette::Highlight));
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 3, 3);
    }
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 2, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 3, 3);
    }
    const int pad = padding();
    const QRect pictureRect((width() - PictureSize) / 2, pad, PictureSize, PictureSize);
    // Drawn from the SVG at the screen's scale, so the picture stays sharp at 2x.
    icon().paint(&painter, pictureRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(captionRect(width()), CaptionFlags, text());
}

void SideBarItem::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        animateClick();
        return;
    case Qt::Key_Up:
        focusPreviousChild();
        return;
    case Qt::Key_Down:
        focusNextChild();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void SideBarItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SideBarItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

SideBarWidget::SideBarWidget(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    paintAsBar(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    addCaption(layout);
    addItemsArea(layout);
    addScrollArrows(layout);

    updateWidths();
}

void SideBarWidget::addCaption(QVBoxLayout *layout)
{
    m_caption = new QLabel(this);
    m_caption->setObjectName(u"SideBarGroup"_s);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_caption->setAutoFillBackground(true);
    m_caption->setBackgroundRole(QPalette::Button);
    m_caption->setForegroundRole(QPalette::ButtonText);
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_caption->setMargin(3);
    layout->addWidget(m_caption);
}

void SideBarWidget::addItemsArea(QVBoxLayout *layout)
{
    // No scroll bar beside the items: the bar keeps its width, and the arrows
    // below scroll it when the window is too low, as the side bar always did.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"SideBarItems"_s);
    // The items take the focus; the area that scrolls them is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    paintAsBar(m_scroll->viewport());
    layout->addWidget(m_scroll, 1);

    m_itemsPanel = new QWidget;
    paintAsBar(m_itemsPanel);
    m_itemsLayout = new QVBoxLayout(m_itemsPanel);
    m_itemsLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(m_itemsPanel);
}

QToolButton *SideBarWidget::scrollArrow(const QString &name, Qt::ArrowType arrow, const QString &accessibleName,
                                        int direction)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAccessibleName(accessibleName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(300);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [this, direction] {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setValue(bar->value() + direction * std::max(1, bar->pageStep() / 4));
    });
    return button;
}

void SideBarWidget::addScrollArrows(QVBoxLayout *layout)
{
    auto *up = scrollArrow(u"SideBarScrollUp"_s, Qt::UpArrow, u"Прокрутить вверх"_s, -1);
    auto *down = scrollArrow(u"SideBarScrollDown"_s, Qt::DownArrow, u"Прокрутить вниз"_s, 1);
    auto *arrows = new QHBoxLayout;
    arrows->setContentsMargins(2, 2, 2, 2);
    arrows->addWidget(up);
    arrows->addWidget(down);
    layout->addLayout(arrows);
    showArrowsWhileScrolling(up, down);
}

void SideBarWidget::showArrowsWhileScrolling(QToolButton *up, QToolButton *down)
{
    auto updateArrows = [this, up, down] {
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        const bool scrolls = bar->maximum() > bar->minimum();
        up->setVisible(scrolls);
        down->setVisible(scrolls);
        up->setEnabled(bar->value() > bar->minimum());
        down->setEnabled(bar->value() < bar->maximum());
    };
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, updateArrows);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, updateArrows);
    updateArrows();
}

void SideBarWidget::setGroupCaption(const QString &caption)
{
    m_caption->setText(caption);
    m_caption->setAccessibleName(caption);
}

QString SideBarWidget::groupCaption() const
{
    return m_caption->text();
}

SideBarItem *SideBarWidget::addItem(const QString &caption, const QIcon &picture, SideBarCommand command)
{
    auto *item = new SideBarItem(caption, picture, command, m_itemsPanel);
    item->setObjectName(u"SideBarItem%1"_s.arg(m_items.size() + 1));
    m_itemsLayout->addWidget(item);
    m_items.append(item);
    connect(item, &SideBarItem::clicked, this, [this, item] { emit itemClicked(item->command()); });
    updateWidths();
    return item;
}

void SideBarWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateWidths();
}

void SideBarWidget::updateWidths()
{
    // The design width at this font, widened where a caption holds a longer word.
    int itemWidth = designPixels(this, DesignBarWidth) - 2 * designPixels(this, 3);
    static const QRegularExpression blanks(u"\\s+"_s);
    for (const SideBarItem *item : std::as_const(m_items)) {
        const int pad = std::max(3, item->fontMetrics().height() / 4);
        for (const QString &word : item->text().split(blanks, Qt::SkipEmptyParts))
            itemWidth = std::max(itemWidth, item->fontMetrics().horizontalAdvance(word) + 2 * pad + 2);
    }
    const int margin = designPixels(this, 3);
    m_itemsLayout->setContentsMargins(margin, margin, margin, margin);
    m_itemsLayout->setSpacing(designPixels(this, DesignItemSpacing));
    for (SideBarItem *item : std::as_const(m_items))
        item->setItemWidth(itemWidth);
    const int barWidth = itemWidth + 2 * margin;
    m_itemsPanel->setFixedWidth(barWidth);
    setFixedWidth(barWidth);
}

} // namespace abonentary
