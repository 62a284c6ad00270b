// The energy keys of the configuration file: the station's time zone, the tariff and its seasons,
// the meters' counter rules, read from real INI files by readStationConfig and printed by the built
// quorvane-station with --print-config, which reads back to the same values.

#include "StationConfig.h"
#include "StationRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using quorvane::SiteEnergy;
using quorvane::TimeOfDaySpan;

namespace {

// Joined after kEnergy, this gives the file a second [meter.M01] section. The reader must merge
// both into one meter, because the address and read= stand here while the counter rules stand in
// the first.
const QByteArray kDevices = "[meter.M01]\naddress=000000000011\nread=energy\n";

// Every energy key once, beside a site meter.
const QByteArray kEnergy = "[station]\nname=plant\ntimezone=Europe/Berlin\n\n"
                           "[tariff]\npeak=08:00-11:00, 18:00-21:00\nvalley=23:00-07:00\nprice.peak=1.2\n"
                           "price.flat=0.8\ncurrency=元\n\n"
                           "[tariff.summer]\nmonths=6-8\ndays=sat,sun\nflat=00:00-24:00\nprice.flat=0.5\n\n"
                           "[tariff.winter]\nmonths=11-2\npeak=17:00-20:00\n\n"
                           "[meter.smart_meter]\nmax_kw=50\n\n"
                           "[meter.M01]\nreplaced=2027-01-02 10:00:00\nold_final=12345.6\nnew_start=0.25\n";

// Writes spans as minutes of the day so one string comparison checks a whole list: 08:00-11:00
// becomes 480-660, as 8*60 is 480 and 11*60 is 660. An empty list gives an empty string.
QString spansText(const QList<TimeOfDaySpan> &spans)
{
    QStringList texts;
    for (const TimeOfDaySpan &span : spans)
        texts << u"%1-%2"_s.arg(span.fromMinute).arg(span.toMinute);
    return texts.join(',');
}

// Keeps the order of the list, so a range that wraps, such as months 11,12,1,2, is checked for its
// order too.
QString listText(const QList<int> &values)
{
    QStringList texts;
    for (const int value : values)
        texts << QString::number(value);
    return texts.join(',');
}

// The printed lines of the energy keys, as a file of their sections again.
QByteArray asFile(const QStringList &lines)
{
    // Capture 1 is the path and capture 3 the value; capture 2 is just the inner choice of meter
    // keys. The value runs to the last " # " of the line, where the source of the setting begins.
    // A line such as "tariff/flat= # default" matches as well, with an empty value.
    static const QRegularExpression energyLine(
        u"^(station/timezone|tariff[^/]*/[^=]+|meter\\.[^/]+/(max_kw|replaced|old_final|new_start))=(.*) # .*$"_s);
    // QHash keeps no order, so this list holds the sections as first seen and decides the order in
    // which they are written below.
    QStringList sections;
    QHash<QString, QStringList> keys;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = energyLine.match(line);
        if (!match.hasMatch())
            continue;
        const QString path = match.captured(1);
        // "tariff.summer/months=6,7,8 # ..." splits into the section tariff.summer and the line
        // months=6,7,8. The dot stays in the section name because the slash is the separator.
        const QString section = path.section('/', 0, 0);
        if (!sections.contains(section))
            sections << section;
        // An unset setting is written as "flat=" with nothing after it, so the reading back also
        // relies on an empty value meaning the same as an absent key.
        keys[section] << path.section('/', 1) + '=' + match.captured(3);
    }
    QByteArray file;
    for (const QString &section : std::as_const(sections)) {
        file += "[" + section.toUtf8() + "]\n" + keys.value(section).join('\n').toUtf8() + "\n";
        // The pattern leaves out the meter's address and read=, and a site meter without an
        // address is refused, so they are put back by hand. The main window's smart_meter gets
        // none: an address in its [meter.smart_meter] section is itself an error.
        if (section == u"meter.M01"_s)
            file += "address=000000000011\nread=energy\n";
    }
    return file;
}

} // namespace

