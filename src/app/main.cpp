#include "base/Config.h"
#include "ui/QmlModules.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QString::fromUtf8(kestro::Config::organisation));
    QGuiApplication::setApplicationName(QString::fromUtf8(kestro::Config::applicationName));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestro"));
    QGuiApplication::setApplicationVersion(kestro::Config::version());
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kestro::Config::applicationId));

    // The look must not depend on the desktop's default font or widget style.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    kestro::registerQmlModules();
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kestro/Shell/AppWindow.qml")));
    return app.exec();
}
