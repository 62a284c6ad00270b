/*
 * Builds the main window at fixed positions, shows what its Station reports and turns the
 * operator's clicks into calls on that Station. The constructor creates the controls before
 * anything that uses their pointers; startUp then opens the port, shows the window and fills in
 * the first request. Readings arrive as Station signals, which write the trace and value boxes and
 * stamp the time from which the tooltips work out an age. Port changes meet in showPort, which
 * sets the status line and the buttons from one state. The diagnostics and alarm windows are made
 * on first use and kept, and closing the window or pressing the exit button ends the whole program
 * through endProgram.
 */
#include "Form1.h"

#include "AlarmMonitor.h"
#include "DiagnosticsWindow.h"
#include "HexConvert.h"
#include "OperatorTexts.h"
#include "Placement.h"
#include "PointFreshness.h"
#include "Requests.h"
#include "SitePointsModel.h"
#include "SongFont.h"
#include "Station.h"
#include "StationBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <QTimer>

namespace quorvane {

namespace {

constexpr qreal kWindowPoints = 14.25;
constexpr qreal kControlPoints = 9;
constexpr qreal kLargePoints = 12;
// The ages in the value tooltips are worked out anew at this interval, so they go on growing while
// no reading arrives.
constexpr int kValueTipsMs = 1000;

const QColor kValueBoxCyan(0, 255, 255);

// The parent owns the new widget through Qt's object tree, so callers keep plain pointers and
// delete nothing. The font is set on the widget itself because the window's own larger font would
// otherwise be inherited.
template <typename W> W *place(QWidget *parent, const char *name, const QRect &geometry, qreal points)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    widget->setFont(songFont(points));
    return widget;
}

} // namespace