// Most checks go two ways over the same file: readStationConfig in this process for the values or
// the error text, then the built program through runStation for its output and exit code. The
// tests share no state but the folder and the file counter, so they can run alone or in any order.
class EnergyConfigTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the files of another.
    void init()
    {
        // Assigning the new folder destroys the previous one, which removes its files from the
        // disk.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void shouldReadEveryEnergyKey()
    {
        const auto read = quorvane::readStationConfig(writeConfig(kEnergy + kDevices));
        // The result is checked before it is dereferenced below; on failure the reader's own
        // message is shown.
        QVERIFY2(read.ok(), qPrintable(read.error()));
        const SiteEnergy &energy = read->site.energy;
        QCOMPARE(energy.zone.id(), QByteArray("Europe/Berlin"));
        QVERIFY(energy.tariff);
        const auto &base = energy.tariff->base;
        // The indexes of spans and prices follow peak, flat, valley: 0, 1 and 2. The blank after
        // the comma in the file is not part of the second span.
        QCOMPARE(spansText(base.spans[0]), u"480-660,1080-1260"_s);
        // No flat= stands in the base tariff, and the reader leaves the list empty instead of
        // filling it with the hours that peak and valley leave over.
        QCOMPARE(spansText(base.spans[1]), QString());
        // A span over midnight stays one span whose start is greater than its end, 1380 to 420,
        // and is not cut in two at 24:00. Code that walks the spans has to expect this.
        QCOMPARE(spansText(base.spans[2]), u"1380-420"_s);
        QCOMPARE(base.prices[0], std::optional<double>(1.2));
        QCOMPARE(base.prices[1], std::optional<double>(0.8));
        // A price that was not given is no value at all, which is different from a price of 0.
        QCOMPARE(base.prices[2], std::nullopt);
        QCOMPARE(energy.tariff->currency, u"元"_s);
        QCOMPARE(energy.tariff->seasons.size(), 2);
        const auto &summer = energy.tariff->seasons[0];
        QCOMPARE(summer.name, u"summer"_s);
        // The range 6-8 is stored month by month, both ends included.
        QCOMPARE(listText(summer.months), u"6,7,8"_s);
        // Days are numbered from Monday as 1, so sat,sun become 6 and 7.
        QCOMPARE(listText(summer.weekdays), u"6,7"_s);
        // 24:00 is accepted as an end and is minute 1440, so a whole day is 0-1440.
        QCOMPARE(spansText(summer.spans[1]), u"0-1440"_s);
        QCOMPARE(summer.prices[1], std::optional<double>(0.5));
        // The season does not take over the base price of 1.2 for peak; what it leaves open stays
        // open in the data read.
        QCOMPARE(summer.prices[0], std::nullopt);
        const auto &winter = energy.tariff->seasons[1];
        // 11-2 runs on past December into the new year, in calendar order from the first month
        // named.
        QCOMPARE(listText(winter.months), u"11,12,1,2"_s);
        // A season without days= keeps an empty list, so "no days named" can be told apart from a
        // list of all seven.
        QVERIFY(winter.weekdays.isEmpty());
        QCOMPARE(energy.meters.size(), 2);
        QCOMPARE(energy.meters.value(u"smart_meter"_s).maxKw, std::optional<double>(50));
        // None of replaced=, old_final= and new_start= was given for this meter, so it has no
        // replacement, although it has an entry for max_kw.
        QVERIFY(!energy.meters.value(u"smart_meter"_s).replacement);
        const auto replaced = energy.meters.value(u"M01"_s).replacement;
        QVERIFY(replaced);
        QCOMPARE(replaced->atMs, 1798880400000); // 2027-01-02 09:00:00 UTC, ten o'clock in Berlin
        QCOMPARE(replaced->oldFinal, 12345.6);
        QCOMPARE(replaced->newStart, 0.25);
        // The main window's meter named in [meter.smart_meter] is no device of the site.
        QCOMPARE(read->site.meters.size(), 1);
    }

    void shouldMakeNoSiteOfEnergyKeysAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        // True as soon as one energy key is in the file. The first row has a tariff and no
        // timezone=, and still the program must print a station/timezone line.
        QTest::addColumn<bool>("printsEnergy");

        QTest::newRow("a tariff") << QByteArray("[tariff]\npeak=08:00-11:00\n") << true;
        QTest::newRow("the time zone") << QByteArray("[station]\ntimezone=Asia/Shanghai\n") << true;
        QTest::newRow("the main window's meters' counter rules")
            << QByteArray(
                   "[meter.smart_meter]\nmax_kw=20\n[meter.digital_meter]\nreplaced=2027-01-02 10:00:00\n"
                   "old_final=1\nnew_start=0\n")
            << true;
        // Settings of the main window and energy keys in one file must still not add up to a site.
        QTest::newRow("all of them beside the main window's settings")
            << QByteArray("[smart_meter]\naddress=000000000001\n[station]\ntimezone=Asia/Shanghai\n"
                          "[tariff]\nvalley=23:00-07:00\n[meter.smart_meter]\nmax_kw=20\n")
            << true;
        QTest::newRow("none of them") << QByteArray("[smart_meter]\naddress=000000000001\n") << false;
    }

    void shouldMakeNoSiteOfEnergyKeysAlone()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, printsEnergy);

        const QString file = writeConfig(content);
        const auto read = quorvane::readStationConfig(file);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        // The file is read without error and yet describes no site: energy keys count for the main
        // window's station as well, so they must not switch the site on.
        QVERIFY(!read->site.configured);
        QVERIFY(read->site.meters.isEmpty());
        const Run run = runStation({"--config", file, "--print-config"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Printed as a station of the main window alone: no site's lines, the energy's only when given.
        QVERIFY2(!run.output.contains(u"station/name="_s), qPrintable(run.output));
        // Compared in both directions: the line must be there when an energy key was given and
        // absent when none was.
        QCOMPARE(run.output.contains(u"station/timezone="_s), printsEnergy);
    }

    // The reason is the text after the file's path: the section, the key, then what is wrong.
    // Apart from the two rows with a section's missing [tariff] or a combined replacement, a row
    // breaks one rule, so the message can be matched to it.
    void shouldRefuseABadEnergyKeyNamingFileSectionAndKey_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");

        QTest::newRow("an unknown zone") << QByteArray("[station]\ntimezone=Mars/Olympus\n")
                                         << "[station] timezone: \"Mars/Olympus\" is not a time zone";
        // The two share 10:00-11:00. The message stands under flat and names the peak span that it
        // runs into.
        QTest::newRow("periods overlapping") << QByteArray("[tariff]\npeak=08:00-11:00\nflat=10:00-12:00\n")
                                             << "[tariff] flat: 10:00-12:00 overlaps peak 08:00-11:00";
        // Valley covers 23:00-24:00 and 00:00-07:00, so it meets flat from 06:00 to 07:00. A plain
        // comparison of start and end, 1380 and 420, would miss this.
        QTest::newRow("periods overlapping across midnight")
            << QByteArray("[tariff]\nflat=06:00-08:00\nvalley=23:00-07:00\n")
            << "[tariff] valley: 23:00-07:00 overlaps flat 06:00-08:00";
        QTest::newRow("spans of one period overlapping")
            << QByteArray("[tariff]\npeak=08:00-11:00,10:30-12:00\n")
            << "[tariff] peak: 10:30-12:00 overlaps peak 08:00-11:00";
        // An exact repeat gets its own message and is not reported as an overlap.
        QTest::newRow("a span twice") << QByteArray("[tariff]\npeak=08:00-11:00,08:00-11:00\n")
                                      << "[tariff] peak: names 08:00-11:00 twice";
        QTest::newRow("a span without two digits")
            << QByteArray("[tariff]\npeak=8:00-11:00\n")
            << "[tariff] peak: \"8:00-11:00\" is not a span HH:MM-HH:MM";
        QTest::newRow("an hour past the day") << QByteArray("[tariff]\npeak=08:00-25:00\n")
                                              << "[tariff] peak: \"08:00-25:00\" is not a time of day";
        // Equal ends mean an empty span and not a whole day, which is written 00:00-24:00.
        QTest::newRow("an empty span")
            << QByteArray("[tariff]\nvalley=07:00-07:00\n") << "[tariff] valley: \"07:00-07:00\" is empty";
        QTest::newRow("a negative price")
            << QByteArray("[tariff]\nprice.peak=-1\n") << "[tariff] price.peak: \"-1\" is not from 0";
        QTest::newRow("a price that is no number")
            << QByteArray("[tariff]\nprice.flat=cheap\n") << "[tariff] price.flat: \"cheap\" is not a number";
        QTest::newRow("a currency of a sentence")
            << QByteArray("[tariff]\ncurrency=Renminbi of the People's Republic\n")
            << "[tariff] currency: is longer than 16 characters";
        QTest::newRow("a price key it does not know")
            << QByteArray("[tariff]\nprice.super=1\n") << "[tariff] price.super: unknown key";
        QTest::newRow("a season without a tariff")
            << QByteArray("[tariff.summer]\nmonths=6-8\nflat=00:00-24:00\n")
            << "[tariff.summer]: a season of the tariff needs [tariff]";
        // 12 passes and 13 alone is quoted. The bare [tariff] heading keeps the complaint away
        // from the missing tariff of the row before.
        QTest::newRow("a thirteenth month")
            << QByteArray("[tariff]\n[tariff.summer]\nmonths=12,13\nflat=00:00-24:00\n")
            << "[tariff.summer] months: \"13\" is not a month";
        QTest::newRow("a day it does not know")
            << QByteArray("[tariff]\n[tariff.weekend]\ndays=sat,funday\nflat=00:00-24:00\n")
            << "[tariff.weekend] days: \"funday\" is not a day";
        // 6-8 is expanded to 6, 7, 8 before the check, so the single 7 after it counts as a
        // repeat.
        QTest::newRow("a month twice")
            << QByteArray("[tariff]\n[tariff.summer]\nmonths=6-8,7\nflat=00:00-24:00\n")
            << "[tariff.summer] months: names 7 twice";
        // With neither months= nor days= nothing says when the season applies; the refusal is put
        // under months.
        QTest::newRow("a season of no months and no days")
            << QByteArray("[tariff]\n[tariff.always]\nflat=00:00-24:00\n")
            << "[tariff.always] months: is missing";
        // A price alone gives the season no hours. The refusal is put under peak, the first of the
        // three periods.
        QTest::newRow("a season without periods")
            << QByteArray("[tariff]\n[tariff.summer]\nmonths=6-8\nprice.flat=1\n")
            << "[tariff.summer] peak: is missing";
        // The limit differs from that of a price: here 0 itself is refused.
        QTest::newRow("a meter of no power") << QByteArray("[meter.smart_meter]\nmax_kw=0\n")
                                             << "[meter.smart_meter] max_kw: \"0\" is not above 0";
        QTest::newRow("a replacement without the old count")
            << QByteArray("[meter.digital_meter]\nreplaced=2027-01-02 10:00:00\nnew_start=0\n")
            << "[meter.digital_meter] old_final: is missing; replaced=, old_final= and new_start= go "
               "together";
        QTest::newRow("counts without the replacement's time")
            << QByteArray("[meter.digital_meter]\nold_final=1\nnew_start=0\n")
            << "[meter.digital_meter] replaced: is missing";
        // A date alone is not taken as midnight; the time of day has to be written out.
        QTest::newRow("a replacement at no time")
            << QByteArray("[meter.smart_meter]\nreplaced=2027-01-02\nold_final=1\nnew_start=0\n")
            << "[meter.smart_meter] replaced: \"2027-01-02\" is not a local time YYYY-MM-DD HH:MM:SS";
        // Clocks in Berlin go from 02:00 straight to 03:00 that night, so 02:30 never occurs. The
        // zone is given in the file so the result does not hang on the machine's own zone.
        QTest::newRow("a replacement in the hour daylight saving skips")
            << QByteArray(
                   "[station]\ntimezone=Europe/Berlin\n[meter.smart_meter]\nreplaced=2027-03-28 02:30:00\n"
                   "old_final=1\nnew_start=0\n")
            << "[meter.smart_meter] replaced: 2027-03-28 02:30:00 is no local time in Europe/Berlin";
        QTest::newRow("a setting of the main window's meter in the site's section")
            << QByteArray("[meter.smart_meter]\naddress=000000000001\n")
            << "[meter.smart_meter] address: smart_meter is a meter of the main window";
        // Unlike smart_meter, M01 is a device of the site, so max_kw alone does not make it a
        // valid section.
        QTest::newRow("counter rules of a site meter that is not whole")
            << QByteArray("[meter.M01]\nmax_kw=5\n") << "[meter.M01] address: is missing";
    }

    void shouldRefuseABadEnergyKeyNamingFileSectionAndKey()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);

        const QString file = writeConfig(content);
        const auto read = quorvane::readStationConfig(file);
        QVERIFY(!read.ok());
        const QString expected = file + ": " + reason;
        // Compared as a beginning, so the reader may add more text after the reason.
        QVERIFY2(read.error().startsWith(expected), qPrintable(read.error() + "\nwanted: " + expected));
        const Run run = runStation({"--config", file, "--print-config"});
        QVERIFY(run.finished);
        // A refused configuration ends the program with 2, unlike a failed export, which ends with
        // 1.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
    }

    void shouldPrintTheSettingsSoThatTheyReadBack()
    {
        const QString file = writeConfig(kEnergy + kDevices);
        const Run run = runStation({"--config", file, "--print-config"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.output.split('\n', Qt::SkipEmptyParts);
        // Whole lines are compared, source included: the file's path where the key was given,
        // "default" where it was not. Values come out in their normal form, so "6-8" is printed as
        // 6,7,8 and the blank between the two peak spans is gone.
        for (const QString &wanted : QStringList{
                 "station/timezone=Europe/Berlin # " + file,
                 "tariff/peak=08:00-11:00,18:00-21:00 # " + file,
                 "tariff/flat= # default",
                 "tariff/price.valley= # default",
                 "tariff/currency=元 # " + file,
                 "tariff.summer/months=6,7,8 # " + file,
                 "tariff.summer/days=sat,sun # " + file,
                 "tariff.winter/months=11,12,1,2 # " + file,
                 "meter.smart_meter/max_kw=50 # " + file,
                 "meter.M01/replaced=2027-01-02 10:00:00 # " + file,
                 "meter.M01/old_final=12345.6 # " + file,
                 "meter.M01/new_start=0.25 # " + file,
             }) {
            QVERIFY2(lines.contains(wanted), qPrintable("missing: " + wanted + "\n" + run.output));
        }
        const auto original = quorvane::readStationConfig(file);
        QVERIFY2(original.ok(), qPrintable(original.error()));
        const QByteArray printed = asFile(lines);
        // The printed settings go to a second file, since writeConfig numbers its files; the first
        // one stays as it was.
        const auto again = quorvane::readStationConfig(writeConfig(printed));
        QVERIFY2(again.ok(), qPrintable(again.error() + "\n" + QString::fromUtf8(printed)));
        // Compares the complete energy settings, so a key that is printed wrongly, or not at all,
        // shows here even if it is missing from the list of lines above.
        QVERIFY2(again->site.energy == original->site.energy, printed.constData());
    }

private:
    // Returns the path of a new file with exactly these bytes. A failure ends the whole run
    // through qFatal, because QVERIFY returns without a value and cannot be used in a function
    // that returns one.
    QString writeConfig(const QByteArray &content)
    {
        const QString path = m_dir->filePath(u"energy-%1.conf"_s.arg(++m_files));
        // The destructor closes the file and so flushes it before the caller hands the path to the
        // reader.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Counts on across tests and is raised before use, so the first file is energy-1.conf.
    int m_files = 0;
};

QTEST_GUILESS_MAIN(EnergyConfigTest)
#include "tst_energy_config.moc"
