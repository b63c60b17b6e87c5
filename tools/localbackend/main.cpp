// kestro-localbackend: serves the local stand-in for the hosted backend until killed, so the app
// can run offline (KESTRO_BACKEND_URL / KESTRO_BACKEND_KEY as printed).

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-localbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Kestro backend on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0 = any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption sampleOption(QStringLiteral("sample-data"),
                                          QStringLiteral("Serve the demo account, creators and tracks."));
    parser.addOption(portOption);
    parser.addOption(sampleOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "kestro-localbackend: invalid port\n");
        return 2;
    }

    kestro::localbackend::LocalBackend backend;
    kestro::localbackend::attachRealtime(backend);
    if (parser.isSet(sampleOption))
        kestro::localbackend::loadSampleData(backend);
    else
        kestro::localbackend::defineSampleSchema(backend);
    if (!backend.start(quint16(port))) {
        std::fprintf(stderr, "kestro-localbackend: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("KESTRO_BACKEND_URL=%s\nKESTRO_BACKEND_KEY=%s\n", qPrintable(backend.baseUrl().toString()),
                qPrintable(backend.publishableKey()));
    if (parser.isSet(sampleOption))
        std::printf("Demo account: demo@kestro.app / kestro-demo\n");
    std::fflush(stdout);
    return app.exec();
}
