/*
 * Renders each picture from the compiled-in resources and checks three things: the SVG loads, its
 * default size is the one listed, and enough of it is painted. The data function gives the paths
 * and sizes that the test receives one row at a time.
 */
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

using namespace Qt::StringLiterals;

// The program's pictures are compiled in and draw at their design sizes.
class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void drawn_data();
    void drawn();
};

void PicturesTest::drawn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (int i = 0; i < 8; ++i)
        QTest::addRow("side bar %d", i) << u":/icons/sidebar_%1.svg"_s.arg(i) << QSize(32, 32);
    QTest::newRow("application") << u":/icons/abonentary.svg"_s << QSize(32, 32);
    QTest::newRow("close") << u":/icons/close.svg"_s << QSize(19, 19);
    for (const char *name : {"kniga_add", "kniga_delete", "kniga_edit", "kniga_delete_all", "kniga_close"})
        QTest::newRow(name) << u":/icons/%1.svg"_s.arg(QLatin1StringView(name)) << QSize(32, 32);
    QTest::newRow("About title") << u":/pictures/about_title.svg"_s << QSize(250, 375);
}

void PicturesTest::drawn()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QSvgRenderer renderer(path);
    QVERIFY2(renderer.isValid(), qPrintable(path));
    QCOMPARE(renderer.defaultSize(), size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the count below relies on alpha 0 meaning
    // untouched.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // More than a fifth of the pixels must have some alpha: a 32 by 32 icon has 1024, and 1024 / 5
    // gives 204, so 205 are enough.
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    // Something substantial is drawn, not a stray mark.
    QVERIFY2(painted > image.width() * image.height() / 5, qPrintable(QString::number(painted)));
}

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
