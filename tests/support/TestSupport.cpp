#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>

namespace kestro::test::detail {

void spinUntilDone(const RunState &state, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!state.done) {
        if (deadline.hasExpired())
            throw std::runtime_error("the awaited task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

} // namespace kestro::test::detail

namespace kestro::test {

QString artefactDir(const QString &area)
{
    // CTest names the build directory; a test started by hand writes under the temporary
    // directory, never into whatever directory it was started from (the source tree, often).
    QString root = qEnvironmentVariable("KESTRO_TEST_BUILD_DIR");
    if (root.isEmpty())
        root = QDir::tempPath() + QStringLiteral("/kestro-tests");
    const QString path = root + QStringLiteral("/test-artefacts/") + area;
    QDir().mkpath(path);
    return path;
}

} // namespace kestro::test
