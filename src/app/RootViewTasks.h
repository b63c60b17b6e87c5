#pragma once

#include "base/Lifetime.h"

#include <QCoroTask>
#include <QObject>

namespace kestro {

class AppEnvironment;

// The application-wide work a window's root view asks for: the session restore as the view
// appears, and leaving a browser sign-in. Owned by the window, so what it started ends with it.
class RootViewTasks : public QObject {
    Q_OBJECT

public:
    explicit RootViewTasks(AppEnvironment &environment, QObject *parent = nullptr);

public slots:
    void bootstrap();
    void cancelOAuth();

private:
    QCoro::Task<void> runBootstrap();

    AppEnvironment *m_environment;
    Lifetime m_lifetime;
};

} // namespace kestro
