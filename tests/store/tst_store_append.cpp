// Rows go into table data with the reading texts exactly as given, the date and time of their
// tick as they carry it, and several waiting rows all or none.
#include "StoreTestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

class StoreAppend : public test::EngineSuite
{
    Q_OBJECT

public:
    StoreAppend()
        : EngineSuite(u"append"_s)
    {}

private:
    static MeasurementRow readings(const QString &smart, const QString &digital, const QString &temperature)
    {
        return {QDate(2024, 5, 1), QTime(8, 0, 0), smart, digital, temperature};
    }

    void prepare() override { openStore(); }

private slots:
    void shouldStoreReadingTextsExactly_data()
    {
        QTest::addColumn<QString>("smart");
        QTest::addColumn<QString>("digital");
        QTest::addColumn<QString>("temperature");
        // The space before the temperature belongs to the text; trimming it or storing a number
        // would lose it.
        QTest::newRow("logged values") << u"12.3"_s << u"45.6"_s << u" 25.0"_s;
        QTest::newRow("before any reply") << u""_s << u""_s << u" "_s;
        // The station's readings before their first reply are null texts: stored as empty texts.
        QTest::newRow("never read") << QString() << QString() << u" "_s;
        QTest::newRow("negative temperature") << u"0.0"_s << u"99999.9"_s << u" -5.5"_s;
        QTest::newRow("apostrophe") << u"12'3"_s << u"'"_s << u" 2'5.0"_s;
        QTest::newRow("statement in a text")
            << u"'); DROP TABLE data; --"_s << u"1' OR '1'='1"_s << u" \"; DELETE FROM data"_s;
    }

    void shouldStoreReadingTextsExactly()
    {
        QFETCH(QString, smart);
        QFETCH(QString, digital);
        QFETCH(QString, temperature);
        QVERIFY_OK(m_store->append(readings(smart, digital, temperature)));
        QVERIFY_OK(m_store->append(readings(u"1.0"_s, u"2.0"_s, u" 3.0"_s)));

        const QStringList rows = m_fixture.rawRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).section(u'|', 2), QStringList({smart, digital, temperature}).join(u'|'));
    }

    void shouldStoreTheDateAndTimeTheRowCarries_data()
    {
        QTest::addColumn<QDateTime>("stamp");
        QTest::addColumn<QString>("stored");
        QTest::newRow("morning") << QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0)) << u"2024-05-01|08:00:00"_s;
        QTest::newRow("fraction dropped")
            << QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 750)) << u"2024-05-01|23:59:59"_s;
        QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0))
                                  << u"2024-12-31|00:00:00"_s;
    }

    void shouldStoreTheDateAndTimeTheRowCarries()
    {
        QFETCH(QDateTime, stamp);
        QFETCH(QString, stored);
        QVERIFY_OK(m_store->append({stamp.date(), stamp.time(), u"1.0"_s, u"2.0"_s, u" 3.0"_s}));
        QCOMPARE(m_fixture.rawRows(), QStringList{stored + u"|1.0|2.0| 3.0"_s});
    }

    void shouldAppendWaitingRowsInOrderWithTheirStamps()
    {
        QList<MeasurementRow> waiting;
        for (int i = 0; i < 3; ++i)
            waiting.append({QDate(2024, 5, 1), QTime(8, 0, i), QString::number(i), u""_s, u" "_s});
        // The loop number is both the second and the first reading, so a swapped row or stamp
        // would show. The empty second reading leaves two bars side by side.
        QVERIFY_OK(m_store->appendWaiting(waiting));
        QCOMPARE(m_fixture.rawRows(),
                 (QStringList{u"2024-05-01|08:00:00|0|| "_s, u"2024-05-01|08:00:01|1|| "_s,
                              u"2024-05-01|08:00:02|2|| "_s}));
    }

    void shouldWriteNoneOfTheWaitingRowsWhenOneIsRefused()
    {
        QVERIFY(m_fixture.refuseInserts(u"bad"_s));
        QList<MeasurementRow> waiting{{QDate(2024, 5, 1), QTime(8, 0, 0), u"1"_s, u""_s, u" "_s},
                                      {QDate(2024, 5, 1), QTime(8, 0, 1), u"bad"_s, u""_s, u" "_s},
                                      {QDate(2024, 5, 1), QTime(8, 0, 2), u"3"_s, u""_s, u" "_s}};
        QString error;
        const auto refused = m_store->appendWaiting(waiting);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().contains(u"refused"_s), qPrintable(refused.error()));
        // The refused row stands between two good ones, so an empty table shows that the list was
        // undone as a whole and not merely cut short.
        QCOMPARE(m_fixture.rawRows(), QStringList());

        // The store recovers by itself at the next call.
        waiting.removeAt(1);
        // The refusal is still in force; the list now passes because the row it applies to is
        // gone.
        QVERIFY_OK(m_store->appendWaiting(waiting));
        QCOMPARE(m_fixture.rawRows().size(), 2);
    }
};

QTEST_GUILESS_MAIN(StoreAppend)
#include "tst_store_append.moc"
