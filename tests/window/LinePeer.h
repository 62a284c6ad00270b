#pragma once

// The devices' side of the window tests' line. The station opens a fixed path (a symbolic link in
// a temporary folder) that points at the slave; hanging up closes the master and removes the link,
// and reconnecting makes a new pair and links it again, as a USB adapter that is pulled and
// plugged back in comes back under the same name.

#include "PtyPair.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class LinePeer : public PtyPair
{
public:
    LinePeer() { linkDevice(); }
    ~LinePeer() { hangUp(); }

    bool isValid() const { return PtyPair::isValid() && m_dir.isValid(); }
    // The name the station opens: stays the same across hang-ups.
    QString devicePath() const { return m_dir.filePath(QStringLiteral("line")); }

    // The device goes away with the line, as a pulled adapter's node does; the link would otherwise
    // point at whatever pseudo-terminal takes the freed number next.
    void hangUp()
    {
        closeMaster();
        QFile::remove(devicePath());
    }

    bool reconnect()
    {
        hangUp();
        return open() && linkDevice();
    }

private:
    bool linkDevice()
    {
        QFile::remove(devicePath());
        return isValid() && QFile::link(slavePath(), devicePath());
    }

    QTemporaryDir m_dir;
};
