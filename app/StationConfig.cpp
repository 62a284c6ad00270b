/*
 * Turns an INI file into a StationConfig, and a StationConfig into the plan for the line or into
 * printable text. Reading goes over the file twice: the raw bytes are checked line by line against
 * a table of known sections and keys, then QSettings parses the file and a reader object checks
 * each value before storing it. Where a value came from the file, its "section/key" path is noted
 * in the config's sources, which the printing looks up under the same path. A refusal at either
 * stage means that no config is returned, only a reason.
 */
#include "StationConfig.h"

#include <QFile>
#include <QSettings>

#include <array>

namespace quorvane {

namespace {

// The layout check and its messages both work from these rows. A new key needs a row entry here, a
// read in readStationConfig and a line in configLines; without the entry checkLayout refuses it.
struct KnownSection
{
    const char *name;
    std::array<const char *, 2> keys; // nullptr where a section has fewer
};

// In the order the settings are printed.
constexpr std::array<KnownSection, 5> kSections{{
    {"line", {"port", nullptr}},
    {"smart_meter", {"address", "protocol"}},
    {"digital_meter", {"address", "protocol"}},
    {"temperature_module", {"slave", "register"}},
    {"store", {"database", nullptr}},
}};

constexpr int kFirstSlave = 1;
constexpr int kLastSlave = 247;
// 65534 + 1 = 65535 is the last value 16 bits hold, so the second register still has a number and
// the quint16 cast in linePlanOf loses nothing.
constexpr int kLastFirstRegister = 65534; // two registers are read from it

// The match is case-sensitive, so "[Line]" is unknown. The pointer leads into the constant table
// and stays valid; nullptr means no such section.
const KnownSection *sectionNamed(const QString &name)
{
    for (const KnownSection &section : kSections) {
        if (name == QLatin1String(section.name))
            return &section;
    }
    return nullptr;
}

bool hasKey(const KnownSection &section, const QString &key)
{
    // The null test matters beyond skipping a slot: a QLatin1String made from nullptr equals an
    // empty string, so a line such as "=5" under [line] would otherwise pass as a known key.
    for (const char *known : section.keys) {
        if (known && key == QLatin1String(known))
            return true;
    }
    return false;
}

QString keysOf(const KnownSection &section)
{
    QStringList keys;
    for (const char *known : section.keys) {
        if (known)
            keys << QString::fromLatin1(known);
    }
    return keys.join(", ");
}

QString sectionList()
{
    QStringList names;
    for (const KnownSection &section : kSections)
        names << QString("[%1]").arg(section.name);
    return names.join(", ");
}

// The layout, line by line, before QSettings reads the values: QSettings skips a line without '='
// and an empty section without a word, and takes "#key=value" for a key, so a typing error in a
// section's name or a line would otherwise go unnoticed.
Status checkLayout(const QString &file, const QByteArray &bytes)
{
    // Stays null until the first section line, which is how a key placed too early is noticed.
    const KnownSection *current = nullptr;
    QString currentName;
    int number = 0;
    // The list made by split lives until the loop ends, so the views into its parts stay valid. A
    // file with CRLF line ends leaves a '\r' on each part, which trimmed() removes below.
    for (QByteArrayView raw : bytes.split('\n')) {
        ++number;
        // These three bytes are the UTF-8 byte order mark, which belongs only at the start of a
        // file, so later lines are not tested for it.
        if (number == 1 && raw.startsWith("\xEF\xBB\xBF"))
            raw = raw.sliced(3);
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // After the bracket only blanks or a ';' comment may follow: "[line] ; main" passes,
            // "[line] # main" is refused, and so is "[line" without its bracket.
            const QString rest = close < 0 ? QString() : line.mid(close + 1).trimmed();
            if (close < 0 || !(rest.isEmpty() || rest.startsWith(';')))
                return fail(
                    QString("%1: line %2: \"%3\" is not a [section] line").arg(file).arg(number).arg(line));
            // For "[ line ]" the bracket is at index 7, so six characters from index 1 are taken
            // and trimmed to "line".
            currentName = line.mid(1, close - 1).trimmed();
            current = sectionNamed(currentName);
            if (!current)
                return fail(QString("%1: [%2]: unknown section on line %3; the sections are %4")
                                .arg(file, currentName)
                                .arg(number)
                                .arg(sectionList()));
            continue;
        }
        // The first '=' divides the line, so a value may contain more of them. The value itself is
        // left to ValueReader.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return fail(QString("%1: line %2: \"%3\" is neither a [section] nor a key=value line")
                            .arg(file)
                            .arg(number)
                            .arg(line));
        const QString key = line.left(equals).trimmed();
        // QSettings would keep such a key outside the five sections, where no read looks for it,
        // and the setting would silently stay at its default.
        if (!current)
            return fail(QString("%1: %2: key on line %3 before any section; the sections are %4")
                            .arg(file, key)
                            .arg(number)
                            .arg(sectionList()));
        if (!hasKey(*current, key))
            return fail(QString("%1: [%2] %3: unknown key on line %4; [%2] has %5")
                            .arg(file, currentName, key)
                            .arg(number)
                            .arg(keysOf(*current)));
    }
    // An empty file, or one of comments alone, passes too, and the settings then keep their
    // defaults.
    return {};
}

