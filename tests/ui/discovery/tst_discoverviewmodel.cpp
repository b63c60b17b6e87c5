// DiscoverViewModel on the application's composition root over the local backend: the mood and tag
// rules, the tag list, the selection, loads with their failures and cancellation, follow toggles,
// and what a change of who is signed in takes away.

#include "DiscoveryFixture.h"

#include "DiscoverViewModel.h"
#include "FollowAction.h"

#include "base/ErrorHelpers.h"
#include "services/library/FollowSet.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::test::run;
using kestro::test::shown;
using kestro::test::text;

namespace {

// Keeps the tracks' order, so every comparison against it checks order as well as membership.
QStringList titlesOf(const QList<Track> &tracks)
{
    QStringList titles;
    for (const Track &track : tracks)
        titles.append(track.title);
    return titles;
}

// Each track is titled after its genre (in brackets, so blanks show), newest first in this order.
const QStringList kGenres{
    "  Lo Fi  ", "LoFi", "lofi-beats", "acoustic-folk", "Acoustic", "City Pop", "city-pop-80s", "Synthwave",
    "ambient", "dark-ambient", "ambience", "Hip_Hop", "electronica", "jazz-hiphop", "J-Pop ", "j pop", "J_POP",
    "", "  ", "Jazz\tFusion", "JAZZ\tFUSION"};

// The brackets keep blank and padded genres visible in a failure message: the genre "  " becomes
// the title "[  ]" and the empty genre becomes "[]".
QString titleFor(const QString &genre)
{
    return "[" + genre + "]";
}

// Maps expected genres to the titles addGenreTracks gave them, in the given order, so expected
// lists written in kGenres order match the model's newest-first order.
QStringList titlesFor(const QStringList &genres)
{
    QStringList titles;
    for (const QString &genre : genres)
        titles.append(titleFor(genre));
    return titles;
}

} // namespace

// Each test slot gets a fresh fixture, user and page from init and loses them in cleanup, so no
// state carries from one slot to the next.
class DiscoverViewModelTest : public QObject {
    Q_OBJECT

private:
    test::DiscoveryFixture f;
    // Reset before the fixture stops, so the page is gone before the environment it was built on.
    std::unique_ptr<DiscoverViewModel> m_model;
    // Ids of the two creator profiles and of the signed-in user, taken in init and used by the
    // follow checks.
    QUuid m_mika;
    QUuid m_ren;
    QUuid m_me;

    // Whom the follow buttons show as followed: the application's follow set.
    const QSet<QUuid> &followed() const { return f.environment->followSet().followedIDs(); }

    // Track i gets number i + 1 and a creation time i minutes before a fixed instant, so kGenres
    // index 0 is the newest and index 20 is twenty minutes older than it.
    void addGenreTracks()
    {
        for (int i = 0; i < kGenres.size(); ++i) {
            f.addTrack(i + 1, titleFor(kGenres.at(i)),
                       QJsonObject{{"genre", kGenres.at(i)}, {"created_at", QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC)
                                                                                 .addSecs(-i * 60).toString(Qt::ISODate)}});
        }
    }

