#pragma once

// The local backend store's own SQLite connection in this process, so a test can make its writes
// fail as a full or read-only disk would.

#include <QLatin1String>
#include <QSqlDatabase>
#include <QString>

namespace kestro::test {

inline QSqlDatabase storeConnection()
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("kestro-localstore-")))
            return QSqlDatabase::database(name, false);
    }
    return {};
}

} // namespace kestro::test