// Without a station the window makes its own as a child, which goes with it; a station passed in
// keeps the owner it had and must outlive the window's use of it.
Form1::Form1(Station *station, QWidget *parent)
    : QWidget(parent)
    , m_station(station ? station : new Station(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(texts::title());
    setFont(songFont(kWindowPoints));
    QPalette windowPalette = palette();
    // The window takes the background colour of menus rather than the default window colour.
    windowPalette.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
    setPalette(windowPalette);
    setAutoFillBackground(true);
    // The controls stand at absolute positions with no layout, so a resized window would leave
    // them where they are; the size is therefore fixed.
    setFixedSize(twips(10215), twips(6330));
    move(twips(5385), twips(1725));

    // The order of these calls matters: the tab order and the tips use the controls, and the alarm
    // entry adds itself to the context menu that buildDiagnosticsEntry creates.
    buildControls();
    buildTabOrder();
    buildDiagnosticsEntry();
    buildAlarmEntry();
    connectStation();
    showLineTips();
    showValueTips();
    m_valueTips = new QTimer(this);
    m_valueTips->setInterval(kValueTipsMs);
    connect(m_valueTips, &QTimer::timeout, this, &Form1::showValueTips);
    m_valueTips->start();
}

Form1::~Form1()
{
    // The placeholder window has no parent, so it would outlive this window if it were still open.
    delete m_placeholderHistory.data();
}

QString Form1::applicationTitle()
{
    return texts::title();
}

void Form1::buildControls()
{
    // Creation order is the stacking order: pictures beneath, frames over them, value boxes on top.
    const QPixmap meterPanel(QStringLiteral(":/panels/meter-panel.jpg"));
    const QPixmap temperaturePanel(QStringLiteral(":/panels/temperature-panel.jpg"));
    // The picture is stretched to the label's rectangle whatever its own size, so a replacement
    // image needs no particular dimensions, though other proportions will be distorted.
    auto image = [this](const char *name, const QRect &geometry, const QPixmap &panel) {
        QLabel *label = place<QLabel>(this, name, geometry, kControlPoints);
        label->setFrameShape(QFrame::Box);
        label->setLineWidth(1);
        label->setPixmap(panel);
        label->setScaledContents(true);
        return label;
    };
    m_smartImage = image("Image3", twipsRect(120, 2760, 2775, 2475), meterPanel);
    m_digitalImage = image("Image2", twipsRect(3720, 2760, 2775, 2475), meterPanel);
    m_temperatureImage = image("Image1", twipsRect(7320, 2760, 2775, 2415), temperaturePanel);

    const QPalette system = QApplication::palette();
    // The background colour shows because the box fills itself; setting the palette alone would
    // leave the picture beneath visible through it.
    auto frame = [this](const char *name, const QString &caption, const QRect &geometry,
                        const QColor &background, const QColor &captionColour) {
        QGroupBox *box = place<QGroupBox>(this, name, geometry, kLargePoints);
        box->setTitle(caption);
        QPalette colours = box->palette();
        colours.setColor(QPalette::Window, background);
        colours.setColor(QPalette::WindowText, captionColour);
        box->setPalette(colours);
        box->setAutoFillBackground(true);
        return box;
    };
    m_smartFrame = frame("Frame2", tr("智能表电能Kwh"), twipsRect(360, 3000, 2155, 855),
                         system.color(QPalette::ButtonText), Qt::white);
    m_digitalFrame = frame("Frame1", tr("数字表电能Kwh"), twipsRect(3960, 3000, 2155, 855), Qt::black,
                           system.color(QPalette::HighlightedText));
    m_temperatureFrame = frame("Frame3", tr("Modbus-RTU温度℃"), twipsRect(7560, 3000, 2155, 855),
                               system.color(QPalette::ButtonText), system.color(QPalette::HighlightedText));

    // The value boxes are children of the window, not of the frames, so their coordinates are the
    // window's. The smart meter's frame spans 360 to 2515 across and 3000 to 3855 down, and its
    // box, 960 to 1860 by 3360 to 3675, falls inside it. Moving a frame therefore means moving its
    // box as well.
    auto valueBox = [this](const char *name, const QRect &geometry) {
        QLineEdit *box = place<QLineEdit>(this, name, geometry, kLargePoints);
        box->setAlignment(Qt::AlignCenter);
        QPalette colours = box->palette();
        colours.setColor(QPalette::Base, kValueBoxCyan);
        box->setPalette(colours);
        return box;
    };
    m_smartKwhBox = valueBox("Text7", twipsRect(960, 3360, 900, 315));
    m_digitalKwhBox = valueBox("Text8", twipsRect(4560, 3360, 885, 315));
    m_celsiusBox = valueBox("Text9", twipsRect(8160, 3360, 825, 330));

    // The handler is a member function of the form, passed straight to connect, so each button's
    // action can be read where the button is created.
    auto button = [this](const char *name, const QString &caption, const QRect &geometry, auto clicked) {
        QPushButton *b = place<QPushButton>(this, name, geometry, kControlPoints);
        b->setText(caption);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, clicked);
        return b;
    };
    m_meterSettingsButton =
        button("Command8", tr("自由口设置"), twipsRect(120, 120, 1215, 375), &Form1::meterSettingsClicked);

    m_statusLine = place<QLabel>(this, "Picture1", twipsRect(3600, 120, 1455, 375), kLargePoints);
    m_statusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_statusLine->setWordWrap(false);
    m_statusLine->setIndent(0); // the text starts at the top left, as on a picture box
    // A label takes no focus by default; this lets the status line hold its place in the tab order
    // set in buildTabOrder.
    m_statusLine->setFocusPolicy(Qt::TabFocus);

    m_portButton =
        button("Command1", texts::openButton(), twipsRect(5280, 120, 1215, 375), &Form1::portButtonClicked);
    m_databaseButton =
        button("Command10", tr("数据库"), twipsRect(8880, 120, 1215, 375), &Form1::databaseClicked);

    // The operator may edit this text freely: sendClicked parses whatever stands here at that
    // moment, not the request that was last filled in.
    m_requestBox = place<QLineEdit>(this, "Text1", twipsRect(120, 600, 4935, 1455), kControlPoints);
    m_requestBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_receivedBox = place<QPlainTextEdit>(this, "Text2", twipsRect(5280, 600, 4815, 1455), kControlPoints);
    m_receivedBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_receivedBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hex text has no spaces: wrap it anywhere so a long reply stays readable within the box.
    m_receivedBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Otherwise Tab would be typed into the text and the keyboard could not leave the box that
    // way.
    m_receivedBox->setTabChangesFocus(true);

    m_modbusSettingsButton =
        button("Command9", tr("ModBus设置"), twipsRect(120, 2160, 1215, 375), &Form1::modbusSettingsClicked);
    m_sendButton = button("Command3", tr("发送"), twipsRect(3840, 2160, 1215, 375), &Form1::sendClicked);
    m_receiveButton =
        button("Command4", tr("接收"), twipsRect(5280, 2160, 1215, 375), &Form1::receiveClicked);
    m_clearButton = button("Command2", tr("清空"), twipsRect(8760, 2280, 1335, 375), &Form1::clearClicked);

    auto traceBox = [this](const char *name, const QRect &geometry) {
        return place<QLineEdit>(this, name, geometry, kControlPoints);
    };
    // The two meter pictures end at 2760 + 2475 = 5235 and the temperature picture at 2760 + 2415
    // = 5175, while the trace boxes start at 5160. They overlap by 75 and 15 twips, which is why
    // the stacking is settled again below.
    m_smartTraceBox = traceBox("Text3", twipsRect(120, 5160, 2775, 375));
    m_digitalTraceBox = traceBox("Text4", twipsRect(3720, 5160, 2775, 375));
    m_temperatureTraceBox = traceBox("Text5", twipsRect(7320, 5160, 2775, 375));

    m_automaticButton =
        button("Command6", tr("自动发送"), twipsRect(120, 5760, 1215, 375), &Form1::automaticClicked);
    m_manualButton =
        button("Command7", tr("手动发送"), twipsRect(1680, 5760, 1215, 375), &Form1::manualClicked);
    m_triggerBox = traceBox("Text6", twipsRect(4800, 5835, 975, 270));
    m_exitButton = button("Command5", tr("退出"), twipsRect(8760, 5760, 1335, 375), &Form1::endProgram);

    // The trace boxes overlap the foot of the pictures; keep every picture beneath them.
    for (QLabel *picture : {m_temperatureImage, m_digitalImage, m_smartImage})
        picture->lower();
    // The value boxes lie over their frames, so they go to the top once the pictures have gone to
    // the bottom.
    for (QLineEdit *value : {m_smartKwhBox, m_digitalKwhBox, m_celsiusBox})
        value->raise();

    // The boxes are made once and kept as children of the window, so a later message can reuse
    // them instead of piling up new ones.
    auto messageBox = [this](const char *name) {
        auto *box = new StationBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setWindowTitle(texts::title());
        box->setIcon(QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Ok);
        box->setFont(songFont(kControlPoints));
        return box;
    };
    // The notice blocks this window until it is answered, while the warning leaves the controls
    // usable, as it can appear in the middle of other work.
    m_notice = messageBox("noticeBox");
    m_notice->setWindowModality(Qt::WindowModal);
    m_warning = messageBox("warningBox");
    m_warning->setWindowModality(Qt::NonModal);
    m_warning->setIcon(QMessageBox::Warning);
    // A warning comes by itself: it does not take the keyboard from the control the operator is in.
    m_warning->setAttribute(Qt::WA_ShowWithoutActivating);
}

