#pragma once

#include <QByteArray>
#include <QString>

namespace quorvane {

// The Prometheus text exposition (version 0.0.4) written family by family: each family's # HELP
// and # TYPE lines, then its samples.
class Exposition
{
public:
    void family(const char *name, const char *type, const char *help)
    {
        m_text += QByteArray("# HELP ") + name + ' ' + help + '\n';
        m_text += QByteArray("# TYPE ") + name + ' ' + type + '\n';
    }

    void sample(const char *name, const QByteArray &labels, const QByteArray &value)
    {
        m_text += name;
        if (!labels.isEmpty())
            m_text += '{' + labels + '}';
        m_text += ' ' + value + '\n';
    }

    void sample(const char *name, const QByteArray &labels, qint64 value)
    {
        sample(name, labels, QByteArray::number(value));
    }

    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};

// name="value", the value's backslashes, double quotes and line ends escaped as the text format
// wants them, so that a station or device named with any of them cannot break a line.
inline QByteArray label(const char *name, const QString &value)
{
    QByteArray escaped = value.toUtf8();
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return name + QByteArray("=\"") + escaped + '"';
}

} // namespace quorvane
