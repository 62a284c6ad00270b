#pragma once

// The store text every part of the station is given, and the connections made from it.

#include "MeasurementStore.h"
#include "Options.h"
#include "Result.h"

#include <QLoggingCategory>
#include <QString>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace quorvane {

// Decides the default store, once the application object exists (the executable's folder is not
// known before): text.db beside the executable, or in the user's data folder for an installed
// program (MeasurementStore::defaultFile). Every part of the station is then given this same text,
// so the rows logged and the rows read are in one file whatever the working folder.
Status resolveDatabase(Options *options);

// The logger's store, made once the default is resolved.
Result<std::unique_ptr<MeasurementStore>> loggingStore(Options *options);

// New connections to the store at database, for the history windows and the summary's catch-up
// on their own threads. The text was found usable at start-up; a connection that cannot be made
// later (the file replaced by a folder) carries the reason to the view that asked for it.
StoreFactory historyStoreOf(const QString &database);

} // namespace quorvane
