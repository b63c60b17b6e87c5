// The Apple Music search panel on a real composition root over the local backend's Apple Music
// stand-in: one request per burst of typing (320 ms after the last change, limit 12), blank and
// cleared queries, a search that finds nothing, a request cancelled by a newer text, a failed
// search, the preview hint, and each result row's open, play and add buttons.

#include "AppleMusicSearchModel.h"
#include "environment/AppEnvironment.h"
#include "localbackend/AppleMusicStandIn.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "ui/applemusic/AppleMusicViewTest.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

using namespace kestro;
using kestro::test::child;
using kestro::test::shown;
using kestro::test::textOf;

namespace {

constexpr int kWaitMs = 15000;
const QString kSearchPath = QStringLiteral("/applemusic/v1/catalog/jp/search");



} // namespace

class SearchSectionTest : public QObject
{
    Q_OBJECT

    localbackend::LocalBackend m_backend;

    QList<localbackend::RecordedRequest> searches() const
    {
        return m_backend.requests(QStringLiteral("GET"), kSearchPath);
    }

    // Drops the test's routes and puts the Apple Music stand-in back.
    void restoreStandIn()
    {
        m_backend.clearRoutes();
        localbackend::attachAppleMusic(m_backend,
                                       localbackend::sampleFixture().value(QStringLiteral("apple_music_catalog")).toArray());
    }

    struct Panel {
        AppEnvironment environment;
        test::QmlHarness h{QSize(640, 900)};
        QQuickItem *section = nullptr;
        QObject *vm = nullptr;

        Panel()
        {
            section = h.create(QStringLiteral(R"qml(
                import Kestro.App
                import Kestro.AppleMusic
                AppleMusicSearchSection {
                    property var opened: []
                    x: 24; y: 24
                    width: 560
                    onOpenSong: id => opened = opened.concat([id])
                }
            )qml"), 560, 0, {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
            if (section)
                vm = section->property("vm").value<QObject *>();
        }
        bool searching() const { return vm->property("isSearching").toBool(); }
        const QList<AppleMusicSong> &results() const { return qobject_cast<AppleMusicSearchModel *>(vm)->results(); }
        int resultCount() const { return int(results().size()); }
        void setQuery(const QString &query) { vm->setProperty("query", query); }
    };

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        test::pointAppAt(m_backend);
    }

    void init() { m_backend.clearRequests(); }
    void cleanup() { restoreStandIn(); }

    // Keystrokes closer together than 320 ms make one request, for the whole text, once typing
    // pauses; the list follows with a divider under every row but the last.
    void oneRequestPerBurst()
    {
        Panel p;
        QVERIFY(p.section);
        QVERIFY(shown(p.section, "previewHint"));   // not connected, before any search
        p.h.click(child(p.section, "searchField"));
        QElapsedTimer typing;
        typing.start();
        p.h.type(QStringLiteral("nig"));
        p.h.type(QStringLiteral("ht"));
        QCOMPARE(p.vm->property("query").toString(), QStringLiteral("night"));
        if (typing.elapsed() < 300) {
            // Still within the pause: nothing asked yet, nothing shown.
            QVERIFY(searches().isEmpty());
            QVERIFY(!p.searching());
        }
        QTRY_VERIFY_WITH_TIMEOUT(p.resultCount() > 0, kWaitMs);
        QCOMPARE(searches().size(), 1);
        const localbackend::RecordedRequest request = searches().first();
        QCOMPARE(request.queryValue(QStringLiteral("term")), QStringLiteral("night"));
        QCOMPARE(request.queryValue(QStringLiteral("limit")), QStringLiteral("12"));
        QCOMPARE(request.queryValue(QStringLiteral("types")), QStringLiteral("songs"));

        const int count = p.resultCount();
        QVERIFY(count >= 2);
        QVERIFY(shown(p.section, "resultList"));
        QVERIFY(!shown(p.section, "searchingIndicator"));
        for (int i = 0; i < count; ++i) {
            QQuickItem *row = child(p.section, QStringLiteral("result%1").arg(i));
            QVERIFY(row);
            QCOMPARE(shown(row, "divider"), i < count - 1);
        }
        QTest::qWait(600);   // artwork from the stand-in
        p.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("search_results"));

        // A query of blanks clears the list and makes no request.
        p.setQuery(QStringLiteral("   "));
        QVERIFY(p.resultCount() > 0);   // the list stays while the pause runs
        QTRY_COMPARE_WITH_TIMEOUT(p.resultCount(), 0, kWaitMs);
        QVERIFY(!p.searching());
        QVERIFY(!shown(p.section, "searchError"));
        QCOMPARE(searches().size(), 1);

        // A single character is searched; clearing the field then removes the list again.
        p.setQuery(QStringLiteral("S"));
        QTRY_VERIFY_WITH_TIMEOUT(p.resultCount() > 0, kWaitMs);
        QCOMPARE(searches().size(), 2);
        p.setQuery(QString());
        QTRY_COMPARE_WITH_TIMEOUT(p.resultCount(), 0, kWaitMs);
        QCOMPARE(searches().size(), 2);

