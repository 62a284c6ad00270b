#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QTableWidget;

namespace quorvane {

class AlarmMonitor;

// The station's alarms for the operator ("报警"): the active ones above, with whether each was
// acknowledged, and the latest changes of all below, newest first. Everything shown comes from
// the monitor's snapshot, taken again at each change it tells; "确认" acknowledges the active alarm
// chosen above through the monitor, which tells the acknowledgement like any other change.
class AlarmWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AlarmWindow(AlarmMonitor *monitor, QWidget *parent = nullptr);

    // The name of the active alarm chosen in the upper table; empty when none is.
    QString chosenAlarm() const;

private:
    void refresh();
    void showActive();
    void showPast();
    void showAcknowledge();
    void acknowledgeClicked();

    QPointer<AlarmMonitor> m_monitor;
    QTableWidget *m_active = nullptr;
    QTableWidget *m_past = nullptr;
    QPushButton *m_acknowledgeButton = nullptr;
};

} // namespace quorvane