void Form1::buildTabOrder()
{
    // Frames take no focus; every other control in the order of the window's design.
    const QList<QWidget *> order = {
        m_requestBox,      m_portButton,      m_clearButton,         m_exitButton,
        m_sendButton,      m_receiveButton,   m_meterSettingsButton, m_modbusSettingsButton,
        m_smartTraceBox,   m_digitalTraceBox, m_temperatureTraceBox, m_receivedBox,
        m_automaticButton, m_manualButton,    m_databaseButton,      m_digitalKwhBox,
        m_celsiusBox,      m_triggerBox,      m_statusLine,          m_smartKwhBox,
    };
    // Each call links a control to the one before it, so the loop starts at the second entry: 20
    // controls make 19 links. A control added to the window belongs in the list too, or its place
    // depends on when it was created.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    m_requestBox->setFocus();
}

void Form1::buildDiagnosticsEntry()
{
    // Reached from the window's background and the keyboard, so no control has to make room.
    m_diagnosticsAction = new QAction(tr("通讯诊断…"), this);
    m_diagnosticsAction->setObjectName(QStringLiteral("diagnosticsAction"));
    m_diagnosticsAction->setShortcut(QKeySequence(Qt::Key_F2));
    m_diagnosticsAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_diagnosticsAction, &QAction::triggered, this, &Form1::showDiagnostics);
    // The action is added to the window as well as to the menu, because its shortcut works through
    // a widget of the active window and the menu is closed most of the time.
    addAction(m_diagnosticsAction);

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("Form1Menu"));
    m_contextMenu->setFont(songFont(kControlPoints));
    m_contextMenu->addAction(m_diagnosticsAction);

    // The history of every point of the site, beside the main window's own history of its rows.
    m_pointHistoryAction = new QAction(tr("测点历史…"), this);
    m_pointHistoryAction->setObjectName(QStringLiteral("pointHistoryAction"));
    m_pointHistoryAction->setShortcut(QKeySequence(Qt::Key_F3));
    m_pointHistoryAction->setShortcutContext(Qt::WindowShortcut);
    // Off until setPointHistoryOpener supplies something to open; a disabled action does not
    // answer its shortcut either.
    m_pointHistoryAction->setEnabled(false);
    // The opener is looked up when the action fires, so one set or replaced later takes effect
    // without a new connection. The test matters because calling an empty std::function throws.
    connect(m_pointHistoryAction, &QAction::triggered, this, [this] {
        if (m_pointHistoryOpener)
            m_pointHistoryOpener();
    });
    addAction(m_pointHistoryAction);
    m_contextMenu->addAction(m_pointHistoryAction);

    // What the meters' counters mean: the consumption per day and hour, by tariff period.
    m_energyAction = new QAction(tr("能耗统计…"), this);
    m_energyAction->setObjectName(QStringLiteral("energyAction"));
    m_energyAction->setShortcut(QKeySequence(Qt::Key_F4));
    m_energyAction->setShortcutContext(Qt::WindowShortcut);
    // Follows the same rule as the point history: setEnergyOpener switches it on and off.
    m_energyAction->setEnabled(false);
    connect(m_energyAction, &QAction::triggered, this, [this] {
        if (m_energyOpener)
            m_energyOpener();
    });
    addAction(m_energyAction);
    m_contextMenu->addAction(m_energyAction);
}

