// One executable for the Apple Music services; each suite runs in turn and any failure fails it.

#include <QGuiApplication>
#include <QTest>

int runDeveloperTokenTests(int argc, char **argv);
int runCacheServiceTests(int argc, char **argv);
int runPlayHistoryTests(int argc, char **argv);
int runCatalogSongLookupTests(int argc, char **argv);
int runAuthServiceTests(int argc, char **argv);
int runPlaybackEngineTests(int argc, char **argv);
int runCatalogSearchTests(int argc, char **argv);
int runChartsTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int failures = 0;
    for (auto suite : {runDeveloperTokenTests, runCacheServiceTests, runPlayHistoryTests, runCatalogSongLookupTests,
                       runAuthServiceTests, runPlaybackEngineTests, runCatalogSearchTests, runChartsTests})
        failures += suite(argc, argv);
    return failures == 0 ? 0 : 1;
}
