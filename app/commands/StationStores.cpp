#include "StationStores.h"

#include "ExportCsvCommand.h"

Q_LOGGING_CATEGORY(lcStartup, "quorvane.startup", QtWarningMsg)

namespace quorvane {

Status resolveDatabase(Options *options)
{
    const Result<QString> file = databaseOrDefault(options->database);
    if (!file)
        return file.failure();
    options->database = *file;
    return {};
}

Result<std::unique_ptr<MeasurementStore>> loggingStore(Options *options)
{
    if (Status resolved = resolveDatabase(options); !resolved)
        return resolved.failure();
    return MeasurementStore::create(options->database);
}

StoreFactory historyStoreOf(const QString &database)
{
    return [database] {
        MadeStore store = MeasurementStore::create(database);
        if (!store)
            qCWarning(lcStartup) << "no connection to the store:" << store.error();
        return store;
    };
}

} // namespace quorvane