// Must run after buildDiagnosticsEntry, which creates the menu used here. The marker fits between
// its neighbours: the port button ends at 5280 + 1215 = 6495, the marker runs from 6720 to 8655
// and the database button starts at 8880, which leaves 225 twips on either side.
void Form1::buildAlarmEntry()
{
    m_alarmAction = new QAction(tr("报警…"), this);
    m_alarmAction->setObjectName(QStringLiteral("alarmAction"));
    m_alarmAction->setShortcut(QKeySequence(Qt::Key_F5));
    m_alarmAction->setShortcutContext(Qt::WindowShortcut);
    m_alarmAction->setEnabled(false);
    connect(m_alarmAction, &QAction::triggered, this, &Form1::showAlarms);
    addAction(m_alarmAction);
    m_contextMenu->addAction(m_alarmAction);

    // In the free space of the top row between the port button and "数据库", over nothing, so that
    // showing it moves no control; hidden it leaves the window as it always was.
    m_alarmMarker = place<QLabel>(this, "alarmMarker", twipsRect(6720, 120, 1935, 375), kLargePoints);
    m_alarmMarker->setAlignment(Qt::AlignCenter);
    QPalette colours = m_alarmMarker->palette();
    colours.setColor(QPalette::Window, Qt::red);
    colours.setColor(QPalette::WindowText, Qt::white);
    m_alarmMarker->setPalette(colours);
    m_alarmMarker->setAutoFillBackground(true);
    m_alarmMarker->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches the marker's mouse events instead.
    m_alarmMarker->installEventFilter(this);
    m_alarmMarker->hide();
}

