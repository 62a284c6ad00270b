#include "StatusServer.h"

#include "AlarmDocuments.h"
#include "ConnectionGate.h"
#include "EnergyAnswers.h"
#include "EnergyFeed.h"
#include "FeedDocuments.h"
#include "PageTexts.h"
#include "PointReadings.h"
#include "SiteFeed.h"
#include "SiteMetrics.h"
#include "StationFeed.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The answers' status codes, by the names they are known by.
namespace StatusCode {
constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kServiceUnavailable = 503;
} // namespace StatusCode

const QByteArray kJson = "application/json"_ba;
const QByteArray kMetrics = "text/plain; version=0.0.4; charset=utf-8"_ba;
const QByteArray kHtml = "text/html; charset=utf-8"_ba;

QByteArray problem(const QString &why)
{
    return QJsonDocument(QJsonObject{{u"error"_s, why}}).toJson(QJsonDocument::Compact);
}

// The page and the files it loads, from the executable's resources; none is ever inline, so that
// the page's policy can forbid inline script and style.
struct PageFile
{
    const char *path;
    const char *resource;
    QByteArray contentType;
    bool captioned = false; // its {{key}}s are filled in with the captions of the interface's language
};

const PageFile kPageFiles[] = {
    {"/", ":/quorvane/http/index.html", kHtml, true},
    {"/index.html", ":/quorvane/http/index.html", kHtml, true},
    {"/status.css", ":/quorvane/http/status.css", "text/css; charset=utf-8"_ba},
    {"/status.js", ":/quorvane/http/status.js", "text/javascript; charset=utf-8"_ba},
};

const PageFile *pageFile(const QString &path)
{
    for (const PageFile &file : kPageFiles) {
        if (path == QLatin1String(file.path))
            return &file;
    }
    return nullptr;
}

QByteArray resource(const char *name)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the one answer of a request, with its headers.
class Responder
{
public:
    explicit Responder(HttpConnection *connection)
        : m_connection(connection)
    {}

    void write(const QByteArray &body, const QByteArray &contentType, int status = StatusCode::kOk)
    {
        write(body, {{"Content-Type"_ba, contentType}}, status);
    }
    void write(const QByteArray &body, const HttpHeaders &headers, int status = StatusCode::kOk)
    {
        m_connection->respond(status, body, headers);
    }

private:
    HttpConnection *m_connection;
};

} // namespace

StatusServer::StatusServer(const StationFeed *feed, StoreFactory charts, const HttpLimits &limits,
                           const SiteFeed *site, const EnergyFeed *energy, const AlarmMonitor *alarms,
                           QObject *parent)
    : QObject(parent)
    , m_feed(feed)
    , m_site(site)
    , m_energy(energy)
    , m_alarms(alarms)
    , m_limits(limits)
{
    // The reader hands its answers to this object's thread; stop() silences it before this goes.
    m_charts =
        std::make_unique<ChartReader>(std::move(charts), [this](quint64 id, ChartReader::Answer answer) {
            QMetaObject::invokeMethod(
                this, [this, id, answer] { chartAnswered(id, answer.status, answer.body); },
                Qt::QueuedConnection);
        });
}

StatusServer::~StatusServer()
{
    stop();
}

Status StatusServer::listenOn(const QHostAddress &address, quint16 port)
{
    auto *gate = new ConnectionGate(m_limits, this);
    if (!gate->listen(address, port)) {
        const QString why = gate->errorString();
        delete gate;
        return fail(why);
    }
    connect(gate, &ConnectionGate::requestReady, this, &StatusServer::handleRequest);
    return Status();
}

void StatusServer::stop()
{
    if (m_charts)
        m_charts->stop(ChartReader::kStopWaitMs);
}

