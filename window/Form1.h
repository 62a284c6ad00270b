#pragma once

#include "AlarmWindow.h"
#include "DeviceDiagnostics.h"
#include "DiagnosticsWindow.h"
#include "PortControls.h"
#include "Twips.h"

#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QTimer;

class QAction;
class QCloseEvent;
class QContextMenuEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace quorvane {

class AlarmMonitor;
class Station;

// The station's main window: the request box, the received bytes, the three instrument panels with
// their readings, the port and mode buttons. It only shows what its Station reports and forwards
// the operator's clicks; the port, the timers and the readings live in the Station.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    // With no station given the window makes and owns its own; a given one is not owned.
    explicit Form1(Station *station = nullptr, QWidget *parent = nullptr);
    ~Form1() override;

    Station *station() const { return m_station; }

    // The start-up sequence: configures the port (port 1, or deviceOverride when not empty), opens
    // it, shows the window and writes the status; fills the request box with the meter request
    // and empties the other boxes. Sends nothing and starts no timer. When the port cannot be
    // opened the status says so, a box gives the reason, and sending and automatic mode stay off.
    void startUp(const QString &deviceOverride = QString());

    // What "数据库" opens. Without one, an empty placeholder window stands in for the history.
    void setHistoryOpener(std::function<void()> opener);
    // What "测点历史…" on the window's context menu (or F3) opens; without one the entry is off.
    void setPointHistoryOpener(std::function<void()> opener);
    // What "能耗统计…" on the window's context menu (or F4) opens; without one the entry is off.
    void setEnergyOpener(std::function<void()> opener);

    // The text of the status line Picture1.
    QString statusText() const;

    // The per-device diagnostics beside the window ("通讯诊断…" on the window's context menu, or
    // F2): one window, made at the first showing and raised when shown again.
    void showDiagnostics();
    // The diagnostics window, or null before it was first shown.
    DiagnosticsWindow *diagnosticsWindow() const { return m_diagnosticsWindow; }
    // Called with the diagnostics window when it is made, before it is placed (to show the site's
    // devices in it, at the size they need).
    void setDiagnosticsSetUp(std::function<void(DiagnosticsWindow *)> setUp)
    {
        m_diagnosticsSetUp = std::move(setUp);
    }

    // The station's alarms: the red marker with the count of active ones (hidden while none is, so
    // that the window looks as it always did), and "报警…" on the context menu (or F5) and a
    // click on the marker open the alarm window. Without a monitor the entry is off.
    void setAlarmMonitor(AlarmMonitor *monitor);
    // The alarm window: one, made at the first showing and raised when shown again.
    void showAlarms();
    // The alarm window, or null before it was first shown.
    AlarmWindow *alarmWindow() const { return m_alarmWindow; }

    static QString applicationTitle();

public slots:
    // A failure of the store: shown once, non-modal, until showStoreRecovered() says it is over.
    void showStoreProblem(const QString &where, const QString &why);
    void showStoreRecovered();
    // A further notice about the store's rows, shown under a failure already shown.
    void showStoreNotice(const QString &where, const QString &text);
    // Rows given up by the full queue in memory (total since the start), shown under the failure.
    void showRowsDropped(const QString &where, qint64 total);

signals:
    // "退出" or the title-bar close button: the program ends right after this.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildTabOrder();
    void buildDiagnosticsEntry();
    void buildAlarmEntry();
    void showAlarmCount();
    void connectStation();
    // The tooltips that tell the state: the serial device, the mode, each value's last arrival.
    void showLineTips();
    void showValueTips();

    void writeStatus(const QString &text);
    // An answer to what the operator just did; the window waits for its OK, the timers go on.
    void tell(const QString &text);
    // A warning that arose by itself; non-modal, and never a second one while one is open.
    // Returns whether the box now shows this text.
    enum class Warning
    {
        LineSilent,
        PortLost,
        PortRestored,
        Store,
        StoreRecovered,
        MeterAddresses
    };
    bool warn(Warning about, const QString &text, bool replaceShown = false);
    // The store's failure with the notices that followed it, in one box.
    void showStoreTexts();
    void endProgram();

