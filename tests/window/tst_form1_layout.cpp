#include "Form1OnLine.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QTest>
#include <cmath>

using quorvane::Form1;

// The main window as designed: where each control stands, how they overlap, their order under the
// Tab key, their fonts and colours, and the panel pictures.
class Form1LayoutTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldPlaceEachControlAtItsTwipsPosition_data();
    void shouldPlaceEachControlAtItsTwipsPosition();
    void shouldSizeTheClientAreaAndPlaceTheWindow();
    void shouldFollowTheDesignedTabOrderStartingInText1();
    void shouldStackValueBoxesOverFramesOverPictures_data();
    void shouldStackValueBoxesOverFramesOverPictures();
    void shouldUseSongFontAtTheDesignedSizes_data();
    void shouldUseSongFontAtTheDesignedSizes();
    void shouldColourFramesAndValueBoxes();
    void shouldShowThePanelPicturesStretchedWithABorder_data();
    void shouldShowThePanelPicturesStretchedWithABorder();
    void shouldKeepText1SingleLineAndText2WithoutScrollBars();
};

void Form1LayoutTest::init()
{
    buildOnLine();
    if (m_form) // no port check: the layout tests look at the window only
        m_form->startUp(m_peer->devicePath());
}

void Form1LayoutTest::cleanup()
{
    takeDown();
}

void Form1LayoutTest::shouldPlaceEachControlAtItsTwipsPosition_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twipsGeometry");
    const auto row = [](const char *name, int left, int top, int width, int height) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(left, top, width, height);
    };
    row("Command8", 120, 120, 1215, 375);
    row("Picture1", 3600, 120, 1455, 375);
    row("Command1", 5280, 120, 1215, 375);
    row("Command10", 8880, 120, 1215, 375);
    row("Text1", 120, 600, 4935, 1455);
    row("Text2", 5280, 600, 4815, 1455);
    row("Command9", 120, 2160, 1215, 375);
    row("Command3", 3840, 2160, 1215, 375);
    row("Command4", 5280, 2160, 1215, 375);
    row("Command2", 8760, 2280, 1335, 375);
    row("Image3", 120, 2760, 2775, 2475);
    row("Image2", 3720, 2760, 2775, 2475);
    row("Image1", 7320, 2760, 2775, 2415);
    row("Frame2", 360, 3000, 2155, 855);
    row("Frame1", 3960, 3000, 2155, 855);
    row("Frame3", 7560, 3000, 2155, 855);
    row("Text7", 960, 3360, 900, 315);
    row("Text8", 4560, 3360, 885, 315);
    row("Text9", 8160, 3360, 825, 330);
    row("Text3", 120, 5160, 2775, 375);
    row("Text4", 3720, 5160, 2775, 375);
    row("Text5", 7320, 5160, 2775, 375);
    row("Command6", 120, 5760, 1215, 375);
    row("Command7", 1680, 5760, 1215, 375);
    row("Text6", 4800, 5835, 975, 270);
    row("Command5", 8760, 5760, 1335, 375);
}

void Form1LayoutTest::shouldPlaceEachControlAtItsTwipsPosition()
{
    QFETCH(QString, name);
    QFETCH(QRect, twipsGeometry);
    QWidget *control = WindowFinder(m_form).widget(name);
    QCOMPARE(control->parentWidget(), m_form);
    // 15 twips to the pixel, to the nearest pixel.
    const auto px = [](int t) { return int(std::lround(t / 15.0)); };
    QCOMPARE(control->geometry(), QRect(px(twipsGeometry.x()), px(twipsGeometry.y()),
                                        px(twipsGeometry.width()), px(twipsGeometry.height())));
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());
}

void Form1LayoutTest::shouldSizeTheClientAreaAndPlaceTheWindow()
{
    QCOMPARE(m_form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Quorvane通讯"));
    QCOMPARE(m_form->size(), QSize(681, 422)); // 10215 x 6330 twips
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QCOMPARE(m_form->pos(), QPoint(359, 115)); // 5385, 1725 twips
}

void Form1LayoutTest::shouldFollowTheDesignedTabOrderStartingInText1()
{
    const QStringList expected = {
        "Text1",     "Command1", "Command2", "Command5", "Command3", "Command4", "Command8",
        "Command9",  "Text3",    "Text4",    "Text5",    "Text2",    "Command6", "Command7",
        "Command10", "Text8",    "Text9",    "Text6",    "Picture1", "Text7",
    };
    WindowFinder find(m_form);
    QCOMPARE(m_form->focusWidget(), find.widget("Text1"));

    QStringList walked;
    QWidget *w = find.widget("Text1");
    for (int guard = 0; guard < 500 && walked.size() < expected.size(); ++guard) {
        if (w->parentWidget() == m_form && (w->focusPolicy() & Qt::TabFocus) && w->isVisible())
            walked.append(w->objectName());
        w = w->nextInFocusChain();
    }
    QCOMPARE(walked, expected);
}

void Form1LayoutTest::shouldStackValueBoxesOverFramesOverPictures_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("value");
    QTest::newRow("smart meter") << "Image3"
                                 << "Frame2"
                                 << "Text7";
    QTest::newRow("digital meter") << "Image2"
                                   << "Frame1"
                                   << "Text8";
    QTest::newRow("temperature") << "Image1"
                                 << "Frame3"
                                 << "Text9";
}

