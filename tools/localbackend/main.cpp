// kestro-localbackend: serves the local stand-in for the hosted backend until stopped, so the app
// runs offline. What it keeps lives in a data folder and survives restarts; with --sample-data an
// empty folder is first filled with the demo account, creators, tracks and charts.
// It prints the variables that point the app at it, one per line, then the demo account.

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

namespace {

void quitOnSignal(int)
{
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-localbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Kestro backend on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0 = any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                        QStringLiteral("Folder that keeps the data (default: $XDG_DATA_HOME/kestro/localbackend)."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption ephemeralOption(QStringLiteral("ephemeral"), QStringLiteral("Keep everything in memory only."));
    const QCommandLineOption sampleOption(QStringLiteral("sample-data"),
                                          QStringLiteral("Fill an empty data folder with the demo account, creators, tracks and charts."));
    parser.addOptions({portOption, dataOption, ephemeralOption, sampleOption});
    parser.process(app);

    bool ok = false;
    // Port 0 lets the backend pick any free port. toUInt accepts values far above 65535, so the
    // bound is checked before narrowing to quint16; "70000" parses but exits with status 2.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "kestro-localbackend: invalid port\n");
        return 2;
    }

    kestro::localbackend::LocalBackend backend;
    // Set before attachRealtime, which copies this setting into the realtime server's frame
    // recording.
    backend.setRecordingRequests(false);
    kestro::localbackend::attachRealtime(backend);
    kestro::localbackend::defineSampleSchema(backend);
    // With --ephemeral no folder is opened and the backend counts as fresh, so --sample-data
    // always writes the rows.
    bool fresh = true;
    if (!parser.isSet(ephemeralOption)) {
        const QString folder = parser.isSet(dataOption)
            ? parser.value(dataOption)
            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kestro/localbackend");
        QString error;
        if (!backend.openDataFolder(folder, &error)) {
            std::fprintf(stderr, "kestro-localbackend: %s\n", qPrintable(error));
            return 1;
        }
        // Only a new folder gets the sample rows, so restarting with --sample-data leaves kept
        // data as it is.
        fresh = backend.dataFolderIsNew();
    }
    // Started before serveSample, which needs a listening backend because the sample's Apple Music
    // addresses name its port.
    if (!backend.start(quint16(port))) {
        std::fprintf(stderr, "kestro-localbackend: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    const bool sample = parser.isSet(sampleOption);
    const QUrl appleMusic = kestro::localbackend::serveSample(backend, sample && fresh);

    const QString base = backend.baseUrl().toString();
    // The app's web address is the backend's own base URL.
    std::printf("KESTRO_BACKEND_URL=%s\nKESTRO_BACKEND_KEY=%s\nKESTRO_APPLE_MUSIC_API_URL=%s\nKESTRO_WEB_URL=%s\n",
                qPrintable(base), qPrintable(backend.publishableKey()), qPrintable(appleMusic.toString()), qPrintable(base));
    const auto demo = kestro::localbackend::demoAccount(kestro::localbackend::sampleFixture());
    // The demo line depends only on --sample-data, so it is printed even when the folder already
    // held data and no rows were written this run.
    if (sample && !demo.first.isEmpty())
        std::printf("Demo account: %s / %s\n", qPrintable(demo.first), qPrintable(demo.second));
    // Flushed so that a parent reading through a pipe gets the variables before the process blocks
    // in the event loop.
    std::fflush(stdout);

    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    // Either signal ends exec through quitOnSignal, and main then returns its exit code.
    return app.exec();
}
