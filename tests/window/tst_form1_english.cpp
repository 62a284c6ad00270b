#include "Form1OnLine.h"
#include "Translations.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>

// The main window in English: every caption of ours translated, still whole within its control,
// and the object names those of the Chinese window.
class Form1EnglishTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void shouldShowEnglishCaptions_data();
    void shouldShowEnglishCaptions();
    void shouldFitEveryCaptionInItsControl();
    void shouldTellTheOperatorInEnglish();
};

void Form1EnglishTest::initTestCase()
{
    QVERIFY(quorvane::installTranslations(QCoreApplication::instance(), quorvane::Language::English));
}

void Form1EnglishTest::cleanup()
{
    takeDown();
}

void Form1EnglishTest::shouldShowEnglishCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("port button, open") << u"Command1"_qs << u"Close port"_qs;
    QTest::newRow("clear") << u"Command2"_qs << u"Clear"_qs;
    QTest::newRow("send") << u"Command3"_qs << u"Send"_qs;
    QTest::newRow("receive") << u"Command4"_qs << u"Receive"_qs;
    QTest::newRow("exit") << u"Command5"_qs << u"Exit"_qs;
    QTest::newRow("automatic") << u"Command6"_qs << u"Automatic"_qs;
    QTest::newRow("manual") << u"Command7"_qs << u"Manual"_qs;
    QTest::newRow("meter line") << u"Command8"_qs << u"Meter line"_qs;
    QTest::newRow("modbus line") << u"Command9"_qs << u"ModBus line"_qs;
    QTest::newRow("database") << u"Command10"_qs << u"Database"_qs;
    QTest::newRow("smart meter frame") << u"Frame2"_qs << u"Smart kWh"_qs;
    QTest::newRow("digital meter frame") << u"Frame1"_qs << u"Digital kWh"_qs;
    QTest::newRow("temperature frame") << u"Frame3"_qs << u"Modbus-RTU °C"_qs;
    QTest::newRow("status line") << u"Picture1"_qs << u"Port open"_qs;
}

void Form1EnglishTest::shouldShowEnglishCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    openOnLine();
    QCOMPARE(m_form->windowTitle(), u"Quorvane Station"_qs);
    QWidget *control = m_form->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QString shown;
    if (auto *button = qobject_cast<QPushButton *>(control))
        shown = button->text();
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        shown = frame->title();
    else if (auto *label = qobject_cast<QLabel *>(control))
        shown = label->text();
    QCOMPARE(shown, caption);
}

void Form1EnglishTest::shouldFitEveryCaptionInItsControl()
{
    openOnLine();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    for (const QPushButton *button :
         m_form->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        const int margin = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + margin;
        QVERIFY2(needed <= button->width(), qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                                           .arg(button->objectName(), button->text())
                                                           .arg(needed)
                                                           .arg(button->width())));
    }
    for (const QGroupBox *frame : m_form->findChildren<QGroupBox *>()) {
        const int needed =
            frame->fontMetrics().horizontalAdvance(frame->title()) + frame->fontMetrics().height();
        QVERIFY2(needed <= frame->width(), qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                                          .arg(frame->objectName(), frame->title())
                                                          .arg(needed)
                                                          .arg(frame->width())));
    }
    const QLabel *status = m_form->findChild<QLabel *>(u"Picture1"_qs);
    for (const QString &text : {u"Port open"_qs, u"Port closed"_qs, u"Open failed"_qs, u"Port lost"_qs})
        QVERIFY2(status->fontMetrics().horizontalAdvance(text) <= status->contentsRect().width(),
                 qPrintable(text));
}

void Form1EnglishTest::shouldTellTheOperatorInEnglish()
{
    openOnLine();
    WindowFinder find(m_form);
    find.command(4)->click(); // nothing waits
    QMessageBox *box = find.notice();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), u"No data in the buffer"_qs);
    QCOMPARE(box->button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), u"OK"_qs);
}

QTEST_MAIN(Form1EnglishTest)
#include "tst_form1_english.moc"
