#include "StationStores.h"

#include "ConsoleLine.h"
#include "ExportCsvCommand.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcStartup, "quorvane.startup", QtWarningMsg)

namespace quorvane {

bool resolveDatabase(Options *options)
{
    const Result<QString> file = databaseOrDefault(options->database);
    if (!file) {
        writeLine(stderr, file.error());
        return false;
    }
    options->database = *file;
    return true;
}

std::unique_ptr<MeasurementStore> loggingStore(Options *options)
{
    if (!resolveDatabase(options))
        return nullptr;
    auto store = MeasurementStore::create(options->database);
    if (!store) {
        writeLine(stderr, store.error());
        return nullptr;
    }
    return std::move(store).value();
}

StoreFactory historyStoreOf(const QString &database)
{
    return [database]() -> std::unique_ptr<MeasurementStore> {
        auto store = MeasurementStore::create(database);
        if (!store) {
            qCWarning(lcStartup) << "no connection to the store:" << store.error();
            return nullptr;
        }
        return std::move(store).value();
    };
}

} // namespace quorvane