// Reads one key's value, or says why it is refused.
class ValueReader
{
public:
    // The settings and the config are borrowed, not owned, and must outlive the reader.
    ValueReader(const QString &file, QSettings *settings, StationConfig *config)
        : m_file(file)
        , m_settings(settings)
        , m_config(config)
    {}

    // The text of section/key when the file holds it; false when it does not.
    Result<bool> text(const QString &section, const QString &key, QString *value)
    {
        // This path serves as the QSettings key and as the key in sources, so configLines must
        // spell it the same way.
        const QString path = section + '/' + key;
        if (!m_settings->contains(path))
            return false;
        const QVariant stored = m_settings->value(path);
        // A value with commas comes back as a list of its parts.
        *value =
            stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(',') : stored.toString();
        // QSettings cuts an unquoted value at ';' but not at '#', so "port=/dev/ttyUSB0 # left"
        // would give a device name with the comment in it. A '#' with no blank or tab before it is
        // kept as part of the value.
        if (value->contains(" #") || value->contains("\t#"))
            return refuse(section, key,
                          QString("\"%1\" has a '#' comment after the value; there only ';' starts a comment")
                              .arg(*value));
        // Noted before the caller checks the value's form; if that check fails, the whole config
        // is dropped with the note in it.
        m_config->sources.insert(path, SettingSource::File);
        return true;
    }

    Status address(const QString &section, QString *address)
    {
        QString value;
        const Result<bool> found = text(section, "address", &value);
        // Two cases leave early: a failure is passed on, while a key not in the file counts as
        // success and leaves the target at its default. The other typed reads start the same way.
        if (!found || !*found)
            return found ? Status() : found.failure();
        // An empty address is accepted, since it asks for the broadcast read.
        if (!value.isEmpty() && !MeterAddress::fromDigits(value))
            return refuse(section, "address", QString("\"%1\" is not 12 digits").arg(value));
        *address = value;
        return {};
    }

    Status protocol(const QString &section, MeterProtocol *protocol)
    {
        QString value;
        const Result<bool> found = text(section, "protocol", &value);
        if (!found || !*found)
            return found ? Status() : found.failure();
        // Comparing with protocolName keeps the accepted spelling and the printed one the same. An
        // empty value matches neither and is refused, unlike an empty address.
        for (MeterProtocol known : {MeterProtocol::Dlt645_1997, MeterProtocol::Dlt645_2007}) {
            if (value == protocolName(known)) {
                *protocol = known;
                return {};
            }
        }
        return refuse(section, "protocol", QString("\"%1\" is not dlt645-1997 or dlt645-2007").arg(value));
    }

    // A whole number in decimal, or in hex after 0x as register tables write it.
    Status number(const QString &section, const QString &key, int low, int high, int *number)
    {
        QString value;
        const Result<bool> found = text(section, key, &value);
        if (!found || !*found)
            return found ? Status() : found.failure();
        bool ok = false;
        const bool hex = value.startsWith("0x", Qt::CaseInsensitive);
        // "0x35" and "53" both give 53, and a leading zero does not mean octal: "053" is 53 too. A
        // number too large for int clears ok and is refused as not a number.
        const int read = hex ? value.mid(2).toInt(&ok, 16) : value.toInt(&ok, 10);
        if (!ok || (hex && value.size() == 2))
            return refuse(section, key, QString("\"%1\" is not a number").arg(value));
        // Both bounds are allowed values: slave 247 is taken, 248 is refused.
        if (read < low || read > high)
            return refuse(section, key, QString("\"%1\" is outside %2 to %3").arg(value).arg(low).arg(high));
        *number = read;
        return {};
    }

    // A device or a store text: left out it keeps its default, but an empty one is refused.
    Status named(const QString &section, const QString &key, const QString &example, QString *named)
    {
        QString value;
        const Result<bool> found = text(section, key, &value);
        if (!found || !*found)
            return found ? Status() : found.failure();
        // In StationConfig an empty port or database stands for the default, so accepting "port="
        // would record the file as the source of a value it does not give.
        if (value.isEmpty())
            return refuse(section, key, QString("is empty; give %1, or leave the key out").arg(example));
        *named = value;
        return {};
    }

private:
    Failure refuse(const QString &section, const QString &key, const QString &why) const
    {
        // The four texts are filled in by one call, so a "%1" inside a file name or value is not
        // taken for a placeholder.
        return fail(QString("%1: [%2] %3: %4").arg(m_file, section, key, why));
    }

