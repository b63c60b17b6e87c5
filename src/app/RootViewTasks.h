#pragma once

#include "base/Lifetime.h"

#include <QCoroTask>
#include <QObject>

namespace kestro {

class AppEnvironment;

// The application-wide work a window's root view asks for: the session restore as the view
// appears, the follow-up of the signed-in profile (binding playback-connect to it), letting
// playback-connect go when the user signs out, and leaving a browser sign-in. Owned by the
// window, so what it started ends with it.
class RootViewTasks : public QObject {
    Q_OBJECT

public:
    explicit RootViewTasks(AppEnvironment &environment, QObject *parent = nullptr);

public slots:
    void bootstrap();
    // Binds playback-connect to the profile signed in now (none unbinds it).
    void followProfile();
    void teardownPlayback();
    void cancelOAuth();

private:
    QCoro::Task<void> runBootstrap();

    AppEnvironment *m_environment;
    Lifetime m_lifetime;
};

} // namespace kestro