private slots:
    // The profiles and the sign-in come before the page is made, so the page starts with a user.
    // The follower counts of 120 and 30 decide which creator the later checks expect first.
    void init()
    {
        QVERIFY(f.start());
        m_mika = f.addProfile(QStringLiteral("ミカ"), QStringLiteral("mika"), QJsonObject{{"follower_count", 120}});
        m_ren = f.addProfile(QStringLiteral("Ren"), QStringLiteral("ren"), QJsonObject{{"follower_count", 30}});
        m_me = f.signIn(QStringLiteral("私"));
        m_model = f.page<DiscoverViewModel>();
    }

    // The page is dropped first because it holds onto the fixture's environment.
    void cleanup()
    {
        m_model.reset();
        f.stop();
    }

    // Each row gives a mood, a tag and the matching genres in kGenres order. An empty string in
    // either column means nothing is selected there.
    void moodAndTagRules_data()
    {
        QTest::addColumn<QString>("mood");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("matching");

        // Both acoustic spellings count as focus, alongside the lo-fi variants.
        QTest::newRow("focus: Lo Fi, LoFi, lofi-…, acoustic…")
            << "集中" << "" << QStringList{"  Lo Fi  ", "LoFi", "lofi-beats", "acoustic-folk", "Acoustic"};
        QTest::newRow("drive: city pop in any spelling, synthwave")
            << "ドライブ" << "" << QStringList{"City Pop", "city-pop-80s", "Synthwave"};
        // Only genres containing "ambient" match, so "ambience" stays out even though it shares
        // the start.
        QTest::newRow("sleep: ambient inside, not ambience") << "スリープ" << "" << QStringList{"ambient", "dark-ambient"};
        QTest::newRow("energy: Hip_Hop, electronica, …hiphop")
            << "エナジー" << "" << QStringList{"Hip_Hop", "electronica", "jazz-hiphop"};
        QTest::newRow("tag j-pop: trailing blank, space, underscore") << "" << "j-pop" << QStringList{"J-Pop ", "j pop", "J_POP"};
        QTest::newRow("tag lo-fi") << "" << "lo-fi" << QStringList{"  Lo Fi  "};
        QTest::newRow("tag with a tab inside, by either rule")
            << "" << "jazz\tfusion" << QStringList{"Jazz\tFusion", "JAZZ\tFUSION"};
        // With both set, the sleep rule alone decides and the j-pop tag adds nothing.
        QTest::newRow("a mood wins over a tag") << "スリープ" << "j-pop" << QStringList{"ambient", "dark-ambient"};
        QTest::newRow("a tag nobody has") << "" << "polka" << QStringList{};
        // All 21 genres, including the empty one and the one made only of blanks.
        QTest::newRow("nothing selected: everything, blanks too") << "" << "" << kGenres;
    }

    // Checks the filtered list through the C++ getter, which also checks its order, and through
    // the QML-facing property, whose size must agree.
    void moodAndTagRules()
    {
        QFETCH(QString, mood);
        QFETCH(QString, tag);
        QFETCH(QStringList, matching);
        addGenreTracks();
        run(m_model->load());
        // Written directly, as the screen does.
        m_model->setProperty("selectedTag", tag);
        // The mood is written after the tag, which is the order the mood-wins row relies on.
        m_model->setProperty("selectedMood", mood);
        QCOMPARE(titlesOf(m_model->filteredTracks()), titlesFor(matching));
        QCOMPARE(m_model->property("filteredTracks").toList().size(), matching.size());
    }

    // The 21 genres give 16 tags. The two blank genres drop out, the three j-pop spellings become
    // one, and so do the two tab spellings. Text is trimmed and lowercased, spaces and underscores
    // become hyphens, the tab stays, and the result is sorted.
    void tagsAreDistinctSortedAndNeverBlank()
    {
        addGenreTracks();
        run(m_model->load());
        QCOMPARE(m_model->tags(),
                 (QStringList{"acoustic", "acoustic-folk", "ambience", "ambient", "city-pop", "city-pop-80s",
                              "dark-ambient", "electronica", "hip-hop", "j-pop", "jazz\tfusion", "jazz-hiphop",
                              "lo-fi", "lofi", "lofi-beats", "synthwave"}));
    }

    void selection()
    {
        addGenreTracks();
        run(m_model->load());
        // Counts changes of the filtered list. Setting the mood, choosing j-pop and clearing the
        // tag each emit once, which gives the 3 checked below.
        QSignalSpy filtered(m_model.get(), &DiscoverViewModel::filteredTracksChanged);

        m_model->setSelectedMood(DiscoverMood::Focus);
        QCOMPARE(filtered.size(), 1);
        // Choosing a tag clears the mood.
        m_model->selectTag(QStringLiteral("j-pop"));
        QVERIFY(!m_model->selectedMood());
        QCOMPARE(m_model->selectedTag().value_or(QString()), QStringLiteral("j-pop"));
        m_model->selectTag(std::nullopt);
        QVERIFY(!m_model->selectedTag());
        QVERIFY(!m_model->selectedMood());
        // With nothing selected, the filtered list equals the full list.
        QCOMPARE(m_model->filteredTracks(), m_model->allTracks());
        QCOMPARE(filtered.size(), 3);

        // Choosing no tag leaves a mood alone; a load keeps the selection.
        m_model->setSelectedMood(DiscoverMood::Sleep);
        // An empty string also counts as no tag, but unlike the clearing above it leaves Sleep
        // selected.
        m_model->selectTag(QString());
        QVERIFY(m_model->selectedMood() == DiscoverMood::Sleep);
        run(m_model->load());
        // The property returns the mood as its display string, the same one the sleep data row
        // used.
        QCOMPARE(m_model->property("selectedMood").toString(), QStringLiteral("スリープ"));
        // The moods are listed in focus, drive, sleep, energy order.
        QCOMPARE(m_model->property("moods").toStringList(), (QStringList{"集中", "ドライブ", "スリープ", "エナジー"}));
    }

    void loadReadsThreeListsAndTheFollowedIds()
    {
        f.addTrack(1, QStringLiteral("One"));
        f.addPlaylist(QStringLiteral("pl"), QStringLiteral("List"), m_mika);
        f.follow(m_me, m_ren);
        // Forgets the setup's requests, so each onlyRequest check sees just this load's single
        // read of its table.
        f.clearRequests();
        run(m_model->load());
        QVERIFY(!m_model->isLoading());
        QCOMPARE(shown(m_model->errorMessage()), test::kNone);
        QCOMPARE(titlesOf(m_model->allTracks()), QStringList{"One"});
        QCOMPARE(m_model->playlists().size(), 1);
        // Mika comes first on 120 followers against Ren's 30.
        QCOMPARE(m_model->creators().first().displayName, QStringLiteral("ミカ"));
        QCOMPARE(followed(), QSet<QUuid>{m_ren});
        // The page sizes are 80 tracks, 24 playlists and 30 profiles.
        QCOMPARE(f.onlyRequest("tracks").queryValue("limit"), QStringLiteral("80"));
        QCOMPARE(f.onlyRequest("playlists").queryValue("limit"), QStringLiteral("24"));
        QCOMPARE(f.onlyRequest("profiles").queryValue("limit"), QStringLiteral("30"));

        // Signed out, the followed ids are cleared.
        f.signOut();
        run(m_model->load());
        QVERIFY(followed().isEmpty());
    }

    void aFailedLoadKeepsWhatArrivedBeforeIt()
    {
        f.addTrack(1, QStringLiteral("One"));
        run(m_model->load());
        const QList<CreatorProfile> creators = m_model->creators();
        QVERIFY(!creators.isEmpty());

        // The later creation time puts Two ahead of One once the list reloads.
        f.addTrack(2, QStringLiteral("Two"), QJsonObject{{"created_at", "2030-01-01T00:00:00Z"}});
        f.addPlaylist(QStringLiteral("pl"), QStringLiteral("List"), m_mika);
        f.addProfile(QStringLiteral("新人"), QStringLiteral("new"), QJsonObject{{"follower_count", 999}});
        // Only the profiles read fails. Tracks and playlists still take the new rows, creators
        // keep the first load's list, and the backend's own message becomes the error.
        f.failReads(QStringLiteral("profiles"));
        run(m_model->load());
        QVERIFY(!m_model->isLoading());
        QCOMPARE(shown(m_model->errorMessage()), QStringLiteral("server exploded"));
        QCOMPARE(titlesOf(m_model->allTracks()), (QStringList{"Two", "One"}));
        QCOMPARE(m_model->playlists().size(), 1);
        QCOMPARE(m_model->creators(), creators);

        // Failing followed ids: the lists are in, the ids stay as they were.
        f.backend->clearRoutes();
        f.follow(m_me, m_mika);
        f.failReads(QStringLiteral("follows"));
        run(m_model->load());
        QCOMPARE(shown(m_model->errorMessage()), QStringLiteral("server exploded"));
        // This time the profiles came in, and 新人 leads on 999 followers.
        QCOMPARE(m_model->creators().first().displayName, QStringLiteral("新人"));
        // Mika is now followed in the backend, but the failed read leaves the set empty as the
        // earlier loads left it.
        QVERIFY(followed().isEmpty());
    }

    void aCancelledLoadSaysNothing()
    {
        // Playlists would answer only after a minute, so the load can end promptly only through
        // the cancellation set off when that request is recorded.
        f.answerEmptyAfter(QStringLiteral("playlists"), 60000);
        CancellationSource source;
        // Watches only while the test runs: the sign-out after it asks the backend too.
        QObject watching;
        // Tying the connection to watching ends it when the slot returns.
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, &watching,
                [&](const RecordedRequest &request) {
                    if (request.path.endsWith("/playlists"))
                        source.cancel();
                });
        run(m_model->load(source.token()));
        QVERIFY(!m_model->isLoading());
        QCOMPARE(shown(m_model->errorMessage()), test::kNone);
    }

    void aReplacedLoadNeverWrites_data() { test::replacedLoadRows(); }

    void aReplacedLoadNeverWrites()
    {
        QFETCH(bool, throughThePage);
        // Replies for the table as the client sees them end.
        const test::EndedReplies ended(f.network(),
                                 [](const QUrl &url) { return url.path().endsWith(QStringLiteral("/tracks")); });
        f.addTrack(1, QStringLiteral("One"));
        // The first load's tracks answer empty, late; the second reads the table.
        f.answerEmptyAfter(QStringLiteral("tracks"), 400);
        // Starts a load either the way the page does or by detaching the load directly, depending
        // on the row.
        const auto start = [&] {
            if (throughThePage)
                m_model->startLoad();
            else
                detach(m_model->load());
        };
        start();
        // Waiting for the first load to reach the backend before clearing the route keeps that
        // load stuck on its late empty answer while the second one reads the table.
        QTRY_COMPARE(f.requests(QStringLiteral("tracks")).size(), 1);
        f.backend->clearRoutes();
        start();
        QTRY_VERIFY(!m_model->isLoading() && !m_model->allTracks().isEmpty());
        QCOMPARE(titlesOf(m_model->allTracks()), QStringList{"One"});

        // The spies start after the second load has finished, so they only catch writes the first
        // load might make when its reply finally ends.
        QSignalSpy writes(m_model.get(), &DiscoverViewModel::allTracksChanged);
        QSignalSpy loading(m_model.get(), &DiscoverViewModel::isLoadingChanged);
        // Until the replaced load's own reply has ended too.
        QTRY_COMPARE(ended.count(), 2);
        // Two ended replies cover both loads' tracks reads, so the replaced load had its chance to
        // write and did not.
        QCOMPARE(writes.size(), 0);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(titlesOf(m_model->allTracks()), QStringList{"One"});
        QCOMPARE(shown(m_model->errorMessage()), test::kNone);
    }

    void followToggles()
    {
        FollowAction *follow = m_model->follow();
        QSignalSpy answered(follow, &FollowAction::toggled);
        QSignalSpy failed(follow, &FollowAction::failed);
        // The id goes in as text here and as a QUuid further down; the action accepts both.
        follow->toggle(text(m_mika));
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(followed(), QSet<QUuid>{m_mika});
        QCOMPARE(shown(m_model->actionError()), test::kNone);
        QCOMPARE(f.rows(QStringLiteral("follows")).size(), 1);

        // Refused: the set stays and the service's own message shows.
        f.backend->route(
            QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"),
            localbackend::Reply::error(
                403, QJsonObject{{"code", "42501"}, {"message", "new row violates row-level security policy"}}));
        // The backend refuses this insert with a 403. The failed signal fires, the followed set
        // keeps only Mika, and a non-empty message shows.
        follow->toggle(text(m_ren));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(followed(), QSet<QUuid>{m_mika});
        QVERIFY(m_model->actionError().has_value());
        QVERIFY(!m_model->actionError()->isEmpty());

        // A toggle that goes through clears the message.
        f.backend->clearRoutes();
        // Toggling Mika again unfollows, which removes the set entry and the backend row.
        follow->toggle(m_mika);
        QTRY_VERIFY(followed().isEmpty());
        QCOMPARE(shown(m_model->actionError()), test::kNone);
        QVERIFY(f.rows(QStringLiteral("follows")).isEmpty());
    }

    // Whom the user follows and why their last follow failed go as they sign out; the sign-in
    // notice goes as someone signs in. The shelves stay.
    void aChangeOfUserDropsTheirFollowState()
    {
        f.addTrack(1, QStringLiteral("One"));
        f.follow(m_me, m_ren);
        run(m_model->load());
        const QList<CreatorProfile> creators = m_model->creators();
        FollowAction *follow = m_model->follow();
        QSignalSpy failed(follow, &FollowAction::failed);
        // Every follow insert now answers 503, so Mika's toggle fails and leaves an action error
        // before the sign-out.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"),
                         localbackend::Reply::error(503, QJsonObject{{"message", "follows exploded"}}));
        follow->toggle(text(m_mika));
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(m_model->actionError().has_value());
        // Ren is followed through the load, since the backend row was added before it.
        QVERIFY(follow->isFollowed(text(m_ren)));

        // Signing out clears the action error and the followed set, but the tracks and creators
        // stay.
        f.signOut();
        QCOMPARE(shown(m_model->actionError()), test::kNone);
        QVERIFY(!follow->isFollowed(text(m_ren)));
        QVERIFY(followed().isEmpty());
        QCOMPARE(titlesOf(m_model->allTracks()), QStringList{"One"});
        QCOMPARE(m_model->creators(), creators);

        // While signed out, a toggle fails with the sign-in-needed message and counts as the
        // second failure.
        follow->toggle(text(m_mika));
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(shown(m_model->actionError()), QStringLiteral("ログインが必要です"));
        // Signing in as someone else clears that notice.
        f.signIn(QStringLiteral("次の人"));
        QCOMPARE(shown(m_model->actionError()), test::kNone);
    }
};

KESTRO_APP_TEST_MAIN(DiscoverViewModelTest)
#include "tst_discoverviewmodel.moc"