// Replaces the monitor whose count the marker shows; null turns the menu entry off and hides the
// marker. The old monitor is disconnected from this window first, so its changes no longer refresh
// the count, while its other listeners stay connected.
void Form1::setAlarmMonitor(AlarmMonitor *monitor)
{
    if (m_alarmMonitor)
        disconnect(m_alarmMonitor, nullptr, this, nullptr);
    m_alarmMonitor = monitor;
    m_alarmAction->setEnabled(monitor != nullptr);
    if (monitor)
        connect(monitor, &AlarmMonitor::changed, this, &Form1::showAlarmCount);
    // The new monitor may already hold alarms and need not signal a change soon, so the count is
    // read at once.
    showAlarmCount();
}

// Without a monitor the count is 0, and at 0 the marker is hidden. With 3 active alarms it reads
// "报警 3" and is visible.
void Form1::showAlarmCount()
{
    const int active = m_alarmMonitor ? m_alarmMonitor->snapshot().activeCount() : 0;
    m_alarmMarker->setText(tr("报警 %1").arg(active));
    m_alarmMarker->setVisible(active > 0);
}

void Form1::showAlarms()
{
    if (!m_alarmMonitor)
        return;
    // The window is placed when it is created and not again, so later calls bring it forward where
    // the operator left it. Without a screen to ask, the main window's own rectangle stands in for
    // the available area.
    if (!m_alarmWindow) {
        m_alarmWindow = new AlarmWindow(m_alarmMonitor, this);
        const QRect outer = frameGeometry();
        m_alarmWindow->move(placeBeside(outer, m_alarmWindow->frameGeometry().size(),
                                        screen() ? screen()->availableGeometry() : outer));
    }
    m_alarmWindow->show();
    m_alarmWindow->raise();
    m_alarmWindow->activateWindow();
}

