#include "StationStores.h"

Q_LOGGING_CATEGORY(lcStartup, "quorvane.startup", QtWarningMsg)

namespace quorvane {

Status resolveDatabase(Options *options)
{
    if (!options->database.isEmpty())
        return {};
    const Result<QString> file = MeasurementStore::defaultFile();
    if (!file)
        return file.failure();
    options->database = *file;
    return {};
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
