#pragma once

#include "DeviceDiagnostics.h"

#include <QWidget>

class QLabel;
class QTableWidget;
class QTimer;

namespace quorvane {

class Station;

// What the polling saw of each device, as a table beside the main window: the requests sent and
// how each was answered (good, damaged frame, error reply, no reply), the time of the last good
// reply, and above it the serial device, whether automatic polling runs and the last reading.
// Non-modal; it reads its Station once a second while shown and never changes it.
class DiagnosticsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DiagnosticsWindow(const Station *station, QWidget *parent = nullptr);

    // Reads the station's counters into the table and the lines above it.
    void refresh();

    // The columns of the table, in their order.
    enum Column
    {
        RequestsColumn,
        GoodColumn,
        BadFrameColumn,
        ErrorColumn,
        MissingColumn,
        LastGoodColumn,
        ColumnCount
    };
    // The table's row of a device.
    static int row(PolledDevice device) { return static_cast<int>(device); }

    static constexpr int kRefreshIntervalMs = 1000;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fitTable();

    const Station *m_station;
    QLabel *m_device = nullptr;
    QLabel *m_automatic = nullptr;
    QLabel *m_lastReading = nullptr;
    QTableWidget *m_table = nullptr;
    QTimer *m_refresh = nullptr;
};

} // namespace quorvane
