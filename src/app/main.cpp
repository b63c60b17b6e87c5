#include "app/AppDelegate.h"
#include "app/KestroApp.h"
#include "base/Config.h"
#include "platform/instance/SingleInstance.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QWindow>

namespace {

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

    // The look must not depend on the desktop's default font or widget style.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    kestro::KestroApp kestroApp;
    // Every URL the desktop opens in Kestro (the callback of a browser sign-in, carried by this
    // launch or handed over by a later one) goes to the delegate.
    QObject::connect(&instance, &kestro::SingleInstance::urlReceived, &kestroApp,
                     [&kestroApp](const QUrl &url) { kestroApp.appDelegate().openUrls({url}); });
    QObject::connect(&instance, &kestro::SingleInstance::activationRequested, &app, &raiseWindows);

    if (!kestroApp.launch())
        return 1;
    return app.exec();
}
