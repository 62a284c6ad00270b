#include "ConfigFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// More sections than any site has: a file of a million short sections is no configuration.
constexpr qsizetype kMostSections = 4096;
constexpr qsizetype kMostNameLength = 32;

QString familyMemberName(const SectionRule &rule)
{
    return QString("[%1.NAME]").arg(QLatin1String(rule.name));
}

// The rule a section's name falls under, and the name of the member of a family.
const SectionRule *ruleOf(const QList<SectionRule> &rules, const QString &section, QString *member)
{
    for (const SectionRule &rule : rules) {
        const QLatin1String name(rule.name);
        if (!rule.family && section == name)
            return &rule;
        if (rule.family && section.startsWith(name) && section.size() > name.size() &&
            section[name.size()] == u'.') {
            *member = section.mid(name.size() + 1);
            return &rule;
        }
    }
    return nullptr;
}

bool hasKey(const SectionRule &rule, const QString &key)
{
    for (const char *known : rule.keys) {
        if (known && key == QLatin1String(known))
            return true;
    }
    return false;
}

QString keysOf(const SectionRule &rule)
{
    QStringList keys;
    for (const char *known : rule.keys) {
        if (known)
            keys << QString::fromLatin1(known);
    }
    if (rule.keyPrefix)
        keys << QString("%1NAME").arg(QLatin1String(rule.keyPrefix));
    return keys.join(", ");
}

QString sectionList(const QList<SectionRule> &rules)
{
    QStringList names;
    for (const SectionRule &rule : rules)
        names << (rule.family ? familyMemberName(rule) : QString("[%1]").arg(QLatin1String(rule.name)));
    return names.join(", ");
}

// A device's, a line's or a point's name: it stands in every reading's point name
// ("M01.energy"), in topics and in SQL values, so it is kept to letters, digits, '_' and '-'.
bool isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return !name.isEmpty() && name.size() <= kMostNameLength && plain.match(name).hasMatch();
}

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

const ConfigEntry *ConfigEntries::find(const QString &section, const QString &key) const
{
    const auto found = byPath.constFind(section + '/' + key);
    return found == byPath.constEnd() ? nullptr : &entries[*found];
}

QList<const ConfigEntry *> ConfigEntries::withPrefix(const QString &section, const QString &prefix) const
{
    QList<const ConfigEntry *> found;
    for (const ConfigEntry &entry : entries) {
        if (entry.section == section && entry.key.startsWith(prefix))
            found << &entry;
    }
    return found;
}

Result<ConfigEntries> readConfigEntries(const QString &file, const QByteArray &bytes,
                                        const QList<SectionRule> &rules)
{
    ConfigEntries read;
    const SectionRule *current = nullptr;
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
            QString member;
            current = ruleOf(rules, currentName, &member);
            if (!current)
                return fail(QString("%1: [%2]: unknown section on line %3; the sections are %4")
                                .arg(file, currentName)
                                .arg(number)
                                .arg(sectionList(rules)));
            if (current->family && !isPlainName(member))
                return fail(QString("%1: [%2]: \"%3\" on line %4 is not a name of letters, digits, '_' and "
                                    "'-' of at most %5 characters")
                                .arg(file, currentName, member)
                                .arg(number)
                                .arg(kMostNameLength));
            if (!read.sections.contains(currentName)) {
                if (read.sections.size() >= kMostSections)
                    return fail(QString("%1: line %2: more than %3 sections, more than any site has")
                                    .arg(file)
                                    .arg(number)
                                    .arg(kMostSections));
                read.sections << currentName;
            }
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
                            .arg(sectionList(rules)));
        const bool prefixed = current->keyPrefix && key.startsWith(QLatin1String(current->keyPrefix));
        if (!hasKey(*current, key) && !prefixed)
            return fail(QString("%1: [%2] %3: unknown key on line %4; [%2] has %5")
                            .arg(file, currentName, key)
                            .arg(number)
                            .arg(keysOf(*current)));
        if (prefixed && !isPlainName(key.mid(qsizetype(qstrlen(current->keyPrefix)))))
            return fail(
                QString("%1: [%2] %3: on line %4, the name after \"%5\" is not one of letters, digits, "
                        "'_' and '-' of at most %6 characters")
                    .arg(file, currentName, key)
                    .arg(number)
                    .arg(QLatin1String(current->keyPrefix))
                    .arg(kMostNameLength));
        const QString path = currentName + '/' + key;
        if (const auto earlier = read.byPath.constFind(path); earlier != read.byPath.constEnd())
            return fail(QString("%1: [%2] %3: given on line %4 and again on line %5; give each key once")
                            .arg(file, currentName, key)
                            .arg(read.entries[*earlier].line)
                            .arg(number));
        read.byPath.insert(path, read.entries.size());
        read.entries << ConfigEntry{currentName, key, valueOf(QStringView(line).mid(equals + 1)), number};
    }
    return read;
}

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

ConfigValues::ConfigValues(QString file, const ConfigEntries *entries, QHash<QString, SettingSource> *sources)
    : m_file(std::move(file))
    , m_entries(entries)
    , m_sources(sources)
{}

Result<bool> ConfigValues::text(const QString &section, const QString &key, QString *value) const
{
    const ConfigEntry *entry = m_entries->find(section, key);
    if (!entry)
        return false;
    *value = entry->value;
    if (value->contains(" #") || value->contains("\t#"))
        return refuse(
            section, key,
            QString("\"%1\" has a '#' comment after the value; there only ';' starts a comment").arg(*value));
    m_sources->insert(section + '/' + key, SettingSource::File);
    return true;
}

Status ConfigValues::address(const QString &section, bool emptyAllowed, QString *address) const
{
    QString value;
    const Result<bool> found = text(section, "address", &value);
    if (!found || !*found)
        return found ? Status() : found.failure();
    if ((!value.isEmpty() || !emptyAllowed) && !MeterAddress::fromDigits(value))
        return refuse(section, "address", QString("\"%1\" is not 12 digits").arg(value));
    *address = value;
    return {};
}

Status ConfigValues::protocol(const QString &section, MeterProtocol *protocol) const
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

Status ConfigValues::number(const QString &section, const QString &key, int low, int high, int *number) const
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

Status ConfigValues::named(const QString &section, const QString &key, const QString &example,
                           QString *named) const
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

Failure ConfigValues::refuse(const QString &section, const QString &key, const QString &why) const
{
    if (key.isEmpty())
        return fail(QString("%1: [%2]: %3").arg(m_file, section, why));
    return fail(QString("%1: [%2] %3: %4").arg(m_file, section, key, why));
}

QString protocolName(MeterProtocol protocol)
{
    return protocol == MeterProtocol::Dlt645_2007 ? QStringLiteral("dlt645-2007")
                                                  : QStringLiteral("dlt645-1997");
}

} // namespace quorvane
