#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace kestro {

class AppDelegate;
class AppEnvironment;

// The application object: installs the delegate, builds the one composition root and keeps both
// for the life of the process, and opens main windows that are handed the environment and the
// update bridge; every view reads the application-wide objects from there. It holds no other
// state and does no network work.
class KestroApp : public QObject {
    Q_OBJECT

public:
    // Needs a QGuiApplication. Writes the scroll-bar preference once per process.
    explicit KestroApp(QObject *parent = nullptr);
    ~KestroApp() override;

    AppDelegate &appDelegate() const { return *m_appDelegate; }
    AppEnvironment &environment() const { return *m_environment; }
    QQmlEngine &engine() const { return *m_engine; }

    // Runs the delegate's launch sequence and opens the first window; false when the window's
    // QML could not be built.
    bool launch();
    // One more main window (1440 × 900, at least 1080 × 700) with the same shared objects; null
    // when its QML could not be built.
    QQuickWindow *openWindow();
    QList<QQuickWindow *> windows() const;

    // Once per process: scroll bars show only while scrolling. True when this call wrote it.
    static bool applyScrollBarPreferenceOnce();

private:
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<AppEnvironment> m_environment;
    std::unique_ptr<QQmlEngine> m_engine;
    QList<QPointer<QQuickWindow>> m_windows;
};

} // namespace kestro