void StatusServer::handleRequest(HttpConnection *connection, const HttpRequest &request)
{
    // A client that sends and never reads is cut off before its answers fill the memory.
    if (connection->bytesToWrite() > m_limits.maxUnsentBytes) {
        connection->abort();
        return;
    }
    Responder responder(connection);
    if (request.method != "GET"_ba) {
        responder.write(problem(u"only GET is served here"_s),
                        {{"Content-Type"_ba, kJson}, {"Allow"_ba, "GET"_ba}}, StatusCode::kMethodNotAllowed);
        return;
    }
    const QString path = request.url().path();
    if (const PageFile *file = pageFile(path)) {
        const QByteArray body = resource(file->resource);
        responder.write(file->captioned ? pageInLanguage(body) : body, file->contentType);
    } else if (path == u"/metrics"_s) {
        QByteArray text = metricsText(m_feed->snapshot());
        if (m_site)
            text += siteMetricsText(m_site->snapshot(QDateTime::currentMSecsSinceEpoch()));
        if (m_alarms)
            text += alarmMetricsText(m_alarms->snapshot());
        responder.write(text, kMetrics);
    } else if (path == u"/api/latest"_s) {
        const QJsonObject latest = latestJson(m_feed->snapshot(), QDateTime::currentDateTime());
        responder.write(QJsonDocument(latest).toJson(QJsonDocument::Compact),
                        {{"Content-Type"_ba, kJson}, {"Cache-Control"_ba, "no-store"_ba}});
    } else if (path == u"/api/texts"_s) {
        responder.write(QJsonDocument(pageTextsJson()).toJson(QJsonDocument::Compact), kJson);
    } else if (path == u"/api/chart"_s) {
        const Result<ChartRequest> chart = parseChartRequest(QUrlQuery(request.url()));
        if (!chart)
            responder.write(problem(chart.error()), kJson, StatusCode::kBadRequest);
        else if (!readInBackground(connection, *chart))
            responder.write(problem(u"too many chart reads wait for the store; try again in a while"_s),
                            kJson, StatusCode::kServiceUnavailable);
    } else if (path == u"/api/points"_s) {
        const SiteSnapshot site =
            m_site ? m_site->snapshot(QDateTime::currentMSecsSinceEpoch()) : SiteSnapshot();
        responder.write(QJsonDocument(pointsJson(site)).toJson(QJsonDocument::Compact),
                        {{"Content-Type"_ba, kJson}, {"Cache-Control"_ba, "no-store"_ba}});
    } else if (path == u"/api/readings"_s) {
        const SiteSnapshot site =
            m_site ? m_site->snapshot(QDateTime::currentMSecsSinceEpoch()) : SiteSnapshot();
        const Result<ReadingsRequest> readings = parseReadingsRequest(QUrlQuery(request.url()), site);
        if (!readings)
            responder.write(problem(readings.error()), kJson, StatusCode::kBadRequest);
        else if (!readInBackground(connection, *readings))
            responder.write(problem(u"too many reads wait for the store; try again in a while"_s), kJson,
                            StatusCode::kServiceUnavailable);
    } else if (path == u"/api/energy"_s) {
        if (!m_energy) {
            responder.write(problem(u"the energy figures are not computed here"_s), kJson,
                            StatusCode::kServiceUnavailable);
            return;
        }
        const Result<EnergyRequest> energy = parseEnergyRequest(QUrlQuery(request.url()), m_energy->site());
        if (!energy)
            responder.write(problem(energy.error()), kJson, StatusCode::kBadRequest);
        else if (!readInBackground(connection, *energy))
            responder.write(problem(u"too many reads wait for the store; try again in a while"_s), kJson,
                            StatusCode::kServiceUnavailable);
    } else if (path == u"/api/energy/today"_s) {
        if (!m_energy) {
            responder.write(problem(u"the energy figures are not computed here"_s), kJson,
                            StatusCode::kServiceUnavailable);
            return;
        }
        // Never from the store here: the figures the energy feed computed last.
        responder.write(QJsonDocument(energyNowJson(m_energy->snapshot(), *m_energy->site()))
                            .toJson(QJsonDocument::Compact),
                        {{"Content-Type"_ba, kJson}, {"Cache-Control"_ba, "no-store"_ba}});
    } else if (path == u"/api/alarms"_s) {
        const QUrlQuery query(request.url());
        int past = kDefaultPastAlarms;
        if (query.hasQueryItem(u"past"_s)) {
            bool ok = false;
            past = query.queryItemValue(u"past"_s).toInt(&ok);
            if (!ok || past < 0 || past > kMostPastAlarms) {
                responder.write(problem(u"past= is a number of events from 0 to %1"_s.arg(kMostPastAlarms)),
                                kJson, StatusCode::kBadRequest);
                return;
            }
        }
        const AlarmSnapshot alarms = m_alarms ? m_alarms->snapshot() : AlarmSnapshot();
        responder.write(QJsonDocument(alarmsJson(alarms, past)).toJson(QJsonDocument::Compact),
                        {{"Content-Type"_ba, kJson}, {"Cache-Control"_ba, "no-store"_ba}});
    } else {
        responder.write(
            problem(
                u"nothing is served at %1; try /, /metrics, /api/latest, /api/texts, /api/chart, /api/points, /api/readings, /api/energy, /api/energy/today or /api/alarms"_s
                    .arg(request.url().path())),
            kJson, StatusCode::kNotFound);
    }
}

template <typename Request>
bool StatusServer::readInBackground(HttpConnection *connection, const Request &request)
{
    const quint64 id = ++m_nextChart;
    if (!m_charts->read(id, request))
        return false;
    // Answered when the read ends: the connection reads no further request until then, and may go
    // meanwhile.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] {
        chartAnswered(id, 504, problem(u"the store did not answer within %1 s"_s.arg(kChartWaitMs / 1000)));
    });
    timer->start(kChartWaitMs);
    m_pending.insert(id, PendingChart{connection, timer});
    return true;
}

void StatusServer::chartAnswered(quint64 id, int status, const QByteArray &body)
{
    const auto pending = m_pending.find(id);
    if (pending == m_pending.end())
        return; // answered already (by the time limit), or its read ended after the stop
    const QPointer<HttpConnection> connection = pending->connection;
    pending->timer->deleteLater();
    m_pending.erase(pending);
    if (!connection)
        return;
    connection->respond(status, body, {{"Content-Type"_ba, kJson}, {"Cache-Control"_ba, "no-store"_ba}});
}

} // namespace quorvane