    void portButtonClicked();
    void clearClicked();
    void automaticClicked();
    void manualClicked();
    void meterSettingsClicked();
    void modbusSettingsClicked();
    void databaseClicked();
    void sendClicked();
    void receiveClicked();

    void showPort(PortState state);
    void showOpenFailure(const QString &reason);
    void handlePortLost(const QString &reason);
    void handlePortRestored();

    Station *m_station = nullptr;
    std::function<void()> m_historyOpener;
    std::function<void()> m_pointHistoryOpener;
    std::function<void()> m_energyOpener;
    std::function<void(DiagnosticsWindow *)> m_diagnosticsSetUp;
    QPointer<QWidget> m_placeholderHistory;

    QPushButton *m_portButton = nullptr;           // Command1
    QPushButton *m_clearButton = nullptr;          // Command2
    QPushButton *m_sendButton = nullptr;           // Command3
    QPushButton *m_receiveButton = nullptr;        // Command4
    QPushButton *m_exitButton = nullptr;           // Command5
    QPushButton *m_automaticButton = nullptr;      // Command6
    QPushButton *m_manualButton = nullptr;         // Command7
    QPushButton *m_meterSettingsButton = nullptr;  // Command8
    QPushButton *m_modbusSettingsButton = nullptr; // Command9
    QPushButton *m_databaseButton = nullptr;       // Command10
    QLineEdit *m_requestBox = nullptr;             // Text1
    QPlainTextEdit *m_receivedBox = nullptr;       // Text2
    QLineEdit *m_smartTraceBox = nullptr;          // Text3
    QLineEdit *m_digitalTraceBox = nullptr;        // Text4
    QLineEdit *m_temperatureTraceBox = nullptr;    // Text5
    QLineEdit *m_triggerBox = nullptr;             // Text6
    QLineEdit *m_smartKwhBox = nullptr;            // Text7
    QLineEdit *m_digitalKwhBox = nullptr;          // Text8
    QLineEdit *m_celsiusBox = nullptr;             // Text9
    QLabel *m_statusLine = nullptr;                // Picture1
    QGroupBox *m_digitalFrame = nullptr;           // Frame1
    QGroupBox *m_smartFrame = nullptr;             // Frame2
    QGroupBox *m_temperatureFrame = nullptr;       // Frame3
    QLabel *m_temperatureImage = nullptr;          // Image1
    QLabel *m_digitalImage = nullptr;              // Image2
    QLabel *m_smartImage = nullptr;                // Image3

    QAction *m_diagnosticsAction = nullptr;
    QAction *m_pointHistoryAction = nullptr;
    QAction *m_energyAction = nullptr;
    QAction *m_alarmAction = nullptr;
    QLabel *m_alarmMarker = nullptr;
    QPointer<AlarmMonitor> m_alarmMonitor;
    QPointer<AlarmWindow> m_alarmWindow;
    QMenu *m_contextMenu = nullptr;
    QPointer<DiagnosticsWindow> m_diagnosticsWindow;
    // When the value boxes last got a reading (the meters' pair comes in one reply).
    QDateTime m_smartShownAt;
    QDateTime m_digitalShownAt;
    QDateTime m_temperatureShownAt;
    QTimer *m_valueTips = nullptr; // the readings' ages in the tooltips grow by the second

    QMessageBox *m_notice = nullptr;
    QMessageBox *m_warning = nullptr;
    Warning m_warningAbout = Warning::LineSilent;
    PortState m_portState = PortState::Closed;
    bool m_storeProblem = false;
    QString m_storeFailure;
    QStringList m_storeNotes;
    QString m_droppedNote;
    // The meter whose request the meter settings button shows next, when each meter has its own.
    PolledDevice m_shownMeter = PolledDevice::SmartMeter;
    bool m_ending = false;
};

} // namespace quorvane