// Releasing any mouse button on the marker opens the alarms, and returning true ends the event
// there. Every other event goes on to the base class.
bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_alarmMarker && event->type() == QEvent::MouseButtonRelease) {
        showAlarms();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// An empty function is accepted and turns the entry off again. The member is tested, not the
// parameter, because the parameter's content is unspecified after the move.
void Form1::setPointHistoryOpener(std::function<void()> opener)
{
    m_pointHistoryOpener = std::move(opener);
    m_pointHistoryAction->setEnabled(bool(m_pointHistoryOpener));
}

void Form1::setEnergyOpener(std::function<void()> opener)
{
    m_energyOpener = std::move(opener);
    m_energyAction->setEnabled(bool(m_energyOpener));
}

void Form1::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, unlike exec, so no nested event loop runs while the menu is open.
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

// The window is created on the first call and then reused, so the set-up function runs once for
// it.
void Form1::showDiagnostics()
{
    if (!m_diagnosticsWindow) {
        m_diagnosticsWindow = new DiagnosticsWindow(m_station, this);
        m_diagnosticsWindow->adjustSize();
        if (m_diagnosticsSetUp)
            m_diagnosticsSetUp(m_diagnosticsWindow);
        // The size is read after adjustSize and the set-up, so the placing reckons with whatever
        // the set-up added.
        const QRect outer = frameGeometry();
        m_diagnosticsWindow->move(placeBeside(outer, m_diagnosticsWindow->frameGeometry().size(),
                                              screen() ? screen()->availableGeometry() : outer));
    }
    m_diagnosticsWindow->show();
    m_diagnosticsWindow->raise();
    m_diagnosticsWindow->activateWindow();
}

// Must be called again after the device or the polling mode changes, since the tips are plain text
// copied from the station at this moment. showPort and the two mode buttons do so.
void Form1::showLineTips()
{
    const QString device = texts::deviceInUse(m_station->device());
    for (QWidget *control : std::initializer_list<QWidget *>{m_portButton, m_statusLine, m_receivedBox})
        control->setToolTip(device);
    const QString mode = texts::automaticState(m_station->automatic());
    m_automaticButton->setToolTip(mode);
    m_manualButton->setToolTip(mode);
}

void Form1::showValueTips()
{
    // The time each box was last given a reading, and how old that reading is now; emptying a box
    // does not make its reading older. The three devices are asked in turn, as often as the line
    // allows, so a reading is stale after the least time any point is given.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // All three boxes are measured against the same moment. A box that has had no reading yet has
    // an invalid time and gets the text without an age, as there is nothing to count from.
    const auto tip = [nowMs](const QDateTime &at) {
        if (!at.isValid())
            return texts::lastReading(at);
        const Freshness freshness = freshnessOf(at.toMSecsSinceEpoch(), std::nullopt, nowMs);
        return texts::lastReading(at) + '\n' +
               texts::readingAge(SitePointsModel::ageText(freshness.ageMs), freshness.stale);
    };
    m_smartKwhBox->setToolTip(tip(m_smartShownAt));
    m_digitalKwhBox->setToolTip(tip(m_digitalShownAt));
    m_celsiusBox->setToolTip(tip(m_temperatureShownAt));
}

// Runs once, from the constructor; a second call would connect the signals twice and show each
// warning twice.
void Form1::connectStation()
{
    // setPlainText replaces the content, so the box holds the latest reply rather than a growing
    // log.
    connect(m_station, &Station::rawReceived, m_receivedBox, &QPlainTextEdit::setPlainText);
    connect(m_station, &Station::meterDecoded, this,
            [this](PolledDevice meter, const QString &trace, const QString &kwh) {
                // Any meter other than the smart one is shown as the digital one, so a further
                // kind of meter would need a branch of its own here.
                if (meter == PolledDevice::SmartMeter) {
                    m_smartTraceBox->setText(texts::smartTrace() + trace);
                    m_smartKwhBox->setText(kwh);
                    m_smartShownAt = QDateTime::currentDateTime();
                } else {
                    m_digitalTraceBox->setText(texts::digitalTrace() + trace);
                    m_digitalKwhBox->setText(kwh);
                    m_digitalShownAt = QDateTime::currentDateTime();
                }
                // Called after the time is stamped, so the tip tells of the new reading at once
                // instead of at the next timer tick.
                showValueTips();
            });
    connect(m_station, &Station::temperatureDecoded, this,
            [this](const QString &trace, const QString &celsius) {
                m_temperatureTraceBox->setText(texts::temperatureTrace() + trace);
                m_celsiusBox->setText(celsius);
                m_temperatureShownAt = QDateTime::currentDateTime();
                showValueTips();
            });
    connect(m_station, &Station::triggerTextChanged, m_triggerBox, &QLineEdit::setText);
    connect(m_station, &Station::lineSilent, this,
            [this] { warn(Warning::LineSilent, texts::lineSilent()); });
    connect(m_station, &Station::meterAddressesNeeded, this, [this](Station::BroadcastTrouble trouble) {
        warn(Warning::MeterAddresses,
             texts::meterAddressesNeeded(trouble == Station::BroadcastTrouble::GarbledReplies,
                                         m_station->linePlan().pairedMeters()));
    });
    connect(m_station, &Station::portLost, this, &Form1::handlePortLost);
    connect(m_station, &Station::portRestored, this, &Form1::handlePortRestored);
}

// The device is configured before the port is opened, and a failure to open is kept until the end,
// when the window is visible and its boxes are filled. Either outcome reaches showPort, here or
// through showOpenFailure, so the buttons match the port from the start.
void Form1::startUp(const QString &deviceOverride)
{
    m_station->configurePort(deviceOverride);
    const Status opened = m_station->openPort();
    if (opened)
        showPort(PortState::Open);
    show();

    m_requestBox->setText(m_station->linePlan().meterRequestText(PolledDevice::SmartMeter));
    // Kept in step with the request just shown: meterSettingsClicked compares the box with this
    // meter's request to decide whether to move on to the other.
    m_shownMeter = PolledDevice::SmartMeter;
    m_receivedBox->clear();
    for (QLineEdit *box : {m_smartTraceBox, m_digitalTraceBox, m_temperatureTraceBox, m_triggerBox,
                           m_smartKwhBox, m_digitalKwhBox, m_celsiusBox})
        box->clear();

    if (!opened)
        showOpenFailure(opened.error());
}

void Form1::setHistoryOpener(std::function<void()> opener)
{
    m_historyOpener = std::move(opener);
}

// Closing this window ends the program even while other windows are open, since the application is
// told to quit and does not wait for the last window.
void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    endProgram();
}

