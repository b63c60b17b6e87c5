#pragma once

#include "base/Lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestro {

class AppEnvironment;

// The application-wide work the root view starts: the session restore as it appears, the
// follow-up of the signed-in profile (binding playback-connect to it, and its liked tracks),
// letting playback-connect and the player's item go when the user signs out, and leaving a
// browser sign-in. Made by the root view, so what it started ends with the view. The start it
// begins shows the home feed first: the read of the liked tracks waits for that screen.
class RootViewTasks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged
                   REQUIRED)
    Q_MOC_INCLUDE("environment/AppEnvironment.h")

public:
    explicit RootViewTasks(QObject *parent = nullptr);

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);

    // Restores the session; the start's first screen is expected from now on.
    Q_INVOKABLE void bootstrap();
    // Binds playback-connect to the profile signed in now (none unbinds it) and refreshes its
    // liked tracks (none empties them). With a profile the refresh waits for the start's first
    // screen; the binding does not. A newer call cancels the refresh of the one still running.
    Q_INVOKABLE void followProfile();
    Q_INVOKABLE void teardownPlayback();
    Q_INVOKABLE void cancelOAuth();

signals:
    void environmentChanged();

private:
    QCoro::Task<void> runBootstrap();
    QCoro::Task<void> runFollowProfile(CancellationToken superseded);

    QPointer<AppEnvironment> m_environment;
    Lifetime m_lifetime;
    // Cancelled by each new follow-up; renewed for it.
    Lifetime m_followUp;
};

} // namespace kestro
