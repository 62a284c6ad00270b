#pragma once

#include "BackgroundJob.h"
#include "CsvExport.h"
#include "MeasurementStore.h"
#include "PointExport.h"

#include <QString>

class QWidget;

namespace quorvane {

// The export buttons of a window of points: the same export as --export-csv and --export-xlsx with
// --points (exportPoints), on a BackgroundJob with its progress in rows and its cancel, over a store
// connection of its own made by factory and opened on the job's thread, so that neither the window
// nor the polling waits for it. A FIFO without a reader is refused at once rather than waited for.
// The job is started; the caller connects to its finished signal (the outcome, whether it was
// cancelled) and deletes it then.
BackgroundJob *startPointExport(QWidget *window, const StoreFactory &factory, const PointExport &what,
                                PointFileFormat format, const QString &path,
                                ByteOrderMark mark = ByteOrderMark::Without);

} // namespace quorvane
