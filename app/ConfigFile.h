#pragma once

#include "MeterFrames.h"
#include "Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace quorvane {

// The most a configuration file may hold; a longer one is not a configuration.
inline constexpr qint64 kMostConfigBytes = 1024 * 1024;

// The bytes of a configuration file: a regular file (or a link to one) of at most kMostConfigBytes.
// A folder, a device, a FIFO or a socket is refused by its kind before it is opened, and never read.
Result<QByteArray> readConfigFile(const QString &file);

// The most keys a section has by name.
inline constexpr std::size_t kMostSectionKeys = 16;

// A section the station knows: by its whole name ("line"), or a family of sections named
// "family.NAME" ("meter.M01"), each with its keys and the prefixes of keys that name a part of
// their own ("point.temperature").
struct SectionRule
{
    const char *name;
    bool family = false;
    std::array<const char *, kMostSectionKeys> keys{}; // nullptr where a section has fewer
    const char *keyPrefix = nullptr;                   // "di.", "point.": any key of that form
};

// One key=value line of the file, as written.
struct ConfigEntry
{
    QString section; // "line", "meter.M01"
    QString key;     // "port", "point.temperature"
    QString value;
    int line = 0;
};

// The file's keys in file order and by "section/key", each checked against the sections and keys
// the station knows, and the sections in the order they first appear.
struct ConfigEntries
{
    QList<ConfigEntry> entries;
    QHash<QString, qsizetype> byPath; // "section/key" to its index in entries
    QStringList sections;

    const ConfigEntry *find(const QString &section, const QString &key) const;
    // The keys of section that start with prefix, in file order.
    QList<const ConfigEntry *> withPrefix(const QString &section, const QString &prefix) const;
};

// Reads the lines of an INI file against rules. Comments are lines starting with ';' or '#', and
// anything after a ';' on a line. An unknown section or key, a key given twice, a line that is
// neither, or text that is not UTF-8 is refused with the file, the section, the key and the line.
// A typing error in a section's name or a line must not go unnoticed, nor a key given twice, of
// which only one could be used.
Result<ConfigEntries> readConfigEntries(const QString &file, const QByteArray &bytes,
                                        const QList<SectionRule> &rules);

// Where a setting in force came from.
enum class SettingSource
{
    Default,
    File,
    CommandLine
};

// Reads one key's value of the entries, or says why it is refused, in "file: [section] key: why".
// Each value read is marked as the file's in sources.
class ConfigValues
{
public:
    ConfigValues(QString file, const ConfigEntries *entries, QHash<QString, SettingSource> *sources);

    // The text of section/key when the file holds it; false when it does not.
    Result<bool> text(const QString &section, const QString &key, QString *value) const;
    // Twelve digits, or empty where allowed (the broadcast read of the main window's meters).
    Status address(const QString &section, bool emptyAllowed, QString *address) const;
    Status protocol(const QString &section, MeterProtocol *protocol) const;
    // A whole number in decimal, or in hex after 0x as register tables write it.
    Status number(const QString &section, const QString &key, int low, int high, int *number) const;
    // A device or a store text: left out it keeps its default, but an empty one is refused.
    Status named(const QString &section, const QString &key, const QString &example, QString *named) const;

    Failure refuse(const QString &section, const QString &key, const QString &why) const;
    const QString &file() const { return m_file; }

private:
    QString m_file;
    const ConfigEntries *m_entries;
    QHash<QString, SettingSource> *m_sources;
};

QString protocolName(MeterProtocol protocol); // "dlt645-1997", as written in the file

} // namespace quorvane
