#include "ui/about/about_form.h"

#include "core/deployment.h"
#include "core/working_directory.h"
#include "ui/shell/platform.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/key_press.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const QSize TitlePictureSize(250, 375);
// The design width of the text column; it grows with a larger desktop font.
constexpr int TextColumnWidth = 273;

// A plain panel with a border of one colour, as the flat panels of the window.
class FlatPanel : public QWidget {
public:
    FlatPanel(const QString &objectName, std::function<QColor(const QPalette &)> color, int width, QWidget *parent)
        : QWidget(parent), m_color(std::move(color)), m_width(width)
    {
        setObjectName(objectName);
        setContentsMargins(width, width, width, width);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor color = m_color(palette());
        const QRect r = rect();
        painter.fillRect(r.left(), r.top(), r.width(), m_width, color);
        painter.fillRect(r.left(), r.bottom() - m_width + 1, r.width(), m_width, color);
        painter.fillRect(r.left(), r.top(), m_width, r.height(), color);
        painter.fillRect(r.right() - m_width + 1, r.top(), m_width, r.height(), color);
    }

private:
    std::function<QColor(const QPalette &)> m_color;
    int m_width;
};

QLabel *makeLabel(const QString &objectName, const QString &text, QWidget *parent, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // The same inset as the links' room for their focus frame, so all texts start in one column.
    label->setContentsMargins(2, 0, 0, 0);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel *makeWrappedLabel(const QString &objectName, const QString &text, QWidget *parent)
{
    QLabel *label = makeLabel(objectName, text, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QPixmap titlePicture(qreal ratio)
{
    QImage image(TitlePictureSize * ratio, QImage::Format_RGB32);
    image.fill(Qt::white);
    QSvgRenderer renderer(u":/pictures/about_title.svg"_s);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

LinkLabel::LinkLabel(const QString &objectName, const QString &text, const QString &hint, QWidget *parent)
    : QLabel(text, parent)
{
    setObjectName(objectName);
    setToolTip(hint);
    setAccessibleName(text);
    setAccessibleDescription(hint);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QPalette red = palette();
    red.setColor(QPalette::WindowText, Qt::red);
    setPalette(red);
    // Room for the focus frame around the text.
    setContentsMargins(2, 1, 2, 1);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click && m_handler)
        m_handler();
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        event->accept();
        if (m_handler)
            m_handler();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

TAboutForm::TAboutForm(QWidget *parent) : SecondaryForm(u"AboutForm"_s, u"О программе и разработчиках"_s, parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    mxFlatPanel1 = new FlatPanel(
        u"mxFlatPanel1"_s, [](const QPalette &p) { return p.color(QPalette::Dark); }, 2, this);
    outer->addWidget(mxFlatPanel1);
    auto *row = new QHBoxLayout(mxFlatPanel1);
    row->setContentsMargins(6, 6, 8, 6);
    row->setSpacing(10);

    row->addWidget(createTitlePicture(), 0, Qt::AlignTop);

    auto *texts = new QWidget(mxFlatPanel1);
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    row->addWidget(texts);

    createTexts(texts);
    layOutTexts(column);
    fitTextWidth(texts);
    wireButtonAndLinks();

    setTabOrder(mxFlatSpeedButton1, Label4);
    setTabOrder(Label4, Label2);
    setTabOrder(Label2, mxFlatSpeedButton1);
}

QWidget *TAboutForm::createTitlePicture()
{
    mxFlatPanel2 = new FlatPanel(
        u"mxFlatPanel2"_s, [](const QPalette &) { return QColor(Qt::black); }, 2, mxFlatPanel1);
    auto *frame = new QVBoxLayout(mxFlatPanel2);
    frame->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(mxFlatPanel2);
    Image1->setObjectName(u"Image1"_s);
    Image1->setFixedSize(TitlePictureSize);
    Image1->setPixmap(titlePicture(devicePixelRatioF()));
    Image1->setAccessibleName(u"Абонентарий, версия 4.2"_s);
    frame->addWidget(Image1);
    return mxFlatPanel2;
}

void TAboutForm::createTexts(QWidget *texts)
{
    Label10 = makeWrappedLabel(u"Label10"_s,
                               u"Электронный абонентарий г.Тавринска, района, организаций и предприятий"_s, texts);
    Label7 = makeLabel(u"Label7"_s, u"Среда разработки: Qt 6 и C++20"_s, texts, true);
    Label1 = makeLabel(u"Label1"_s, u"Автор: команда проекта «Абонентарий»"_s, texts, true);
    Bevel1 = new QFrame(texts);
    Bevel1->setObjectName(u"Bevel1"_s);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label4 = new LinkLabel(u"Label4"_s, webAddress(), u"Посетить сайт"_s, texts);
    Label2 = new LinkLabel(u"Label2"_s, u"e-mail: "_s + mailAddress(), u"Послать электронное сообщение"_s, texts);
    Label3 = makeLabel(u"Label3"_s, u"© Проект «Абонентарий», 2025–2026"_s, texts, true);
    Label5 = makeLabel(u"Label5"_s, u"Городских телефонных номеров - 20944"_s, texts);
    Label6 = makeLabel(u"Label6"_s, u"Районных телефонных номеров - 8941"_s, texts);
    Label8 = makeLabel(u"Label8"_s, u"Телефонов организаций и предприятий - 4233"_s, texts);
    Label12 = makeLabel(u"Label12"_s, editionText(QString()), texts);
    Label9 = makeWrappedLabel(u"Label9"_s, u"Совместимость: Linux (Debian 12 и новее), рабочий стол X11 или Wayland"_s,
                              texts);
    Label11 = makeWrappedLabel(
        u"Label11"_s, u"Для нормальной работы программы ничего дополнительно устанавливать не требуется."_s, texts);

    mxFlatSpeedButton1 = new FlatButton(u"mxFlatSpeedButton1"_s, u"OK"_s, u"Закрыть"_s, texts);
    mxFlatSpeedButton1->setMinimumWidth(89);
}

void TAboutForm::layOutTexts(QVBoxLayout *column)
{
    // The design's gaps, in lines of the window's font, so they follow the desktop's font size.
    const int line = fontMetrics().height();
    column->addSpacing(8);
    column->addWidget(Label10);
    column->addSpacing(line - 3);
    column->addWidget(Label7);
    column->addWidget(Label1);
    column->addSpacing(line / 2);
    column->addWidget(Bevel1);
    column->addSpacing(line / 2);
    column->addWidget(Label4, 0, Qt::AlignLeft);
    column->addWidget(Label2, 0, Qt::AlignLeft);
    column->addWidget(Label3);
    column->addSpacing(line);
    column->addWidget(Label5);
    column->addWidget(Label6);
    column->addWidget(Label8);
    column->addWidget(Label12);
    column->addSpacing(line);
    column->addWidget(Label9);
    column->addSpacing(line - 3);
    column->addWidget(Label11);
    column->addStretch(1);
    column->addSpacing(line);
    column->addWidget(mxFlatSpeedButton1, 0, Qt::AlignRight);
}

void TAboutForm::fitTextWidth(QWidget *texts)
{
    // Wide enough for every one-line text; the wrapped ones wrap within it.
    int width = TextColumnWidth;
    const std::initializer_list<QWidget *> singleLines{Label7, Label1, Label4, Label2, Label3,
                                                       Label5, Label6, Label8, Label12};
    for (QWidget *single : singleLines)
        width = std::max(width, single->sizeHint().width());
    texts->setFixedWidth(width);
}

void TAboutForm::wireButtonAndLinks()
{
    connect(mxFlatSpeedButton1, &QToolButton::clicked, this, [this] { mxFlatSpeedButton1Click(); });
    onKeyPress(mxFlatSpeedButton1, [this](QChar c) {
        if (c != QChar(KeyEnter))
            return false;
        mxFlatSpeedButton1Click();
        return true;
    });
    Label4->onClick([this] { Label4Click(); });
    Label2->onClick([this] { Label2Click(); });
}

TAboutForm::~TAboutForm() = default;

QString TAboutForm::webAddress()
{
    return u"www.example.org"_s;
}

QString TAboutForm::editionText(const QString &archivePath)
{
    const QDateTime edition = archivePath.isEmpty() ? QDateTime() : archiveEdition(archivePath);
    return u"Издание справочника: "_s + (edition.isValid() ? edition.toString(u"dd.MM.yyyy"_s) : u"неизвестно"_s);
}

QString TAboutForm::mailAddress()
{
    return u"info@example.org"_s;
}

void TAboutForm::Label4Click()
{
    platform().openUrl(QUrl(u"http://"_s + webAddress()));
}

void TAboutForm::Label2Click()
{
    platform().openUrl(QUrl(u"mailto:"_s + mailAddress()));
}

void TAboutForm::mxFlatSpeedButton1Click()
{
    reject();
}

void TAboutForm::FormActivate()
{
    // The window has nothing to type into; the OK button takes the keyboard.
    mxFlatSpeedButton1->setFocus();
    // Read on every showing: the data in use is the archive of the working directory now.
    Label12->setText(editionText(QDir::current().filePath(ArchiveFileName.toString())));
}

} // namespace abonentary
