#include "Form1OnLine.h"
#include "Translations.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>

// Qt's own texts (the OK of every box, the dialogs' buttons) in the interface's Chinese.
class QtTranslationsTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void shouldNameQtsButtonsInChinese_data();
    void shouldNameQtsButtonsInChinese();
    void shouldShowOkInChineseOnTheWindowsBoxes();
    void shouldAnswerNoForALanguageWithoutQtTexts();

private:
    bool m_installed = false;
};

void QtTranslationsTest::initTestCase()
{
    const QString qm =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    if (!QFileInfo::exists(qm))
        QSKIP(qPrintable(QStringLiteral("%1 is not installed (qt6-translations-l10n)").arg(qm)));
    m_installed = quorvane::installQtTranslations(QCoreApplication::instance());
    QVERIFY(m_installed);
}

void QtTranslationsTest::cleanup()
{
    takeDown();
}

void QtTranslationsTest::shouldNameQtsButtonsInChinese_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << QStringLiteral("确定");
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("取消");
    QTest::newRow("Save") << int(QDialogButtonBox::Save) << QStringLiteral("保存");
}

void QtTranslationsTest::shouldNameQtsButtonsInChinese()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    QDialogButtonBox buttons{QDialogButtonBox::StandardButton(button)};
    QCOMPARE(buttons.button(QDialogButtonBox::StandardButton(button))->text().remove(QLatin1Char('&')), text);
}

void QtTranslationsTest::shouldShowOkInChineseOnTheWindowsBoxes()
{
    buildOnLine();
    startOnLine();
    WindowFinder find(m_form);
    find.command(4)->click(); // nothing waits: "缓冲区没有数据"
    QMessageBox *box = find.notice();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("确定"));
}

void QtTranslationsTest::shouldAnswerNoForALanguageWithoutQtTexts()
{
    // A language Qt ships no texts for is no error: the answer says so and nothing changes.
    QVERIFY(!quorvane::installQtTranslations(QCoreApplication::instance(), QLocale(QLocale::Yoruba)));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
}

QTEST_MAIN(QtTranslationsTest)
#include "tst_qt_translations.moc"