void Form1::endProgram()
{
    // Quitting can close the open windows, which leads back here through closeEvent; the flag lets
    // the ending run once.
    if (m_ending)
        return;
    m_ending = true;
    // Nothing more goes out or is logged once the operator has asked to end.
    m_station->setAutomatic(false);
    // Sent before the quit, so directly connected listeners finish their work before the event
    // loop is told to stop.
    emit exitRequested();
    QCoreApplication::quit();
}

void Form1::portButtonClicked()
{
    // The station is asked whether the port is open, rather than the state last shown, so the
    // press acts on what the station holds now.
    if (m_station->portOpen()) {
        m_station->closePort();
        showPort(PortState::Closed);
        return;
    }
    if (const Status opened = m_station->openPort(); !opened) {
        showOpenFailure(opened.error());
        return;
    }
    showPort(PortState::Open);
}

// The state is remembered because the automatic and manual buttons later work out the port button
// from it. portControls decides the texts and enabled states from the port state and the polling
// mode together, so a new state needs its rules there and not here.
void Form1::showPort(PortState state)
{
    m_portState = state;
    showLineTips();
    const PortControls controls = portControls(state, m_station->automatic());
    writeStatus(controls.status);
    m_portButton->setText(controls.portButtonText);
    m_portButton->setEnabled(controls.portButtonEnabled);
    m_sendButton->setEnabled(controls.sendEnabled);
    m_automaticButton->setEnabled(controls.automaticEnabled);
}

void Form1::showOpenFailure(const QString &reason)
{
    // The window shows the failed state before the message appears, so both agree while the
    // operator reads it.
    showPort(PortState::OpenFailed);
    tell(texts::openFailure(m_station->device(), reason));
}

void Form1::handlePortLost(const QString &reason)
{
    showPort(PortState::Lost);
    warn(Warning::PortLost, texts::lostWarning(m_station->device(), reason, m_station->reconnecting()));
}

// A loss warning that was already dismissed is not followed by a new box, and a warning about
// another matter is left alone; the status line alone then tells that the port is back.
void Form1::handlePortRestored()
{
    showPort(PortState::Open);
    // A loss warning still open would tell of a state that is over.
    if (m_warning->isVisible() && m_warningAbout == Warning::PortLost)
        warn(Warning::PortRestored, texts::restored(m_station->device()), true);
}

// Empties what was received and decoded but keeps the request and, unlike startUp, the trigger
// text. The times of the readings stay too.
void Form1::clearClicked()
{
    m_receivedBox->clear();
    for (QLineEdit *box : {m_smartTraceBox, m_digitalTraceBox, m_temperatureTraceBox, m_smartKwhBox,
                           m_digitalKwhBox, m_celsiusBox})
        box->clear();
}

