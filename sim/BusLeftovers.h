#pragma once

// What a simulated bus leaves behind when its process dies without stopping it (SIGKILL, a crash):
// the private folder of its device link, and the UUCP lock file the station's serial port took on
// that link. Both carry the process that made them: the folder its pid in its name
// ("quorvane-bus-<pid>-XXXXXX"), the lock file its pid on the first line (ten ASCII digits in the
// HDB form, or the pid, the program and the host one a line as QLockFile writes it).
//
// A leftover is removed only when it is plainly ours and its process is gone: a folder of that
// name owned by this user holding nothing but the link, a lock file on such a link whose pid no
// longer runs on this host. Anything else (a live owner, another user's folder, a lock written on
// another host, a file that cannot be read) is left alone.

#include <QString>
#include <QStringList>

namespace quorvane::sim {

// The prefix of the bus folder's name in the temporary folder.
inline constexpr char kBusFolderPrefix[] = "quorvane-bus-";

// The name pattern of a new bus folder of this process, for QTemporaryDir.
QString busFolderTemplate(const QString &tempDir);

// Where serial ports take their lock files, in the order QSerialPort looks: the first of these that
// exists is where the station's port puts the lock of the link.
QStringList lineLockFolders(const QString &tempDir);

// Whether a process of that id runs (or exists under another user) on this host.
bool processAlive(qint64 pid);

// Removes the bus folders of dead processes in tempDir; returns the paths removed.
QStringList removeStaleBusFolders(const QString &tempDir);
// Removes the lock files of bus links whose process is dead, from each of the folders; returns the
// paths removed.
QStringList removeStaleLineLocks(const QStringList &lockFolders);

} // namespace quorvane::sim
