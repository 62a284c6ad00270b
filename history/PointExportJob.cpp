#include "PointExportJob.h"

#include "HistoryText.h"

#include <memory>

namespace quorvane {

BackgroundJob *startPointExport(QWidget *window, const StoreFactory &factory, const PointExport &what,
                                PointFileFormat format, const QString &path, ByteOrderMark mark)
{
    // The connection is made here, on the window's thread, and opened on the job's, which then
    // owns it alone.
    auto slot = std::make_shared<MadeStore>(factory());
    const QString label =
        format == PointFileFormat::Xlsx ? HistoryTr::tr("正在导出XLSX…") : HistoryTr::tr("正在导出CSV…");
    auto *job =
        new BackgroundJob(window, label, [slot, what, format, path, mark](JobProgress &progress) -> Status {
            Result<std::unique_ptr<MeasurementStore>> store = openConnection(std::move(*slot));
            if (!store)
                return store.failure();
            return exportPoints(**store, what, format, path, progress, nullptr, mark,
                                OutputFile::Reader::DontWait);
        });
    job->start();
    return job;
}

} // namespace quorvane
