#include "base/Config.h"
#include "platform/instance/SingleInstance.h"
#include "ui/QmlModules.h"
#include "ui/shell/SparkleUpdateBridge.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QWindow>

namespace {

// Every URL the desktop opens in Kestro arrives here: the callback of a browser sign-in, carried
// by this launch or handed over by a later one. The sign-in flow (AuthService::handleOpenURL)
// connects here; a URL no flow waits for changes nothing.
void urlOpened(const QUrl &url)
{
    Q_UNUSED(url);
}

void raiseWindows()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            window->raise();
            window->requestActivate();
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QString::fromUtf8(kestro::Config::organisation));
    QGuiApplication::setApplicationName(QString::fromUtf8(kestro::Config::applicationName));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestro"));
    QGuiApplication::setApplicationVersion(kestro::Config::version());
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kestro::Config::applicationId));

    // One Kestro per user: a later launch hands its URLs to the running one and exits.
    kestro::SingleInstance instance;
    const auto launchUrls = kestro::SingleInstance::urlsFromArguments(QCoreApplication::arguments().mid(1));
    if (instance.claim(launchUrls) == kestro::SingleInstance::Outcome::HandedOver)
        return 0;
    QObject::connect(&instance, &kestro::SingleInstance::urlReceived, &app, &urlOpened);
    QObject::connect(&instance, &kestro::SingleInstance::activationRequested, &app, &raiseWindows);

    // The look must not depend on the desktop's default font or widget style.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // One bridge per process: the updater reports to it and the shell's banner reads it.
    kestro::SparkleUpdateBridge updateBridge;

    kestro::registerQmlModules();
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("updateBridge"), QVariant::fromValue(&updateBridge)}});
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kestro/Shell/AppWindow.qml")));
    return app.exec();
}
