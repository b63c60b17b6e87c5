#pragma once

// What the library tests share: a composition root over a local backend with the sample data,
// signed in as one of the sample's accounts (or nobody), and the sample's people by name.

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/TestSupport.h"
#include "ui/applemusic/AppleMusicViewTest.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace kestro::test {

// A sample account: its sign-in and the handle of its profile.
struct SampleAccount {
    QString email;
    QString password;
    QString handle;
};

inline const SampleAccount kDemo{QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo"),
                                 QStringLiteral("kestro_demo")};
inline const SampleAccount kMizuki{QStringLiteral("mizuki@kestro.app"), QStringLiteral("mizuki-sample"),
                                   QStringLiteral("mizuki_haru")};
// Owns no playlist, saved none, likes nothing, follows nobody and nobody follows them.
inline const SampleAccount kGroove{QStringLiteral("groove@kestro.app"), QStringLiteral("groove-sample"),
                                   QStringLiteral("groove_kitchen")};

// Loads the sample data into `backend`, starts it and points every composition root made from
// now on at it.
inline bool startSampleBackend(localbackend::LocalBackend &backend)
{
    localbackend::loadSampleData(backend);
    if (!backend.start())
        return false;
    pointAppAt(backend);
    return true;
}

// The profile id of the sample profile with `handle`.
inline QUuid profileOf(localbackend::LocalBackend &backend, const QString &handle)
{
    for (const QJsonValue &row : backend.tables().rows(QStringLiteral("profiles"))) {
        if (row.toObject().value(QStringLiteral("handle")).toString() == handle)
            return QUuid(row.toObject().value(QStringLiteral("id")).toString());
    }
    return {};
}

// A composition root with `account` signed in (nobody for an empty email). Whatever an earlier
// test kept in the keychain is signed out first, and again at the end.
struct SignedInApp {
    AppEnvironment environment;

    explicit SignedInApp(const SampleAccount &account = {})
    {
        run(environment.authViewModel().signOut());
        if (!account.email.isEmpty())
            run(environment.authViewModel().signIn(account.email, account.password));
    }
    ~SignedInApp() { run(environment.authViewModel().signOut()); }
};

} // namespace kestro::test
