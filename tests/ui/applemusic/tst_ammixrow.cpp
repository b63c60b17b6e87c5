// The Apple Music song row in its three layouts on the application's player (with an Apple Music
// engine that plays without sound): what each shows, what its play controls do in each playing
// state, which taps open the song, and renders of every layout idle and playing.

#include "ui/player/PlayerFixture.h"

#include "services/playback/PlayerViewModel.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace kestro;
using kestro::test::child;

namespace {

const char *const kRowsQml = R"qml(
import Kestro.App
import Kestro.AppleMusic
import Kestro.Screens
Item {
    id: root
    required property PlayerViewModel player
    required property appleMusicSong first
    required property appleMusicSong second
    required property appleMusicSong untitled
    property var opened: []
    property int customPlays: 0
    function note(id) { opened = opened.concat([id]) }

    Column {
        x: 24; y: 24
        width: 560
        spacing: 12
        AmMixRow {
            objectName: "feedFirst"; width: parent.width
            player: root.player; song: root.first; ratingAvg: 3.5; showsAppleBadge: true
            onOpenSong: id => root.note(id)
        }
        AmMixRow {
            objectName: "feedUnavailable"; width: parent.width
            player: root.player; song: root.second; isAvailable: false
            onOpenSong: id => root.note(id)
        }
        AmMixRow {
            objectName: "feedUntitled"; width: 400
            player: root.player; song: root.untitled; ratingAvg: 7.2; showsAppleBadge: true
        }
        AmMixRow {
            objectName: "rowFirst"; width: parent.width; variant: AmMixRow.TrackRow
            player: root.player; song: root.first; showsAppleBadge: true
            onOpenSong: id => root.note(id)
        }
        AmMixRow {
            objectName: "rowUntitled"; width: parent.width; variant: AmMixRow.TrackRow
            player: root.player; song: root.untitled
        }
        AmMixRow {
            objectName: "rowCustom"; width: parent.width; variant: AmMixRow.TrackRow
            player: root.player; song: root.first
            replacesPlay: true
            onPlayPressed: root.customPlays++
        }
        AmMixRow {
            objectName: "compactFirst"; width: 320; variant: AmMixRow.Compact
            player: root.player; song: root.first; showsAppleBadge: true
            onOpenSong: id => root.note(id)
        }
        AmMixRow {
            objectName: "compactUnavailable"; width: 320; variant: AmMixRow.Compact
            player: root.player; song: root.second; isAvailable: false; showsAppleBadge: true
            onOpenSong: id => root.note(id)
        }
    }
}
)qml";

AppleMusicSong song(const QString &id, const QString &title, const QString &artist, std::optional<qint64> ms,
                    const QString &colour)
{
    AppleMusicSong s;
    s.id = id;
    s.title = title;
    s.artistName = artist;
    s.durationMs = ms;
    s.artworkBgColor = colour;
    return s;
}

QString text(QQuickItem *row, const char *name)
{
    QQuickItem *item = child(row, name);
    return item ? item->property("text").toString() : QStringLiteral("(missing %1)").arg(QLatin1String(name));
}

QStringList opened(QQuickItem *root)
{
    return root->property("opened").toStringList();
}

} // namespace

class AmMixRowTest : public QObject
{
    Q_OBJECT

    const AppleMusicSong m_first = song(QStringLiteral("1700000001"), QStringLiteral("夜の向こうへ"),
                                        QStringLiteral("Yoru Ensemble"), 185000, QStringLiteral("#f94f70"));
    const AppleMusicSong m_second = song(QStringLiteral("1700000002"), QStringLiteral("Lemon Tree Sky"),
                                         QStringLiteral("Aoi Project"), 59999, QStringLiteral("#4f8cf9"));
    const AppleMusicSong m_untitled = song(QStringLiteral("1700000099"),
                                           QStringLiteral("とても長いタイトルの曲はバッジに場所を譲って省略されます"),
                                           QString(), std::nullopt, QStringLiteral("#7f5af0"));

    struct View {
        test::SilentEngine engine;   // outlives the player, which stops it as it goes
        PlayerViewModel player;
        test::QmlHarness h;
        QQuickItem *root = nullptr;

        QQuickItem *row(const char *name) const { return child(root, name); }
    };

