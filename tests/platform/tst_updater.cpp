/*
 * Runs the updater against a loopback HTTP server and checks what it reports and what it opens.
 * Each check publishes a feed body under a fresh path and drives one Updater through a check. A
 * recording delegate turns the updater's callbacks into strings, and an opener records URLs
 * instead of launching them. The rows cover choosing the highest newer version, unreadable or
 * missing feeds, which links a user check may open, the answer every user check gives, feed URL
 * schemes, clearing an earlier find, a delegate deleted mid-check and numeric version order.
 */
#include "LoopbackHttpServer.h"
#include "platform/updater/Updater.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestro;

namespace {

// The limit for one check to finish. check() records "timed out" instead of failing at once, so
// the event comparison shows the hang.
constexpr int kWaitMs = 15000;

// Each callback becomes a short string, so all that one check reports can be compared as a single
// list, such as "found 1.10 <page>" or "error" then "none".
class RecordingDelegate : public UpdaterDelegate {
public:
    QStringList events;
    void updaterDidFindValidUpdate(const AppcastItem &item) override
    {
        // Per the rows below, downloadPage is the item's link when the item has one, and the
        // enclosure URL when it does not.
        events.append(QStringLiteral("found %1 %2").arg(item.displayVersion, item.downloadPage.toString()));
    }
    void updaterDidNotFindUpdate() override { events.append(QStringLiteral("none")); }
    void updaterDidFailCheck(const QString &) override { events.append(QStringLiteral("error")); }
    // Kept apart from the events, which say what every check reports.
    QStringList answers;
    void updaterDidAnswerUserCheck(const QString &answer) override { answers.append(answer); }
};

// An empty items argument still gives a well-formed channel with no items; the rss element
// declares the prefix the items' version attributes use.
QByteArray appcast(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Kestro</title><link>https://kestro.example/</link>\n"
        + items + "</channel></rss>\n";
}

// The version fills the enclosure's file name and sparkle:version, and the short version fills the
// title and shortVersionString. An empty link skips the link element, because *link is then the
// terminating zero.
QByteArray enclosureItem(const char *version, const char *shortVersion, const char *link)
{
    QByteArray item = "<item><title>Kestro " + QByteArray(shortVersion) + "</title>";
    if (*link)
        item += "<link>" + QByteArray(link) + "</link>";
    item += "<enclosure url=\"https://kestro.example/dl/kestro-" + QByteArray(version)
        + ".tar.gz\" sparkle:version=\"" + version + "\" sparkle:shortVersionString=\"" + shortVersion
        + "\" length=\"1\" type=\"application/octet-stream\"/></item>\n";
    return item;
}

} // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

private:
    test::LoopbackHttpServer m_server;
    // Every check serves its feed under a new path, so a route set for an earlier row can never
    // answer a later one.
    int m_serial = 0;

    // Holds what one check leaves behind, copied out before check()'s delegate and updater are
    // destroyed.
    struct Run {
        QStringList events;
        QList<QUrl> opened;
        QStringList answers;
    };

    // The opener and delegate are set before start(), and the spy exists before the check is
    // triggered. The delegate's events are appended after any "timed out" marker, so that marker
    // comes first.
    Run check(const QByteArray &body, const QString &currentVersion, bool userInitiated, int status = 200)
    {
        const QString path = QStringLiteral("/appcast-%1.xml").arg(++m_serial);
        m_server.setRoute(path, {status, "application/rss+xml", body});
        Run run;
        RecordingDelegate delegate;
        Updater updater;
        updater.setFeedUrl(m_server.url(path));
        updater.setCurrentVersion(currentVersion);
        updater.setDelegate(&delegate);
        // Captures run by reference, which holds because the updater is destroyed on leaving
        // check(). Returning true reports the page as opened.
        updater.setOpener([&run](const QUrl &url) {
            run.opened.append(url);
            return true;
        });
        updater.start();
        QSignalSpy finished(&updater, &Updater::checkFinished);
        if (userInitiated)
            updater.checkForUpdates();
        else
            updater.checkForUpdatesInBackground();
        if (!finished.wait(kWaitMs))
            run.events.append(QStringLiteral("timed out"));
        run.events += delegate.events;
        run.answers = delegate.answers;
        return run;
    }

