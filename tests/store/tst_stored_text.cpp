/*
 * Runs each sample text through the readers of storedText twice, first as UTF-16 units and then as
 * UTF-8 bytes, and expects the same value from both. The _data slots fill a table, and Qt Test
 * calls the slot of the same name without that suffix once per row. A default-constructed QDate or
 * QTime, which is invalid, stands for a text that has to be refused.
 */
#include "StoredDateTime.h"

#include <QByteArray>
#include <QTest>

using namespace quorvane;

// The stored date and time texts read back, from Qt's QChar text and from SQLite's UTF-8 bytes
// alike.
class StoredTextTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadStoredDates_data();
    void shouldReadStoredDates();
    void shouldReadStoredTimes_data();
    void shouldReadStoredTimes();
};

void StoredTextTest::shouldReadStoredDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("a day") << u"2026-12-22"_qs << QDate(2026, 12, 22);
    QTest::newRow("leap day") << u"2024-02-29"_qs << QDate(2024, 2, 29);
    // The form is right but February 2026 has no 30th, so the calendar is checked as well as the
    // digits.
    QTest::newRow("no such day") << u"2026-02-30"_qs << QDate();
    QTest::newRow("month 13") << u"2026-13-01"_qs << QDate();
    QTest::newRow("slashes") << u"2026/12/22"_qs << QDate();
    QTest::newRow("one-digit month") << u"2026-1-22"_qs << QDate();
    QTest::newRow("letter") << u"2026-1a-22"_qs << QDate();
    // The last character is one UTF-16 unit but three UTF-8 bytes, so the lengths passed are 10
    // and 12: the length alone can't refuse it in the first call.
    QTest::newRow("full-width digit") << u"2026-12-2２"_qs << QDate();
    QTest::newRow("empty") << QString() << QDate();
}

void StoredTextTest::shouldReadStoredDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(storedText::date(reinterpret_cast<const char16_t *>(text.constData()), text.size()), date);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(storedText::date(reinterpret_cast<const unsigned char *>(utf8.constData()), utf8.size()), date);
}

void StoredTextTest::shouldReadStoredTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");
    QTest::newRow("midnight") << u"00:00:00"_qs << QTime(0, 0, 0);
    QTest::newRow("last second") << u"23:59:59"_qs << QTime(23, 59, 59);
    QTest::newRow("hour 24") << u"24:00:00"_qs << QTime();
    QTest::newRow("minute 60") << u"12:60:00"_qs << QTime();
    // The first eight characters are a valid time; what follows them has to make the whole text
    // invalid.
    QTest::newRow("with fraction") << u"12:00:00.5"_qs << QTime();
    QTest::newRow("dots") << u"12.00.00"_qs << QTime();
    // Eight characters with both colons in place, so it is the sign in a digit's position that has
    // to be refused.
    QTest::newRow("sign") << u"-1:00:00"_qs << QTime();
    QTest::newRow("empty") << QString() << QTime();
}

void StoredTextTest::shouldReadStoredTimes()
{
    QFETCH(QString, text);
    QFETCH(QTime, time);
    QCOMPARE(storedText::time(reinterpret_cast<const char16_t *>(text.constData()), text.size()), time);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(storedText::time(reinterpret_cast<const unsigned char *>(utf8.constData()), utf8.size()), time);
}

QTEST_APPLESS_MAIN(StoredTextTest)
#include "tst_stored_text.moc"