    std::unique_ptr<View> makeView()
    {
        auto v = std::make_unique<View>();
        v->player.attach(&v->engine, nullptr);
        v->root = v->h.create(QString::fromUtf8(kRowsQml), 620, 860,
                              {{QStringLiteral("player"), QVariant::fromValue(&v->player)},
                               {QStringLiteral("first"), QVariant::fromValue(m_first)},
                               {QStringLiteral("second"), QVariant::fromValue(m_second)},
                               {QStringLiteral("untitled"), QVariant::fromValue(m_untitled)}});
        return v;
    }

private slots:
    // Every layout's texts, the rating only in the card, and a song that cannot be played.
    void layoutsShowTheSong()
    {
        auto v = makeView();
        QVERIFY(v->root);
        QQuickItem *feed = v->row("feedFirst");
        QCOMPARE(text(feed, "title"), m_first.title);
        QCOMPARE(text(feed, "artist"), QStringLiteral("Yoru Ensemble"));
        QCOMPARE(text(feed, "duration"), QStringLiteral("3:05"));
        QVERIFY(child(feed, "ratingStars")->isVisible());
        QCOMPARE(child(feed, "ratingStars")->property("filled").toInt(), 4);
        QCOMPARE(text(feed, "ratingText"), QStringLiteral("3.5"));
        QVERIFY(!child(feed, "noRating")->isVisible());
        QVERIFY(child(feed, "appleMusicBadge")->isVisible());

        QQuickItem *unavailable = v->row("feedUnavailable");
        QCOMPARE(text(unavailable, "duration"), QStringLiteral("0:59"));
        QVERIFY(child(unavailable, "noRating")->isVisible());
        QVERIFY(!child(unavailable, "rating")->isVisible());
        QVERIFY(!child(unavailable, "appleMusicBadge")->isVisible());
        QCOMPARE(unavailable->opacity(), 0.45);
        QCOMPARE(feed->opacity(), 1.0);
        QVERIFY(!child(unavailable, "playButton")->isEnabled());
        QVERIFY(!child(v->row("compactUnavailable"), "playButton")->isEnabled());

        QQuickItem *untitled = v->row("feedUntitled");
        QCOMPARE(child(untitled, "ratingStars")->property("filled").toInt(), 5);
        QCOMPARE(text(untitled, "ratingText"), QStringLiteral("7.2"));
        QCOMPARE(text(untitled, "duration"), QStringLiteral("—"));
        for (const char *name : {"feedUntitled", "rowUntitled"})
            QCOMPARE(text(v->row(name), "artist"), QStringLiteral("—"));
        QCOMPARE(text(v->row("rowFirst"), "duration"), QStringLiteral("3:05"));
        QVERIFY(!child(v->row("compactFirst"), "duration"));   // the compact row shows no length

        // Beside a long title the badge keeps its whole width and the title gives way.
        QQuickItem *badge = child(untitled, "appleMusicBadge");
        QQuickItem *title = child(untitled, "title");
        QCOMPARE(badge->width(), badge->implicitWidth());
        QVERIFY(title->property("truncated").toBool());
        QVERIFY(title->x() + title->width() <= badge->x());
        v->h.save(QStringLiteral("ui_applemusic"), QStringLiteral("mixrow_idle"));
    }

    // Taps on the song open it in every layout, also when it cannot be played; the play controls
    // of an unavailable song do nothing.
    void tapsOpenTheSong()
    {
        auto v = makeView();
        v->h.click(child(v->row("feedFirst"), "artworkOpenArea"), QPointF(8, 8));
        v->h.click(child(v->row("feedFirst"), "textOpenArea"), QPointF(200, 10));
        v->h.click(child(v->row("rowFirst"), "rowOpenArea"), QPointF(300, 10));
        v->h.click(child(v->row("compactFirst"), "openButton"));
        v->h.click(child(v->row("compactUnavailable"), "openButton"));
        v->h.click(child(v->row("feedUnavailable"), "textOpenArea"), QPointF(200, 10));
        QCOMPARE(opened(v->root), (QStringList{m_first.id, m_first.id, m_first.id, m_first.id, m_second.id, m_second.id}));

        v->h.click(child(v->row("feedUnavailable"), "playButton"));
        v->h.click(child(v->row("compactUnavailable"), "playButton"));
        QTest::qWait(50);
        QVERIFY(v->engine.plays.isEmpty());
        QVERIFY(!v->player.amNowPlaying());
    }