    QString m_file;
    QSettings *m_settings;
    StationConfig *m_config;
};

} // namespace

QString protocolName(MeterProtocol protocol)
{
    return protocol == MeterProtocol::Dlt645_2007 ? QStringLiteral("dlt645-2007")
                                                  : QStringLiteral("dlt645-1997");
}

Result<StationConfig> readStationConfig(const QString &file)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QString("%1: cannot read the configuration file: %2").arg(file, source.errorString()));
    const QByteArray bytes = source.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a cut-off
    // read from a complete one.
    if (source.error() != QFileDevice::NoError)
        return fail(QString("%1: cannot read the configuration file: %2").arg(file, source.errorString()));
    source.close();
    if (Status layout = checkLayout(file, bytes); !layout)
        return layout.failure();

    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return fail(QString("%1: cannot read the configuration file as INI").arg(file));
    StationConfig config;
    config.file = file;
    ValueReader read(file, &settings, &config);
    // The braced list is built in full before the loop starts, so all eight reads run, in this
    // order, even when an early one fails. The loop then returns the first failure in that order.
    for (const Status &status : {
             read.named("line", "port", "a device such as /dev/ttyUSB0", &config.port),
             read.address("smart_meter", &config.smartMeter.address),
             read.protocol("smart_meter", &config.smartMeter.protocol),
             read.address("digital_meter", &config.digitalMeter.address),
             read.protocol("digital_meter", &config.digitalMeter.protocol),
             read.number("temperature_module", "slave", kFirstSlave, kLastSlave, &config.temperatureSlave),
             read.number("temperature_module", "register", 0, kLastFirstRegister,
                         &config.temperatureRegister),
             read.named("store", "database", "an SQLite file or a postgresql:// address", &config.database),
         }) {
        if (!status)
            return status.failure();
    }
    // Two empty addresses are let through, because both meters may be asked by the broadcast read.
    if (!config.smartMeter.address.isEmpty() && config.smartMeter.address == config.digitalMeter.address)
        return fail(QString("%1: [smart_meter] address and [digital_meter] address are both %2: each meter "
                            "has an address of its own")
                        .arg(file, config.smartMeter.address));
    return config;
}

// startSimulator compares this result with a default LinePlan to choose between the fixed answers
// and a simulated site, so a changed default here or there changes that choice.
LinePlan linePlanOf(const StationConfig &config)
{
    const auto planned = [](const MeterConfig &meter) {
        PlannedMeter out;
        out.protocol = meter.protocol;
        // With no digits the planned address stays unset, which stands for the broadcast read.
        if (!meter.address.isEmpty()) {
            if (Result<MeterAddress> address = MeterAddress::fromDigits(meter.address))
                out.address = *address;
        }
        return out;
    };
    LinePlan plan;
    plan.smartMeter = planned(config.smartMeter);
    plan.digitalMeter = planned(config.digitalMeter);
    plan.moduleSlave = config.temperatureSlave;
    plan.moduleRegister = quint16(config.temperatureRegister);
    return plan;
}

// Values are printed as the config holds them, so a caller wanting resolved defaults fills them in
// first, as printConfig does. Filling them in leaves sources alone, and such a line still ends in
// "# default".
QStringList configLines(const StationConfig &config)
{
    const auto line = [&config](const QString &key, const QString &value) {
        QString from;
        switch (config.sourceOf(key)) {
        case SettingSource::Default:
            from = "default";
            break;
        case SettingSource::File:
            from = config.file;
            break;
        case SettingSource::CommandLine:
            from = "command line";
            break;
        }
        // With nothing set, the slave's line reads "temperature_module/slave=3 # default". The
        // register is printed in decimal, so its default 0x35 shows as 53.
        return QString("%1=%2 # %3").arg(key, value, from);
    };
    return {
        line("line/port", config.simulate ? QStringLiteral("simulated bus") : config.port),
        line("smart_meter/address", config.smartMeter.address),
        line("smart_meter/protocol", protocolName(config.smartMeter.protocol)),
        line("digital_meter/address", config.digitalMeter.address),
        line("digital_meter/protocol", protocolName(config.digitalMeter.protocol)),
        line("temperature_module/slave", QString::number(config.temperatureSlave)),
        line("temperature_module/register", QString::number(config.temperatureRegister)),
        line("store/database", config.database),
    };
}

} // namespace quorvane
