#pragma once

#include "ui/widgets/secondary_form.h"

#include <QLabel>

#include <functional>

class QFrame;
class QVBoxLayout;

namespace abonentary {

class FlatButton;

// A label that acts as a link: hand cursor, reachable with Tab, activated by a
// click, Enter or Space. The window keeps its own click handler.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString &objectName, const QString &text, const QString &hint, QWidget *parent = nullptr);
    void onClick(std::function<void()> handler) { m_handler = std::move(handler); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_handler;
    bool m_pressed = false;
};

// The About window: the title picture on the left, the product, its data and
// its requirements on the right, two links and an OK button.
class TAboutForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);
    ~TAboutForm() override;

    // The web address as written, and the targets the links hand the desktop.
    static QString webAddress();
    static QString mailAddress();
    // "Издание справочника: " and the edition date of the archive, or "неизвестно".
    static QString editionText(const QString &archivePath);

    void Label4Click();
    void Label2Click();
    void mxFlatSpeedButton1Click();

    QWidget *mxFlatPanel1 = nullptr;
    QWidget *mxFlatPanel2 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label1 = nullptr;
    QFrame *Bevel1 = nullptr;
    LinkLabel *Label4 = nullptr;
    LinkLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label12 = nullptr; // the edition date of the directory in the working directory
    QLabel *Label9 = nullptr;
    QLabel *Label11 = nullptr;
    FlatButton *mxFlatSpeedButton1 = nullptr;

protected:
    void FormActivate() override;

private:
    // The title picture in its black frame.
    QWidget *createTitlePicture();
    // The product, its data and requirements, the links and the OK button.
    void createTexts(QWidget *texts);
    // The texts one under another with the design's gaps, OK at the bottom right.
    void layOutTexts(QVBoxLayout *column);
    // The text column's width.
    void fitTextWidth(QWidget *texts);
    // OK and Enter close the window; the links open the site and the mail.
    void wireButtonAndLinks();
};

} // namespace abonentary