private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }

    void checksReportWhatTheFeedOffers_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("events");
        // The items are out of order on purpose: 1.10 must beat 1.2 by number rather than as text,
        // and 0.9 is older than every current version used.
        const QByteArray three = enclosureItem("1.2.0", "1.2", "https://kestro.example/releases/1.2")
            + enclosureItem("1.10.0", "1.10", "https://kestro.example/releases/1.10")
            + enclosureItem("0.9.0", "0.9", "https://kestro.example/releases/0.9");
        QTest::newRow("newer: the highest wins, by number")
            << appcast(three) << QStringLiteral("1.9.5")
            << QStringList{QStringLiteral("found 1.10 https://kestro.example/releases/1.10")};
        QTest::newRow("equal version") << appcast(three) << QStringLiteral("1.10") << QStringList{QStringLiteral("none")};
        QTest::newRow("older versions only") << appcast(three) << QStringLiteral("2.0.0") << QStringList{QStringLiteral("none")};
        QTest::newRow("version elements, no link: the enclosure")
            << appcast("<item><title>x</title><sparkle:version>0.2.0</sparkle:version>"
                       "<enclosure url=\"https://kestro.example/dl/0.2.0\"/></item>")
            << QStringLiteral("0.1.0")
            << QStringList{QStringLiteral("found 0.2.0 https://kestro.example/dl/0.2.0")};
        QTest::newRow("items without versions") << appcast("<item><title>news</title></item>") << QStringLiteral("0.1.0")
                                                << QStringList{QStringLiteral("none")};
        QTest::newRow("empty channel") << appcast("") << QStringLiteral("0.1.0") << QStringList{QStringLiteral("none")};
        // A feed that cannot be read reports "error" and then "none", so a failed check also
        // counts as finding no update.
        QTest::newRow("malformed XML") << QByteArray("<rss><channel><item>") << QStringLiteral("0.1.0")
                                       << QStringList{QStringLiteral("error"), QStringLiteral("none")};
        QTest::newRow("not a feed") << QByteArray("<html><body>hello</body></html>") << QStringLiteral("0.1.0")
                                    << QStringList{QStringLiteral("error"), QStringLiteral("none")};
        QTest::newRow("empty body") << QByteArray() << QStringLiteral("0.1.0")
                                    << QStringList{QStringLiteral("error"), QStringLiteral("none")};
    }

    void checksReportWhatTheFeedOffers()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, current);
        QFETCH(QStringList, events);
        const Run run = check(feed, current, false);
        QCOMPARE(run.events, events);
        QVERIFY(run.opened.isEmpty()); // a background check opens nothing
    }

    void unreachableFeedReportsNone()
    {
        // This is a user check, yet the 404 still opens nothing; it reports a failed read followed
        // by no update.
        const Run run = check(QByteArray("gone"), QStringLiteral("0.1.0"), true, 404);
        QCOMPARE(run.events, (QStringList{QStringLiteral("error"), QStringLiteral("none")}));
        QVERIFY(run.opened.isEmpty());
    }

    void userCheckOpensOnlyWebPages_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << QByteArray("https://kestro.example/releases/9") << true;
        QTest::newRow("file") << QByteArray("file:///usr/bin/xterm") << false;
        QTest::newRow("script") << QByteArray("javascript:alert(1)") << false;
    }

    void userCheckOpensOnlyWebPages()
    {
        QFETCH(QByteArray, link);
        QFETCH(bool, opens);
        // This item has no enclosure, only a link and a version element, so the found event
        // carries "9.0" and the link as its page.
        const Run run = check(appcast("<item><link>" + link + "</link><sparkle:version>9.0</sparkle:version></item>"),
                              QStringLiteral("1.0"), true);
        QCOMPARE(run.events.size(), 1);
        QVERIFY(run.events.first().startsWith(QStringLiteral("found 9.0")));
        QCOMPARE(run.opened, opens ? QList<QUrl>{QUrl(QString::fromUtf8(link))} : QList<QUrl>{});
    }

    // A check the user asked for always answers: a newer version through the found update and its
    // page, nothing newer with the updater's own "最新の状態です", an unreadable feed with
    // saying so. A background check answers nobody.
    void userCheckAlwaysAnswers_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("pagesOpened");
        const QByteArray older = appcast(enclosureItem("0.9.0", "0.9", "https://kestro.example/releases/0.9"));
        const QByteArray newer = appcast(enclosureItem("2.0.0", "2.0", "https://kestro.example/releases/2.0"));
        // Compares against the updater's own constants, so the rows do not depend on the answers'
        // text.
        const QString upToDate = QString::fromUtf8(Updater::upToDateAnswer);
        const QString failed = QString::fromUtf8(Updater::checkFailedAnswer);
        QTest::newRow("nothing newer") << older << 200 << true << QStringList{upToDate} << 0;
        // A newer version answers by opening its page instead of with text: there are no answers
        // and one page is opened.
        QTest::newRow("newer") << newer << 200 << true << QStringList{} << 1;
        QTest::newRow("unreachable feed") << QByteArray("gone") << 404 << true << QStringList{failed} << 0;
        QTest::newRow("not a feed") << QByteArray("<html/>") << 200 << true << QStringList{failed} << 0;
        // Background checks give no answer whether the feed is read or not.
        QTest::newRow("background, nothing newer") << older << 200 << false << QStringList{} << 0;
        QTest::newRow("background, unreachable") << QByteArray("gone") << 404 << false << QStringList{} << 0;
    }

    void userCheckAlwaysAnswers()
    {
        QFETCH(QByteArray, feed);
        QFETCH(int, status);
        QFETCH(bool, userInitiated);
        QFETCH(QStringList, answers);
        QFETCH(int, pagesOpened);
        const Run run = check(feed, QStringLiteral("1.0.0"), userInitiated, status);
        QCOMPARE(run.answers, answers);
        QCOMPARE(run.opened.size(), pagesOpened);
    }

    // Only an http(s) feed can be checked: without one the command is not offered.
    void canCheckOnlyWithAWebFeed_data()
    {
        QTest::addColumn<QUrl>("feed");
        QTest::addColumn<bool>("can");
        // file and an empty URL give false and http or https give true, so the scheme is what
        // these rows vary.
        QTest::newRow("none") << QUrl() << false;
        QTest::newRow("file") << QUrl(QStringLiteral("file:///tmp/appcast.xml")) << false;
        QTest::newRow("https") << QUrl(QStringLiteral("https://kestro.example/appcast.xml")) << true;
        QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")) << true;
    }

    void canCheckOnlyWithAWebFeed()
    {
        QFETCH(QUrl, feed);
        QFETCH(bool, can);
        Updater updater;
        updater.setFeedUrl(feed);
        QCOMPARE(updater.canCheckForUpdates(), can);
    }

    // With no feed URL, a user check still finishes and reports "none". It leaves no found update,
    // and openDownloadPage returns false.
    void noFeedConfiguredFindsNothing()
    {
        RecordingDelegate delegate;
        Updater updater;
        updater.setFeedUrl(QUrl());
        updater.setDelegate(&delegate);
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(delegate.events, QStringList{QStringLiteral("none")});
        QVERIFY(!updater.foundUpdate());
        QVERIFY(!updater.openDownloadPage());
    }

    // One updater checks the same path twice. The empty second feed must clear what the first
    // found, so foundUpdate reflects only the latest check.
    void laterCheckClearsAFoundUpdate()
    {
        RecordingDelegate delegate;
        Updater updater;
        updater.setDelegate(&delegate);
        updater.setCurrentVersion(QStringLiteral("1.0"));
        updater.setOpener([](const QUrl &) { return true; });
        QSignalSpy finished(&updater, &Updater::checkFinished);
        m_server.setRoute(QStringLiteral("/rolling.xml"), "application/rss+xml",
                          appcast(enclosureItem("1.1", "1.1", "https://kestro.example/1.1")));
        updater.setFeedUrl(m_server.url(QStringLiteral("/rolling.xml")));
        updater.checkForUpdatesInBackground();
        QVERIFY(finished.wait(kWaitMs));
        QVERIFY(updater.foundUpdate());
        QCOMPARE(updater.foundUpdate()->displayVersion, QStringLiteral("1.1"));
        QVERIFY(updater.openDownloadPage());

        m_server.setRoute(QStringLiteral("/rolling.xml"), "application/rss+xml", appcast(""));
        updater.checkForUpdatesInBackground();
        QVERIFY(finished.wait(kWaitMs));
        QVERIFY(!updater.foundUpdate());
        QCOMPARE(delegate.events, (QStringList{QStringLiteral("found 1.1 https://kestro.example/1.1"), QStringLiteral("none")}));
    }

    // The delegate is deleted while a check is under way, so the updater must notice and report no
    // delegate rather than call into freed memory when the check finishes.
    void delegateIsHeldWeakly()
    {
        Updater updater;
        updater.setFeedUrl(QUrl());
        auto *delegate = new RecordingDelegate;
        updater.setDelegate(delegate);
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdatesInBackground();
        delete delegate;
        QVERIFY(finished.wait(kWaitMs));
        QVERIFY(!updater.delegate());
    }

    void versionsCompareByNumber_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        // Segments compare as numbers, missing segments count as zero, and a trailing suffix is
        // ignored, so 2.0b1 equals 2.0. A segment beyond 64 bits still orders above 1.
        QTest::newRow("equal") << QStringLiteral("1.2.3") << QStringLiteral("1.2.3") << 0;
        QTest::newRow("missing segments are zero") << QStringLiteral("1.2") << QStringLiteral("1.2.0") << 0;
        QTest::newRow("numeric, not textual") << QStringLiteral("1.10") << QStringLiteral("1.9") << 1;
        QTest::newRow("older") << QStringLiteral("0.9.9") << QStringLiteral("1.0") << -1;
        QTest::newRow("suffix ignored") << QStringLiteral("2.0b1") << QStringLiteral("2.0") << 0;
        QTest::newRow("huge segment") << QStringLiteral("99999999999999999999") << QStringLiteral("1") << 1;
    }

    void versionsCompareByNumber()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        // Swapping the arguments must negate the result, so each row checks both directions and
        // the results are exactly -1, 0 or 1.
        QCOMPARE(compareVersions(left, right), order);
        QCOMPARE(compareVersions(right, left), -order);
    }
};

QTEST_MAIN(UpdaterTest)
#include "tst_updater.moc"
