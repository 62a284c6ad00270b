#pragma once

#include "EnergyFigures.h"
#include "MeasurementStore.h"
#include "OutputFile.h"
#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace quorvane {

// The energy figures of meters as a table for a spreadsheet: a row per meter and period, the
// meters in their order and each meter's periods in time order, as readEnergy gives them.

enum class EnergyFileFormat
{
    Csv,
    Xlsx
};

// meter,start,kwh,peak_kwh,flat_kwh,valley_kwh,cost,state: the CSV's header and the XLSX's first row.
const QStringList &energyColumns();

// A period's local start in the station's zone, as the CSV writes it: "2027-01-15 00:00".
QString energyStartText(const QDateTime &start);
// The figures are sums of counter steps and shares of gaps spread by time: they are written to the
// watt-hour, and a cost to the hundredth of the currency, so that a sheet's sums read as the
// accounts do rather than as the floating point of the sums.
double energyKwhRounded(double kwh);
double energyCostRounded(double cost);
// A value as the CSV writes it, once rounded: the shortest text that reads back as that double.
QString energyNumberText(double value);

// Writes the figures as UTF-8 CSV (CRLF line ends): the header, then a line per figure, a kWh, a
// period's kWh or a cost empty where the figure has none (missing, no tariff, no price).
Status writeEnergyCsv(const QList<EnergyFigure> &figures, QIODevice &out);
// The same into a file, as OutputFile writes it (a regular file replaced only once whole, a device
// or FIFO written in place); never over the store's own files when one is given.
Status exportEnergyCsv(const QList<EnergyFigure> &figures, const QString &path,
                       const ReadingStore *store = nullptr,
                       OutputFile::Reader reader = OutputFile::Reader::Wait);
// The figures as an XLSX workbook of one sheet "energy": the header row in bold and frozen, the
// start as an Excel date-time (local, shown "yyyy-mm-dd hh:mm"), the figures as numbers, an empty
// cell where there is none. Written to a temporary file beside the target and renamed over it once
// whole; anything but a regular file is refused. More rows than a sheet holds fail it whole.
Status exportEnergyXlsx(const QList<EnergyFigure> &figures, const QString &path,
                        const ReadingStore *store = nullptr);

Status exportEnergy(const QList<EnergyFigure> &figures, EnergyFileFormat format, const QString &path,
                    const ReadingStore *store = nullptr,
                    OutputFile::Reader reader = OutputFile::Reader::Wait);

} // namespace quorvane