void Form1::automaticClicked()
{
    // The mode is set first because showLineTips reads it back from the station. The port button
    // is the one control recomputed here; the status text stays as it was.
    m_station->setAutomatic(true);
    m_portButton->setEnabled(portControls(m_portState, true).portButtonEnabled);
    showLineTips();
}

void Form1::manualClicked()
{
    m_station->setAutomatic(false);
    m_portButton->setEnabled(portControls(m_portState, false).portButtonEnabled);
    showLineTips();
}

void Form1::meterSettingsClicked()
{
    // A failed switch is reported, yet the request is still filled in below, so the operator can
    // read or edit it.
    if (const Status switched = m_station->switchSettings(QString::fromLatin1(MeterLineSettings)); !switched)
        tell(texts::settingsFailed(switched.error()));
    // One broadcast read asks both meters; with an address each, every press shows the request
    // of the other meter, so the operator can send either by hand.
    const LinePlan &plan = m_station->linePlan();
    // The meter changes when the box still holds the request last shown for it. After startUp with
    // separate addresses, the first press goes from the smart to the digital meter and the second
    // goes back. If the text was edited or replaced in between, the press restores the same
    // meter's request instead of skipping to the other.
    if (!plan.pairedMeters() && m_requestBox->text() == plan.meterRequestText(m_shownMeter))
        m_shownMeter =
            m_shownMeter == PolledDevice::SmartMeter ? PolledDevice::DigitalMeter : PolledDevice::SmartMeter;
    m_requestBox->setText(plan.meterRequestText(m_shownMeter));
}

void Form1::modbusSettingsClicked()
{
    if (const Status switched = m_station->switchSettings(QString::fromLatin1(TempLineSettings)); !switched)
        tell(texts::settingsFailed(switched.error()));
    // The remembered meter is left alone, so a later press of the meter button picks up from the
    // one shown last.
    m_requestBox->setText(m_station->linePlan().moduleRequestText());
}

void Form1::databaseClicked()
{
    // With an opener set, the real history takes the button over and the placeholder is not
    // created.
    if (m_historyOpener) {
        m_historyOpener();
        return;
    }
    if (!m_placeholderHistory) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("Form2"));
        window->setWindowTitle(texts::historyPlaceholder());
        // Closing the window deletes it, so the next press builds a new one; while it is open,
        // further presses bring the same one forward.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(400, 300);
        m_placeholderHistory = window;
    }
    m_placeholderHistory->show();
    m_placeholderHistory->raise();
    m_placeholderHistory->activateWindow();
}

void Form1::sendClicked()
{
    // The whole text is parsed before anything is sent, so a bad character stops the request
    // entirely and no part of it reaches the line. This comes before the port check, so a typing
    // mistake is reported even while the port is closed.
    const OperatorHex typed = parseOperatorHex(m_requestBox->text());
    if (!typed.ok) {
        tell(texts::badHexCharacter(typed.badCharacter, typed.badPosition));
        return;
    }
    // An empty request is ignored without a message, whether the port is open or not.
    if (typed.bytes.isEmpty())
        return;
    if (!m_station->portOpen()) {
        tell(texts::portClosedForSend());
        return;
    }
    if (const Status sent = m_station->send(typed.bytes); !sent)
        tell(texts::sendFailed(sent.error()));
}

void Form1::receiveClicked()
{
    if (!m_station->portOpen()) {
        tell(texts::portClosedForReceive());
        return;
    }
    // The count is checked first so that an empty buffer brings a message and leaves the last
    // reply in the box, instead of overwriting it with nothing.
    if (m_station->waitingBytes() > 0)
        m_receivedBox->setPlainText(BytesToBinHex(m_station->readWaiting()));
    else
        tell(texts::bufferEmpty());
}

} // namespace quorvane
