#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

// Every text the operator reads about the line, the readings and the store, whether in the main
// window or on the headless logger's standard error: one table, so both say the same thing.
namespace quorvane::texts {

QString title();
QString openButton();
QString closeButton();
QString historyPlaceholder();

// The status line, and the headless logger's notes of the same events.
QString portOpened();
QString portClosed();
QString portOpenFailed();
QString portLost();

// The cycle counter line (Text6).
QString trigger(int count);

QString bufferEmpty();
QString lineSilent();

// The trace boxes' leads, and the names the headless logger prints before each reading.
QString smartTrace();
QString digitalTrace();
QString temperatureTrace();
QString smartMeter();
QString digitalMeter();
QString temperature();

// What the window tells of the line at a glance: the serial device in use, whether automatic
// polling is on, when a reading last arrived (invalid: none yet).
QString deviceInUse(const QString &device);
QString automaticState(bool on);
QString lastReading(const QDateTime &at);
// How old a reading is, as the age is told ("12 秒"), marked when it is stale.
QString readingAge(const QString &age, bool stale);
// A moment as the operator reads it on the station's clock.
QString moment(const QDateTime &at);

QString openFailure(const QString &device, const QString &reason);
// The port is held by another program: the process that holds its lock file (pid 0: not known)
// and the name it runs under (empty: not known).
QString portInUse(const QString &device, qint64 pid, const QString &program);
// The headless logger reopens by itself: the reason and how often it tries.
QString openRetrying(const QString &device, const QString &reason, int everySeconds);
QString lostWarning(const QString &device, const QString &reason, bool reopening);
QString restored(const QString &device);

QString badHexCharacter(QChar character, int position);
QString portClosedForSend();
QString portClosedForReceive();
QString sendFailed(const QString &reason);
QString settingsFailed(const QString &reason);

// A broadcast read fails on this line: two meters garble each other's replies (garbled), or only
// one meter answers it. `pairedRead`: the one read of both meters (neither meter shows a reading),
// else a meter's own broadcast read (the meter without an address gets none). The remedy: each
// meter read at its own address.
QString meterAddressesNeeded(bool garbled, bool pairedRead);

QString storeProblem(const QString &where, const QString &why);
QString storeRecovered();
QString rowsWaitIn(const QString &spool);
// Where the rows wait when the spool refused them too (a full disk holds both files).
QString rowsOnlyInMemory(const QString &spool);
// The queue of waiting rows was full and the oldest were given up.
QString droppedRows(qint64 total);
// The spool file cannot be written and rows wait in memory only.
QString memoryOnly(const QString &spool, const QString &why);
QString rowsLeftAtStop(qint64 pending, qint64 spooled, const QString &spool);
QString outputClosed();
// The word that starts a headless line of an alarm's change.
QString alarmWord();
// A backup of the store (--backup-every) failed; the next is tried a period later.
QString backupFailed(const QString &copy, const QString &why);
QString backupMade(const QString &copy);

// A window's text made one line, for a log that keeps one event per line.
QString oneLine(const QString &text);

} // namespace quorvane::texts
