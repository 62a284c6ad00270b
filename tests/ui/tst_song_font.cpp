// The Song face of the windows: bold captions come from a face that has a bold weight.
#include "Form3.h"
#include "HistoryFixture.h"
#include "SongFont.h"

#include <QChart>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

using namespace quorvane;
using namespace quorvane::testing;

class SongFontTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void shouldDrawBoldCaptionsFromABoldFace_data();
    void shouldDrawBoldCaptionsFromABoldFace();

private:
    StoreFile m_file;
};

void SongFontTest::cleanup()
{
    closeVisibleWindows();
}

void SongFontTest::shouldDrawBoldCaptionsFromABoldFace_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("bold 9 pt") << QStringLiteral("9");
    QTest::newRow("bold 14.25 pt") << QStringLiteral("14.25");
    QTest::newRow("chart title of Form3") << QStringLiteral("Form3");
}

void SongFontTest::shouldDrawBoldCaptionsFromABoldFace()
{
    QFETCH(QString, source);
    if (songBoldFamily().isEmpty())
        QSKIP("no Song stand-in with a bold face is installed (Noto Serif CJK SC, fonts-noto-cjk)");

    QFont font;
    if (source == QLatin1String("Form3")) {
        Form3 *form = showForm<Form3>(m_file);
        QVERIFY(form);
        font = form->chart()->titleFont();
    } else {
        font = songFont(source.toDouble(), QFont::Bold);
    }
    QCOMPARE(font.family(), QStringLiteral("宋体"));
    QCOMPARE(font.weight(), QFont::Bold);

    const QFontInfo resolved(font);
    if (resolved.family() == QLatin1String("SimSun") || resolved.family() == QLatin1String("NSimSun"))
        QSKIP("SimSun is installed: its one face is thickened for bold, as where the layouts were drawn");
    QVERIFY(resolved.bold());
    // The face drawn is a bold face of its family, not the regular one made thicker.
    QVERIFY2(QFontDatabase::weight(resolved.family(), resolved.styleName()) >= QFont::Bold,
             qPrintable(QStringLiteral("%1 %2 (styles %3)")
                            .arg(resolved.family(), resolved.styleName(),
                                 QFontDatabase::styles(resolved.family()).join(QLatin1Char(',')))));
}

QTEST_MAIN(SongFontTest)
#include "tst_song_font.moc"
