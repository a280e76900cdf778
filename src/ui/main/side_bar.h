#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace abonentary {

// The side bar's commands. Each number is the item's design `Tag`; the numbers
// were given in another order than the items are shown.
enum class SideBarCommand {
    RaionDirectory = 0,
    Organizations = 1,
    PhoneBook = 2,
    DiallingCodes = 3,
    About = 4,
    Help = 5,
    GlobalSearch = 6,
    Exit = 7,
};

// One command of the side bar: a large picture above a caption that wraps to the
// bar's width. A button to the keyboard and to assistive technology; it is never
// left checked or selected after a click.
class SideBarItem : public QAbstractButton {
    Q_OBJECT
public:
    SideBarItem(const QString &caption, const QIcon &picture, SideBarCommand command, QWidget *parent = nullptr);

    SideBarCommand command() const { return m_command; }
    // The command's number, as the item's `Tag` carries it.
    int tag() const { return int(m_command); }
    // The bar sets every item's width; the height follows from the caption's lines.
    void setItemWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int PictureSize = 32;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int padding() const;
    QRect captionRect(int width) const;

    SideBarCommand m_command;
    int m_itemWidth = 0;
    bool m_hovered = false;
};

// The main window's side bar: one group with a caption bar above its items,
// which scroll when the window is too low to show them all. The bar is as wide as
// its design width at the desktop's font size, and never narrower than the
// longest word of a caption, so no caption is cut.
class SideBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit SideBarWidget(const QString &objectName, QWidget *parent = nullptr);

    void setGroupCaption(const QString &caption);
    QString groupCaption() const;
    // Adds an item below the others; its position counts from 0.
    SideBarItem *addItem(const QString &caption, const QIcon &picture, SideBarCommand command);
    SideBarItem *item(int position) const { return m_items.value(position); }
    int itemCount() const { return int(m_items.size()); }

signals:
    // An item was clicked, or pressed from the keyboard.
    void itemClicked(SideBarCommand command);

protected:
    void changeEvent(QEvent *event) override;

private:
    // The group's caption bar over the items.
    void addCaption(QVBoxLayout *layout);
    // The items in an area that scrolls without a scroll bar of its own.
    void addItemsArea(QVBoxLayout *layout);
    // The arrows below the items that scroll them when the window is too low.
    void addScrollArrows(QVBoxLayout *layout);
    QToolButton *scrollArrow(const QString &name, Qt::ArrowType arrow, const QString &accessibleName, int direction);
    // The arrows show only while the items do not fit, each enabled while it can scroll.
    void showArrowsWhileScrolling(QToolButton *up, QToolButton *down);
    void updateWidths();

    QLabel *m_caption = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_itemsPanel = nullptr;
    QVBoxLayout *m_itemsLayout = nullptr;
    QList<SideBarItem *> m_items;
};

} // namespace abonentary
