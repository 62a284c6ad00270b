#pragma once

#include "Result.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quorvane {

// Where a PostgreSQL store lives, from "postgresql://user@host:port/dbname". The host may be a
// socket folder, percent-encoded in the host part ("%2Frun%2Fpostgresql") or as "?host=/run/...".
// Further "?key=value" parameters are handed to libpq as they are (sslmode, connect_timeout...).
// A password is never part of it: libpq takes one from PGPASSWORD or ~/.pgpass.
struct ServerAddress
{
    QString host;
    int port = 5432;
    QString user;
    QString database;
    QList<QPair<QString, QString>> parameters;

    // host:port/dbname, for messages.
    QString display() const;
    // The parameters as the QPSQL driver's connect options ("key='value';...").
    QString connectOptions() const;

    static bool looksLikeServer(const QString &text);
    // A server address written without its scheme ("user:password@host:5432/db", "user@host:5432/db"),
    // which would otherwise be taken for a relative SQLite path and made as folders.
    static bool looksLikeServerWithoutScheme(const QString &text);
    // Fails for a malformed text or one that carries a password.
    static Result<ServerAddress> parse(const QString &uri);
};

} // namespace quorvane
