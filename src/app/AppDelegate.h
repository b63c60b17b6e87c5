#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace kestro {

class SparkleUpdateBridge;
class Updater;

// The application's delegate: starts the updater and its background check, restyles the
// registered windows (at launch, when the app becomes active and when one of them becomes the
// focused window), and hands the URLs the desktop opens in Kestro to the sign-in flow. Nothing
// here restyles on a timer: no toolkit on this platform undoes a window's own properties behind
// its back.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using UrlHandler = std::function<void(const QUrl &url)>;

    struct Schedule {
        int backgroundCheckDelayMs = 8000;
    };

    explicit AppDelegate(QObject *parent = nullptr);
    AppDelegate(Schedule schedule, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The one bridge of the process; the shell reads it, the updater reports to it.
    SparkleUpdateBridge &updateBridge() const { return *m_updateBridge; }
    // Built and started on first use (at launch); its delegate is the bridge, and the bridge's
    // check action from then on asks it for a user-initiated check.
    Updater &updaterController();
    bool hasUpdaterController() const { return m_updaterController != nullptr; }

    // Where opened URLs go (the sign-in flow's callback hand-off); their result is ignored.
    void setUrlHandler(UrlHandler handler) { m_urlHandler = std::move(handler); }

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // Each URL, in the order given, to the URL handler.
    void openUrls(const QList<QUrl> &urls);

    // The menu command "アップデートを確認…": a user-initiated update check.
    Q_INVOKABLE void checkForUpdates();

    bool isObservingFocusWindow() const { return bool(m_focusObservation); }

private:
    Schedule m_schedule;
    QMetaObject::Connection m_focusObservation;
    std::unique_ptr<SparkleUpdateBridge> m_updateBridge;
    std::unique_ptr<Updater> m_updaterController;
    UrlHandler m_urlHandler;
};

} // namespace kestro
