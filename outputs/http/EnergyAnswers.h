#pragma once

#include "EnergyFeed.h"
#include "EnergyReader.h"
#include "MeasurementStore.h"
#include "Result.h"
#include "SiteModel.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <atomic>
#include <memory>

namespace quorvane {

// /api/energy?meter=M01&meter=M02&from=YYYY-MM-DD&to=YYYY-MM-DD&step=hour|day|month: the energy
// figures of whole local days of the station's zone (both included), per hour, day or month, of the
// meters named (every meter when none is). Bounded so that an answer stays a few megabytes at most:
// at most kMostEnergyHourDays days at hour step, kMostEnergyDayDays at day step, kMostEnergyMonthDays
// at month step, and at most kMostEnergyFigures figures in all (meters times periods).
struct EnergyRequest
{
    std::shared_ptr<const Site> site;
    EnergyQuery query;
};

inline constexpr int kMostEnergyHourDays = 31;
inline constexpr int kMostEnergyDayDays = 366;
inline constexpr int kMostEnergyMonthDays = 3660;
inline constexpr qsizetype kMostEnergyFigures = 40000;

// The request's parameters against the site's meters, or why they are refused (an answer 400 with
// that text).
Result<EnergyRequest> parseEnergyRequest(const QUrlQuery &query, std::shared_ptr<const Site> site);

// Reads the request's figures: per meter, its periods in time order and their total.
Result<QJsonObject> readEnergyAnswer(ReadingStore &store, const EnergyRequest &request,
                                     const std::atomic<bool> &stop);

// /api/energy/today: today's and this month's energy of every meter as the energy feed computed it
// last, the same figures the status page and MQTT tell.
QJsonObject energyNowJson(const EnergyNow &now, const Site &site);

} // namespace quorvane
