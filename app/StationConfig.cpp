#include "StationConfig.h"

#include "AddressText.h"

#include <QFile>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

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
constexpr int kLastFirstRegister = 65534; // two registers are read from it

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

// One key=value line of the file, as written.
struct Entry
{
    QString value;
    int line = 0;
};

// The value after '=': up to a ';' that is not inside double quotes, without the blanks around it
// and without the quotes of a quoted value. Nothing else is unescaped, so a device or a file name
// stands as written.
QString valueOf(QStringView text)
{
    qsizetype end = 0;
    bool quoted = false;
    for (; end < text.size(); ++end) {
        if (text[end] == u'"')
            quoted = !quoted;
        else if (text[end] == u';' && !quoted)
            break;
    }
    QString value = text.left(end).trimmed().toString();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The file's keys by "section/key", each checked against the sections and keys the station knows.
// A typing error in a section's name or a line must not go unnoticed, nor a key given twice, of
// which only one could be used.
Result<QHash<QString, Entry>> readEntries(const QString &file, const QByteArray &bytes)
{
    QHash<QString, Entry> entries;
    const KnownSection *current = nullptr;
    QString currentName;
    int number = 0;
    for (QByteArrayView raw : bytes.split('\n')) {
        ++number;
        if (number == 1 && raw.startsWith("\xEF\xBB\xBF"))
            raw = raw.sliced(3);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(raw);
        if (utf8.hasError() || raw.contains('\0'))
            return fail(QString("%1: line %2 is not UTF-8 text").arg(file).arg(number));
        const QString line = decoded.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QString rest = close < 0 ? QString() : line.mid(close + 1).trimmed();
            if (close < 0 || !(rest.isEmpty() || rest.startsWith(';')))
                return fail(
                    QString("%1: line %2: \"%3\" is not a [section] line").arg(file).arg(number).arg(line));
            currentName = line.mid(1, close - 1).trimmed();
            current = sectionNamed(currentName);
            if (!current)
                return fail(QString("%1: [%2]: unknown section on line %3; the sections are %4")
                                .arg(file, currentName)
                                .arg(number)
                                .arg(sectionList()));
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return fail(QString("%1: line %2: \"%3\" is neither a [section] nor a key=value line")
                            .arg(file)
                            .arg(number)
                            .arg(line));
        const QString key = line.left(equals).trimmed();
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
        const QString path = currentName + '/' + key;
        if (const auto earlier = entries.constFind(path); earlier != entries.constEnd())
            return fail(QString("%1: [%2] %3: given on line %4 and again on line %5; give each key once")
                            .arg(file, currentName, key)
                            .arg(earlier->line)
                            .arg(number));
        entries.insert(path, Entry{valueOf(QStringView(line).mid(equals + 1)), number});
    }
    return entries;
}

// Reads one key's value, or says why it is refused.
class ValueReader
{
public:
    ValueReader(const QString &file, const QHash<QString, Entry> *entries, StationConfig *config)
        : m_file(file)
        , m_entries(entries)
        , m_config(config)
    {}

    // The text of section/key when the file holds it; false when it does not.
    Result<bool> text(const QString &section, const QString &key, QString *value)
    {
        const QString path = section + '/' + key;
        const auto entry = m_entries->constFind(path);
        if (entry == m_entries->constEnd())
            return false;
        *value = entry->value;
        if (value->contains(" #") || value->contains("\t#"))
            return refuse(section, key,
                          QString("\"%1\" has a '#' comment after the value; there only ';' starts a comment")
                              .arg(*value));
        m_config->sources.insert(path, SettingSource::File);
        return true;
    }

    Status address(const QString &section, QString *address)
    {
        QString value;
        const Result<bool> found = text(section, "address", &value);
        if (!found || !*found)
            return found ? Status() : found.failure();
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
        const int read = hex ? value.mid(2).toInt(&ok, 16) : value.toInt(&ok, 10);
        if (!ok || (hex && value.size() == 2))
            return refuse(section, key, QString("\"%1\" is not a number").arg(value));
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
        if (value.isEmpty())
            return refuse(section, key, QString("is empty; give %1, or leave the key out").arg(example));
        *named = value;
        return {};
    }

private:
    Failure refuse(const QString &section, const QString &key, const QString &why) const
    {
        return fail(QString("%1: [%2] %3: %4").arg(m_file, section, key, why));
    }

    QString m_file;
    const QHash<QString, Entry> *m_entries;
    StationConfig *m_config;
};

} // namespace

QString protocolName(MeterProtocol protocol)
{
    return protocol == MeterProtocol::Dlt645_2007 ? QStringLiteral("dlt645-2007")
                                                  : QStringLiteral("dlt645-1997");
}

namespace {

// What a file that is not a regular one is, for the reason it is refused.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

} // namespace

Result<QByteArray> readConfigFile(const QString &file)
{
    const auto refused = [&file](const QString &why) {
        return fail(QString("%1: cannot read the configuration file: %2").arg(file, why));
    };
    const QString tooLarge =
        QString("it holds more than %1 bytes, more than any configuration file").arg(kMostConfigBytes);
    const QByteArray path = QFile::encodeName(file);
    // The kind is known before the file is opened, so that a FIFO without a writer cannot block the
    // start and a device such as /dev/zero or /dev/urandom is never read.
    struct stat before = {};
    if (::stat(path.constData(), &before) != 0)
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(before.st_mode))
        return refused(QString("it is %1, not a regular file").arg(kindOf(before.st_mode)));
    if (before.st_size > kMostConfigBytes)
        return refused(tooLarge);

    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray bytes;
    QString failure;
    struct stat opened = {};
    // The name may have been pointed elsewhere between the two looks: what was opened counts.
    if (::fstat(fd, &opened) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(opened.st_mode))
        failure = QString("it is %1, not a regular file").arg(kindOf(opened.st_mode));
    else {
        bytes.resize(kMostConfigBytes + 1);
        qsizetype filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failure = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (got == 0)
                break;
            filled += got;
        }
        bytes.truncate(filled);
    }
    ::close(fd);
    if (!failure.isEmpty())
        return refused(failure);
    if (bytes.size() > kMostConfigBytes)
        return refused(tooLarge);
    return bytes;
}

Result<StationConfig> readStationConfig(const QString &file)
{
    Result<QByteArray> bytes = readConfigFile(file);
    if (!bytes)
        return bytes.failure();
    return parseStationConfig(file, *bytes);
}

Result<StationConfig> parseStationConfig(const QString &file, const QByteArray &bytes)
{
    const Result<QHash<QString, Entry>> entries = readEntries(file, bytes);
    if (!entries)
        return entries.failure();
    StationConfig config;
    config.file = file;
    ValueReader read(file, &*entries, &config);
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
    if (!config.smartMeter.address.isEmpty() && config.smartMeter.address == config.digitalMeter.address)
        return fail(QString("%1: [smart_meter] address and [digital_meter] address are both %2: each meter "
                            "has an address of its own")
                        .arg(file, config.smartMeter.address));
    return config;
}

LinePlan linePlanOf(const StationConfig &config)
{
    const auto planned = [](const MeterConfig &meter) {
        PlannedMeter out;
        out.protocol = meter.protocol;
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
        line("store/database", withoutPassword(config.database)),
    };
}

} // namespace quorvane