    // Play starts the song afresh; pressing it while the song plays pauses; pressing it while
    // the song is loaded but paused starts it again rather than resuming; another song playing
    // leaves the row idle.
    void playControlsFollowThePlayer()
    {
        auto v = makeView();
        QQuickItem *feed = v->row("feedFirst");
        QQuickItem *row = v->row("rowFirst");
        QVERIFY(!child(feed, "playingOverlay")->isVisible());

        v->h.click(child(feed, "playButton"));
        QTRY_VERIFY(v->player.isPlaying());
        QCOMPARE(v->player.amNowPlaying()->catalogId, m_first.id);
        QCOMPARE(v->engine.plays, (QList<QPair<QString, bool>>{{m_first.id, true}}));
        QVERIFY(child(feed, "playingOverlay")->isVisible());
        QVERIFY(child(feed, "playButton")->property("isPlaying").toBool());
        QVERIFY(child(row, "playingBadge")->isVisible());
        QVERIFY(child(row, "playingBackground")->property("color").value<QColor>().alpha() > 0);
        QVERIFY(!child(v->row("rowUntitled"), "playingBadge")->isVisible());
        v->h.save(QStringLiteral("ui_applemusic"), QStringLiteral("mixrow_playing"));

        // Playing: the row's button pauses.
        v->h.click(child(row, "playButton"));
        QTRY_VERIFY(!v->player.isPlaying());
        QCOMPARE(v->engine.plays.size(), 1);
        QVERIFY(v->player.amNowPlaying());
        QVERIFY(!child(feed, "playingOverlay")->isVisible());

        // Loaded but paused: the button starts it again from the top.
        v->h.click(child(row, "playButton"));
        QTRY_VERIFY(v->player.isPlaying());
        QCOMPARE(v->engine.plays, (QList<QPair<QString, bool>>{{m_first.id, true}, {m_first.id, true}}));

        // A row with its own play action hands the press over and does not pause.
        v->h.click(child(v->row("rowCustom"), "playButton"));
        QCOMPARE(v->root->property("customPlays").toInt(), 1);
        QVERIFY(v->player.isPlaying());

        // Another song playing: this row is idle and its button starts this song.
        v->player.playAppleMusic(m_untitled, {}, true);
        QTRY_COMPARE(v->player.amNowPlaying()->catalogId, m_untitled.id);
        QVERIFY(!child(feed, "playingOverlay")->isVisible());
        QVERIFY(child(v->row("rowUntitled"), "playingBadge")->isVisible());
        v->h.click(child(row, "playButton"));
        QTRY_COMPARE(v->player.amNowPlaying()->catalogId, m_first.id);
        QVERIFY(v->player.isPlaying());
    }

    // The compact row's help names full playback while its song is loaded in full mode, playing
    // or paused, and both kinds otherwise.
    void compactHelpFollowsTheMode()
    {
        auto v = makeView();
        QQuickItem *compact = child(v->row("compactFirst"), "playButton");
        const auto helpText = [&] { return v->row("compactFirst")->property("playHelpText").toString(); };
        QCOMPARE(helpText(), QStringLiteral("プレビュー / フル再生"));

        v->h.click(compact);   // plays as a preview
        QTRY_VERIFY(v->player.isPlaying());
        QCOMPARE(helpText(), QStringLiteral("プレビュー / フル再生"));

        v->engine.mode = AmEngineMode::Full;
        v->player.playAppleMusic(m_first, {}, true);
        QTRY_COMPARE(v->player.amNowPlaying()->mode, AmEngineMode::Full);
        QCOMPARE(helpText(), QStringLiteral("フル再生"));
        QCOMPARE(v->row("compactUnavailable")->property("playHelpText").toString(), QStringLiteral("プレビュー / フル再生"));
        v->h.click(compact);   // pauses
        QTRY_VERIFY(!v->player.isPlaying());
        QCOMPARE(helpText(), QStringLiteral("フル再生"));
    }
};

QTEST_MAIN(AmMixRowTest)
#include "tst_ammixrow.moc"
