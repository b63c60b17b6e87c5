/*
 * Tests SingleInstance, where the first launch owns a local socket and later launches hand their
 * URLs to it. Each test takes its own socket path from freshName() in one shared temporary folder,
 * so cases never collide. Environment variables that steer the default path are set just around
 * defaultServerName() or the constructor and then restored. sendRaw plays a later launch at the
 * wire level: newline-separated URLs, an empty line to finish, and "ok\n" expected back. The last
 * test runs the real app binary as that second launch.
 */
#include "platform/instance/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestro;

namespace {

// An upper bound only: a sanitizer build of a second process starts slowly on a busy machine.
constexpr int kWaitMs = 60000;

// Talks to an instance the way a later launch does, but without blocking this test's event loop.
QByteArray sendRaw(const QString &serverName, const QByteArray &message)
{
    // Returns "not connected" instead of failing, so the caller's comparison shows the reason.
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(kWaitMs))
        return "not connected";
    socket.write(message);
    QByteArray reply;
    (void)QTest::qWaitFor([&] {
        reply += socket.readAll();
        // Stops at the first newline of the reply or when the peer closes. On timeout it returns
        // whatever arrived, which may be empty.
        return reply.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
    }, kWaitMs);
    return reply;
}

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_serial = 0;

    // Pre-increment yields instance-1, instance-2 and so on, so no two tests in a run share a
    // socket path.
    QString freshName() { return m_dir.filePath(QStringLiteral("instance-%1").arg(++m_serial)); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void defaultNameLivesInTheUsersRuntimeDirectory()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        // The folder is narrowed to owner read, write and search, the mode a user's runtime
        // directory has under the XDG rules.
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(SingleInstance::defaultServerName(), runtime.filePath(QStringLiteral("com.orbem.kestro.mac.instance")));
        // Restored straight after the one call, so later tests see the environment they started
        // with.
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    // Without a runtime directory the socket goes into a folder of this user's alone; a folder
    // at the guessable name that is not (another user's, a link, open to others) is never used.
    void withoutRuntimeDirectoryTheSocketFolderIsPrivate_data()
    {
        QTest::addColumn<QString>("squatter");   // what is at the guessable name beforehand
        QTest::addColumn<bool>("usedInTemp");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("our own folder, opened up") << QStringLiteral("open") << true;
        QTest::newRow("another user's folder") << QStringLiteral("foreign") << false;
        QTest::newRow("a link to a folder") << QStringLiteral("link") << false;
        QTest::newRow("a file") << QStringLiteral("file") << false;
    }
    void withoutRuntimeDirectoryTheSocketFolderIsPrivate()
    {
        QFETCH(QString, squatter);
        QFETCH(bool, usedInTemp);
        QTemporaryDir temp;
        QTemporaryDir home;
        // For uid 1000 the guessable name is kestro-1000 under TMPDIR. Each row puts something
        // there before the lookup.
        const QString guessable = temp.filePath(QStringLiteral("kestro-%1").arg(::getuid()));
        if (squatter == QLatin1String("open")) {
            QVERIFY(QDir().mkdir(guessable));
            // An owned folder opened to everyone is expected to be reused and narrowed back to
            // 0700, as the mode check below requires.
            QVERIFY(::chmod(QFile::encodeName(guessable).constData(), 0777) == 0);
        } else if (squatter == QLatin1String("foreign")) {
            QVERIFY(QDir().mkdir(guessable));
            QVERIFY(::chmod(QFile::encodeName(guessable).constData(), 0700) == 0);
            // Giving a folder to another uid needs privileges, so without them the row is skipped
            // rather than failed.
            if (::chown(QFile::encodeName(guessable).constData(), ::getuid() + 4242, ::getgid()) != 0)
                QSKIP("cannot give a folder to another user here");
        } else if (squatter == QLatin1String("link")) {
            QVERIFY(QDir().mkdir(temp.filePath(QStringLiteral("elsewhere"))));
            QVERIFY(QFile::link(temp.filePath(QStringLiteral("elsewhere")), guessable));
        } else if (squatter == QLatin1String("file")) {
            QFile file(guessable);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        // All three variables that steer the fallback are saved, changed only for the one call,
        // and restored before any check can return early.
        const QByteArray saved[] = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("TMPDIR"), qgetenv("XDG_CACHE_HOME")};
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        qputenv("XDG_CACHE_HOME", home.path().toUtf8());
        const QString name = SingleInstance::defaultServerName();
        qputenv("XDG_RUNTIME_DIR", saved[0]);
        qputenv("TMPDIR", saved[1]);
        qputenv("XDG_CACHE_HOME", saved[2]);

        const QString folder = QFileInfo(name).path();
        QCOMPARE(QFileInfo(name).fileName(), QStringLiteral("com.orbem.kestro.mac.instance"));
        // A row that rejects the guessable name expects the fallback folder kestro-instance under
        // XDG_CACHE_HOME.
        QCOMPARE(folder, usedInTemp ? guessable : home.filePath(QStringLiteral("kestro-instance")));
        struct stat info {};
        // lstat, not stat, so a link at the folder path is seen as a link and fails S_ISDIR.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        // Masking to the permission bits means any group or other bit fails the check.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));

        // It works as a socket folder.
        SingleInstance instance(name);
        // Claiming proves that a socket can actually be created in the chosen folder.
        QCOMPARE(instance.claim({}), SingleInstance::Outcome::Primary);
    }

    void noUsableFolderMeansRunningAlone()
    {
        // With an empty name there is no socket to own, so claim is expected to report Standalone
        // and never listen.
        SingleInstance alone{QString()};
        QCOMPARE(alone.claim({QUrl(QStringLiteral("a-scheme://x"))}), SingleInstance::Outcome::Standalone);
        QVERIFY(!alone.isListening());
    }

    void firstLaunchListensForItsUserOnly()
    {
        SingleInstance first(freshName());
        QSignalSpy received(&first, &SingleInstance::urlReceived);
        const QUrl ownUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=first"));
        QCOMPARE(first.claim({ownUrl}), SingleInstance::Outcome::Primary);
        QVERIFY(first.isListening());
        const QFileInfo socketFile(first.serverName());
        QVERIFY(socketFile.exists());
        // Only the group and other read and write bits are checked; the owner's bits are left
        // open.
        QCOMPARE(socketFile.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // The launch's own URL arrives like a handed-over one, once the loop runs.
        QCOMPARE(received.size(), 0);
        // wait() runs the event loop, which is when the queued signal for the launch's own URL is
        // expected to arrive.
        QVERIFY(received.wait(kWaitMs));
        QCOMPARE(received.first().first().toUrl(), ownUrl);
    }

    void laterLaunchesHandTheirUrlsOver_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");
        // The scheme is sent upper-case and expected back lower-case, because QUrl stores schemes
        // in lower case.
        QTest::newRow("one callback") << QByteArray("COM.ORBEM.KESTRO.MAC://auth/callback?code=abc\n\n")
                                      << QStringList{QStringLiteral("com.orbem.kestro.mac://auth/callback?code=abc")};
        QTest::newRow("two, in order") << QByteArray("a-scheme://one\nb-scheme://two\n\n")
                                       << QStringList{QStringLiteral("a-scheme://one"), QStringLiteral("b-scheme://two")};
        // A lone empty line carries no URL but still counts as a launch, so activation fires
        // without any urlReceived.
        QTest::newRow("no URL, activation only") << QByteArray("\n") << QStringList{};
        // Lines without a scheme, such as plain words or an absolute path, are expected to be
        // dropped while the rest of the message still counts.
        QTest::newRow("not URLs are dropped") << QByteArray("plain words\n/tmp/file\nok-scheme://x\n\n")
                                              << QStringList{QStringLiteral("ok-scheme://x")};
    }

    void laterLaunchesHandTheirUrlsOver()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        SingleInstance first(freshName());
        QCOMPARE(first.claim({}), SingleInstance::Outcome::Primary);
        QSignalSpy received(&first, &SingleInstance::urlReceived);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        QCOMPARE(sendRaw(first.serverName(), message), QByteArray("ok\n"));
        // URLs are read only after one activation, so every URL of the message must have been
        // emitted before activationRequested.
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, kWaitMs);
        QStringList urls;
        for (const auto &arguments : received)
            urls.append(arguments.first().toUrl().toString());
        QCOMPARE(urls, expected);
    }

    void oversizedMessagesAreDropped()
    {
        SingleInstance first(freshName());
        QCOMPARE(first.claim({}), SingleInstance::Outcome::Primary);
        QSignalSpy received(&first, &SingleInstance::urlReceived);
        QByteArray flood;
        // Each line is 212 bytes: 11 for the scheme, 200 letters and a newline. Lines are added
        // until 100 KiB is reached, which takes 484 lines or 102,608 bytes.
        while (flood.size() < 100 * 1024)
            flood += "x-scheme://" + QByteArray(200, 'a') + '\n';
        // Any reply other than "ok\n" passes, including an empty one from a closed connection.
        QVERIFY(sendRaw(first.serverName(), flood + '\n') != QByteArray("ok\n"));
        // A short pause so that a late urlReceived would still be caught.
        QTest::qWait(100);
        QCOMPARE(received.size(), 0);
    }

    void leftoverSocketFileIsReplaced()
    {
        const QString name = freshName();
        QFile stale(name);
        // A plain file at the socket path is what an earlier run that died can leave. claim() is
        // expected to replace it and listen.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance first(name);
        QCOMPARE(first.claim({}), SingleInstance::Outcome::Primary);
        QVERIFY(first.isListening());
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("callback") << QStringList{QStringLiteral("COM.ORBEM.KESTRO.MAC://auth/callback?code=1")}
                                  << QStringList{QStringLiteral("com.orbem.kestro.mac://auth/callback?code=1")};
        QTest::newRow("options and paths skipped")
            << QStringList{QStringLiteral("--verbose"), QStringLiteral("relative/path"), QStringLiteral("x-y://z")}
            << QStringList{QStringLiteral("x-y://z")};
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, urls);
        QStringList found;
        for (const QUrl &url : SingleInstance::urlsFromArguments(arguments))
            found.append(url.toString());
        QCOMPARE(found, urls);
    }

    // The path a browser callback takes: the desktop starts a second kestro with the URL.
    void secondKestroProcessDeliversItsUrl()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // The default name is computed while XDG_RUNTIME_DIR points at the temporary folder. The
        // test relies on that name being fixed at construction, since claim() runs after the
        // variable is restored.
        SingleInstance first; // the default name, as the app uses it
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(first.claim({}), SingleInstance::Outcome::Primary);
        QSignalSpy received(&first, &SingleInstance::urlReceived);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child gets the same runtime folder, so its default name matches this instance's
        // name.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString callback = QStringLiteral("COM.ORBEM.KESTRO.MAC://auth/callback?code=abc123&state=xyz");
        second.start(QStringLiteral(KESTRO_APP_BINARY), {callback});
        QVERIFY(second.waitForStarted(kWaitMs));
        // The running instance must keep serving while the second process waits for its answer.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kWaitMs);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Exactly one URL is expected, even though the child's own launch is what carries it.
        QCOMPARE(received.size(), 1);
        const QUrl url = received.first().first().toUrl();
        // Scheme case is not compared, but the path and query must arrive intact, including the &
        // in the query.
        QCOMPARE(url.scheme().toLower(), QStringLiteral("com.orbem.kestro.mac"));
        QCOMPARE(url.path(), QStringLiteral("/callback"));
        QCOMPARE(url.query(), QStringLiteral("code=abc123&state=xyz"));
    }
};

QTEST_MAIN(InstanceTest)
#include "tst_instance.moc"