        // Nothing found: no list and no text.
        p.setQuery(QStringLiteral("zzqqxx"));
        QTRY_COMPARE_WITH_TIMEOUT(searches().size(), 3, kWaitMs);
        QTRY_VERIFY(!p.searching());
        QVERIFY(!shown(p.section, "resultList"));
        QVERIFY(!shown(p.section, "searchError"));
    }

    // A newer text cancels the request in flight: the list empties and "検索に失敗しました" shows
    // until the newer search starts 320 ms later.
    void newerTextCancelsTheRequest()
    {
        Panel p;
        const QJsonObject reply{{QStringLiteral("results"), QJsonObject{}}};
        m_backend.route(QStringLiteral("GET"), kSearchPath, [reply](const localbackend::RecordedRequest &) {
            localbackend::Reply slow = localbackend::Reply::json(reply);
            slow.delayMs = 2500;
            return slow;
        });
        p.setQuery(QStringLiteral("blue"));
        QTRY_VERIFY_WITH_TIMEOUT(p.searching() && searches().size() == 1, kWaitMs);
        p.setQuery(QStringLiteral("blue moon"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.section, "searchError"), kWaitMs);
        QCOMPARE(textOf(p.section, "searchError"), QStringLiteral("検索に失敗しました"));
        QCOMPARE(p.resultCount(), 0);
        QVERIFY(!p.searching());
        p.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("search_cancelled"));
        QTRY_VERIFY_WITH_TIMEOUT(p.searching(), kWaitMs);
        QVERIFY(!shown(p.section, "searchError"));
        QTRY_COMPARE_WITH_TIMEOUT(searches().size(), 2, kWaitMs);
        QCOMPARE(searches().last().queryValue(QStringLiteral("term")), QStringLiteral("blue moon"));
    }

    // A failed search shows the user-facing text of its failure in place of the list.
    void failedSearchShowsItsMessage()
    {
        Panel p;
        m_backend.route(QStringLiteral("GET"), kSearchPath,
                        localbackend::Reply{500, {{"Content-Type", "text/plain"}}, "oops", 0, false});
        p.setQuery(QStringLiteral("rain"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.section, "searchError"), kWaitMs);
        QCOMPARE(textOf(p.section, "searchError"), QStringLiteral("Apple Music search failed (500): oops"));
        QCOMPARE(p.resultCount(), 0);
        p.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("search_failed"));
    }

    // Open reports the song; play starts it from the top also when it is the one playing; add
    // presents the sheet for the row's song, and closing it leaves the query and the list. The
    // hint goes once Apple Music is connected.
    void resultRowActions()
    {
        Panel p;
        p.setQuery(QStringLiteral("Rain"));
        QTRY_VERIFY_WITH_TIMEOUT(p.resultCount() > 0, kWaitMs);
        QQuickItem *row = child(p.section, "result0");
        const QString title = textOf(row, "title");
        const AppleMusicSong first = p.results().first();
        QCOMPARE(title, first.title);

        p.h.click(child(row, "openButton"));
        QCOMPARE(p.section->property("opened").toStringList(), QStringList{first.id});

        PlayerViewModel &player = p.environment.playerViewModel();
        p.h.click(child(row, "playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.amNowPlaying()
                                     && player.amNowPlaying()->catalogId == first.id, kWaitMs);
        QTRY_VERIFY(child(row, "playButton")->property("isPlaying").toBool());
        p.h.click(child(row, "playButton"));   // no pause: the song starts again
        QTest::qWait(100);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kWaitMs);
        QCOMPARE(player.amNowPlaying()->catalogId, first.id);
        test::run(player.stopAppleMusicPlayback());

        p.h.click(child(row, "addButton"));
        QQuickItem *overlay = p.h.window.contentItem();
        QTRY_VERIFY_WITH_TIMEOUT(child(overlay, "addAmToPlaylistSheet"), kWaitMs);
        QCOMPARE(textOf(child(overlay, "addAmToPlaylistSheet"), "songTitle"), title);
        QTRY_COMPARE(test::shownOpacity(child(overlay, "addAmToPlaylistSheet")), 1.0);   // faded in
        p.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("search_add_sheet"));
        p.h.click(child(child(overlay, "addAmToPlaylistSheet"), "closeButton"));
        QTRY_VERIFY(!child(overlay, "addAmToPlaylistSheet"));
        QCOMPARE(p.vm->property("query").toString(), QStringLiteral("Rain"));
        QCOMPARE(textOf(child(p.section, "result0"), "title"), title);

        QVERIFY(shown(p.section, "previewHint"));
        test::run(p.environment.appleMusicAuthService().requestAuthorization());
        QVERIFY(!shown(p.section, "previewHint"));
    }
};

KESTRO_APP_TEST_MAIN(SearchSectionTest)
#include "tst_searchsection.moc"
