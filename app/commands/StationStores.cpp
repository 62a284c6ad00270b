#include "StationStores.h"

#include "ConsoleLine.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcStartup, "quorvane.startup", QtWarningMsg)

namespace quorvane {

bool resolveDatabase(Options *options)
{
    if (!options->database.isEmpty())
        return true;
    const Result<QString> file = MeasurementStore::defaultFile();
    if (!file) {
        writeLine(stderr, file.error());
        return false;
    }
    options->database = *file;
    return true;
}

Result<std::unique_ptr<MeasurementStore>> openToRead(const QString &database)
{
    auto store = MeasurementStore::create(database, StoreAccess::Reading);
    if (!store)
        return store.failure();
    if (Status opened = (*store)->open(); !opened)
        return opened.failure();
    return store;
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