void Form1LayoutTest::shouldStackValueBoxesOverFramesOverPictures()
{
    QFETCH(QString, image);
    QFETCH(QString, frame);
    QFETCH(QString, value);
    WindowFinder find(m_form);
    QWidget *picture = find.widget(image);
    QWidget *box = find.widget(frame);
    QWidget *reading = find.widget(value);

    // What the operator sees at a point is the topmost control there.
    QCOMPARE(m_form->childAt(reading->geometry().center()), reading);
    QCOMPARE(m_form->childAt(box->geometry().bottomLeft() + QPoint(4, -4)), box);
    QCOMPARE(m_form->childAt(picture->geometry().topLeft() + QPoint(4, 4)), picture);

    // Pictures lie beneath every other control, the trace boxes over their feet included.
    const QObjectList order = m_form->children();
    for (QObject *other : order) {
        auto *w = qobject_cast<QWidget *>(other);
        if (!w || w->isWindow() || w->objectName().startsWith(QLatin1String("Image")))
            continue;
        QVERIFY2(order.indexOf(picture) < order.indexOf(w), qPrintable(w->objectName()));
    }
}

void Form1LayoutTest::shouldUseSongFontAtTheDesignedSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("points");
    for (const char *n : {"Command1", "Command5", "Command10", "Text1", "Text2", "Text3", "Text6"})
        QTest::newRow(n) << QString::fromLatin1(n) << 9.0;
    for (const char *n : {"Picture1", "Frame1", "Frame2", "Frame3", "Text7", "Text8", "Text9"})
        QTest::newRow(n) << QString::fromLatin1(n) << 12.0;
}

void Form1LayoutTest::shouldUseSongFontAtTheDesignedSizes()
{
    QFETCH(QString, name);
    QFETCH(qreal, points);
    const QFont font = WindowFinder(m_form).widget(name)->font();
    QCOMPARE(font.family(), QStringLiteral("宋体"));
    QCOMPARE(font.pointSizeF(), points);
    // Where SimSun is absent the name resolves to an installed Song-style or CJK face.
    const QStringList standIns = {"SimSun",           "NSimSun",           "AR PL UMing CN",
                                  "AR PL UMing TW",   "Noto Serif CJK SC", "Noto Sans CJK SC",
                                  "WenQuanYi Zen Hei"};
    QVERIFY2(standIns.contains(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));
    QCOMPARE(m_form->font().pointSizeF(), 14.25);
}

void Form1LayoutTest::shouldColourFramesAndValueBoxes()
{
    WindowFinder find(m_form);
    const QPalette system = QApplication::palette();
    QCOMPARE(m_form->palette().color(QPalette::Window),
             QApplication::palette("QMenu").color(QPalette::Window));

    auto frame = [&](const char *name) { return find.find<QGroupBox>(QString::fromLatin1(name)); };
    QCOMPARE(frame("Frame2")->title(), QStringLiteral("智能表电能Kwh"));
    QCOMPARE(frame("Frame1")->title(), QStringLiteral("数字表电能Kwh"));
    QCOMPARE(frame("Frame3")->title(), QStringLiteral("Modbus-RTU温度℃"));
    QCOMPARE(frame("Frame2")->palette().color(QPalette::Window), system.color(QPalette::ButtonText));
    QCOMPARE(frame("Frame2")->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(frame("Frame1")->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(frame("Frame1")->palette().color(QPalette::WindowText), system.color(QPalette::HighlightedText));
    QCOMPARE(frame("Frame3")->palette().color(QPalette::Window), system.color(QPalette::ButtonText));
    QCOMPARE(frame("Frame3")->palette().color(QPalette::WindowText), system.color(QPalette::HighlightedText));
    for (const char *name : {"Frame1", "Frame2", "Frame3"})
        QVERIFY(frame(name)->autoFillBackground());

    for (int n : {7, 8, 9}) {
        QLineEdit *box = find.text(n);
        QCOMPARE(box->palette().color(QPalette::Base), QColor(0, 255, 255));
        QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }

    // The frame really paints its colour where no other control covers it.
    const QImage shot = m_form->grab().toImage();
    const QRect frame1 = frame("Frame1")->geometry();
    QCOMPARE(QColor(shot.pixel(frame1.bottomRight() - QPoint(6, 6))), QColor(Qt::black));
}

void Form1LayoutTest::shouldShowThePanelPicturesStretchedWithABorder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("pictureSize");
    QTest::newRow("smart meter") << "Image3" << QSize(202, 185);
    QTest::newRow("digital meter") << "Image2" << QSize(202, 185);
    QTest::newRow("temperature module") << "Image1" << QSize(206, 186);
}

void Form1LayoutTest::shouldShowThePanelPicturesStretchedWithABorder()
{
    QFETCH(QString, name);
    QFETCH(QSize, pictureSize);
    auto *image = WindowFinder(m_form).find<QLabel>(name);
    QCOMPARE(image->pixmap().size(), pictureSize);
    QVERIFY(image->hasScaledContents());
    QCOMPARE(image->frameShape(), QFrame::Box);
    QCOMPARE(image->lineWidth(), 1);
}

void Form1LayoutTest::shouldKeepText1SingleLineAndText2WithoutScrollBars()
{
    WindowFinder find(m_form);
    QVERIFY(qobject_cast<QLineEdit *>(find.widget("Text1")));
    QPlainTextEdit *text2 = find.text2();
    QCOMPARE(text2->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(text2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

QTEST_MAIN(Form1LayoutTest)
#include "tst_form1_layout.moc"
