// The Apple Music playback engine: full and music-layer-preview playback, the fallback to a
// preview through the media player (real audio served by the local backend), end detection,
// transport, and overlapping plays.

#include "AppleMusicFixture.h"
#include "base/ErrorHelpers.h"
#include "base/UserDefaults.h"
#include "platform/musickit/LinuxMusicKit.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicError.h"
#include "services/applemusic/AppleMusicPlaybackService.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/ScriptedMusicKit.h"
#include "support/TestSupport.h"
#include "support/Wav.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::musickit::AuthorizationStatus;
using kestro::musickit::PlatformError;
using kestro::musickit::PlaybackStatus;
using kestro::test::failureOf;
using kestro::test::run;

// The three types are declared as metatypes so that QTest::addColumn and QFETCH can carry them in
// the data-driven rows below.
Q_DECLARE_METATYPE(kestro::AmEngineMode)
Q_DECLARE_METATYPE(kestro::AppleMusicCapability)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// This is the default preview URL that song() gives every song. Tests compare a preview player's
// source against it to tell it apart from URLs the cache function supplies.
const QString kPreview = QStringLiteral("https://audio.example/preview-1234.m4a");

// Builds a song titled "Song <id>" by "Artist". Passing std::nullopt as previewUrl makes a song
// without a preview, which sends the engine to the cache function. durationMs is absent unless
// given, and it feeds the preview duration hint.
AppleMusicSong song(const QString &id, std::optional<QString> previewUrl = kPreview,
                    std::optional<qint64> durationMs = std::nullopt)
{
    AppleMusicSong s;
    s.id = id;
    s.title = "Song " + id;
    s.artistName = "Artist";
    s.previewUrl = std::move(previewUrl);
    s.durationMs = durationMs;
    return s;
}

// Builds the compact catalog reply for one song: a data array holding one "songs" object.
// durationInMillis is added only when a duration is given, so nullopt yields a song the web API
// reports without a length.
QByteArray catalogJson(const QString &id, std::optional<qint64> durationMs)
{
    QJsonObject attributes{{"name", "Song"}, {"artistName", "Artist"}};
    if (durationMs)
        attributes.insert("durationInMillis", *durationMs);
    return QJsonDocument(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", id}, {"type", "songs"},
                                                                     {"attributes", attributes}}}}})
        .toJson(QJsonDocument::Compact);
}

// True only for an AppleMusicError of case NoPreview carrying exactly the expected description. A
// null pointer, any other exception type or any other case gives false.
bool isNoPreview(std::exception_ptr failure)
{
    // A null failure is not rethrown, so it falls through to the final return false.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppleMusicError &error) {
        return error.errorCase() == AppleMusicError::Case::NoPreview && error.description() == "プレビュー音源がありません";
    } catch (...) {
    }
    return false;
}

} // namespace

// Every test function gets freshly built services from init(), all sharing the fixture's backend
// and client. m_players records each preview player the engine's factory creates, newest last.
class PlaybackEngineTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<test::ScriptedMusicKit> m_kit;
    std::unique_ptr<AppleMusicDeveloperTokenService> m_tokens;
    std::unique_ptr<AppleMusicCacheService> m_cache;
    std::unique_ptr<AppleMusicAuthService> m_auth;
    std::unique_ptr<AppleMusicPlaybackService> m_engine;
    test::ScriptedMediaPlayers m_players;
    // catalog id → the song's duration in the web API (absent: no duration)
    QHash<QString, std::optional<qint64>> m_webSongs;
    // catalog id → the cache function's answer; absent ids answer {"error": "not found"}
    QHash<QString, Reply> m_cacheAnswers;
    // Counts calls of the engine's onEnded callback; init sets it back to zero before each test.
    int m_ended = 0;

    // Makes the scripted layer report an authorized user. Passing true reaches AmEngineMode::Full;
    // passing false reaches PreviewViaMusickit, as modeFollowsTheAuthorization checks.
    void authorize(bool full)
    {
        m_kit->status = AuthorizationStatus::Authorized;
        m_kit->subscription = {full, false};
    }

    // Newest preview player. Call it only after at least one player has been created, since last()
    // on an empty list is undefined.
    test::ScriptedMediaPlayer *preview() const { return m_players.last(); }

    // Keeps only the cache-am-track bodies whose force flag is true, so the warm-up call that
    // every play sends is left out.
    QList<QJsonObject> forcedCacheCalls() const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : m_fx.requests("/functions/v1/cache-am-track")) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (body.value("force").toBool())
                bodies.append(body);
        }
        return bodies;
    }

private slots:
    void init()
    {
        // A fixture that fails to start aborts the test here.
        QVERIFY(m_fx.start());
        m_fx.serveDeveloperToken();
        // Only catalog id 1234 is known to the web API, at 180000 ms; the engine reports this as
        // duration 180.0.
        m_webSongs = {{"1234", 180000}};
        m_cacheAnswers.clear();
        // For a path ending in "songs" the id comes from the ids query value; otherwise it is the
        // last path segment. For example, /v1/catalog/jp/songs/1234 yields 1234.
        m_fx.backend->route("GET", "/v1/catalog/*", [this](const RecordedRequest &request) {
            const QString id = request.path.section('/', -1) == "songs" ? request.queryValue("ids")
                                                                        : request.path.section('/', -1);
            // An unknown id gets a 404 with an empty errors array, which surfaces as "Catalog song
            // not found" in the "unknown song" row.
            if (!m_webSongs.contains(id))
                return Reply::json(QJsonObject{{"errors", QJsonArray{}}}, 404);
            return Reply{200, {}, catalogJson(id, m_webSongs.value(id))};
        });
        // The cache function answers by the body's catalogId from m_cacheAnswers, and falls back
        // to the not-found body.
        m_fx.backend->setFunction("cache-am-track", [this](const RecordedRequest &request) {
            const QString id = QJsonDocument::fromJson(request.body).object().value("catalogId").toString();
            return m_cacheAnswers.value(id, Reply::json(QJsonObject{{"error", "not found"}}));
        });
        // A random file name in the temporary directory gives each test its own settings file, so
        // stored state does not leak between tests.
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QString::number(QRandomGenerator::global()->generate()) + ".ini"));
        m_kit = std::make_unique<test::ScriptedMusicKit>();
        m_tokens = std::make_unique<AppleMusicDeveloperTokenService>(*m_fx.client);
        m_cache = std::make_unique<AppleMusicCacheService>(*m_fx.client);
        m_auth = std::make_unique<AppleMusicAuthService>(*m_cache, *m_kit, *m_defaults);
        // The players are reset before the engine takes their factory, so created lists only this
        // test's players.
        m_players = {};
        m_engine = std::make_unique<AppleMusicPlaybackService>(*m_auth, *m_cache, *m_tokens, *m_kit, m_players.factory());
        m_ended = 0;
        m_engine->setOnEnded([this] { ++m_ended; });
        // Building the services must send nothing, so request counts in each test start from zero.
        QVERIFY(m_fx.backend->requests().isEmpty());
    }

    void cleanup()
    {
        // Teardown runs in reverse order of construction, engine first, since each service holds
        // references to those built before it.
        m_engine.reset();
        m_auth.reset();
        m_cache.reset();
        m_tokens.reset();
        m_kit.reset();
        m_defaults.reset();
        QTest::qWait(0);   // let retired preview players go
        // The fixture's client and backend are reset last, after every service built on them is
        // gone.
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    void modeFollowsTheAuthorization_data()
    {
        // The authorization column selects the setup: 0 leaves the kit untouched, 1 calls
        // authorize(false) and 2 calls authorize(true).
        QTest::addColumn<int>("authorization");   // 0 none, 1 without catalog playback, 2 full
        QTest::addColumn<AmEngineMode>("mode");
        QTest::addColumn<AppleMusicCapability>("capability");
        QTest::newRow("not authorized: media-player preview") << 0 << AmEngineMode::Preview << AppleMusicCapability::Unauthorized;
        QTest::newRow("authorized without catalog playback") << 1 << AmEngineMode::PreviewViaMusickit
                                                             << AppleMusicCapability::Preview;
        QTest::newRow("full") << 2 << AmEngineMode::Full << AppleMusicCapability::Full;
    }

    void modeFollowsTheAuthorization()
    {
        QFETCH(int, authorization);
        QFETCH(AmEngineMode, mode);
        QFETCH(AppleMusicCapability, capability);
        if (authorization > 0)
            authorize(authorization == 2);

        // run drives the asynchronous play to completion and returns its outcome. False means this
        // is not a restart.
        const AmPlayOutcome outcome = run(m_engine->play(song("1234"), false));

        // The outcome fields are compared in order: mode, capability, catalog id, toggledOff.
        QCOMPARE(outcome, (AmPlayOutcome{mode, capability, QStringLiteral("1234"), false}));
        QCOMPARE(m_engine->mode(), std::optional<AmEngineMode>(mode));
        QCOMPARE(m_engine->playingId(), std::optional<QString>("1234"));
        QVERIFY(m_engine->isPlaying());
        // The warm-up runs on every play, whatever the path.
        QTRY_COMPARE(m_fx.requests("/functions/v1/cache-am-track").size(), 1);
        // Unauthorized: a single media player plays kPreview, with no layer play and no catalog
        // lookup.
        if (authorization == 0) {
            QVERIFY(m_kit->scriptedPlayer.log.filter("play").isEmpty());
            QVERIFY(m_fx.requests("/v1/catalog/").isEmpty());
            QCOMPARE(m_players.created.size(), 1);
            QCOMPARE(preview()->source(), QUrl(kPreview));
            QCOMPARE(preview()->log.last(), QStringLiteral("play"));
        } else {
            // Both authorized paths queue, prepare and play on the layer. The duration comes from
            // the catalog's 180000 ms, and no preview player is made.
            QCOMPARE(m_kit->scriptedPlayer.log, (QStringList{"queue 1234", "prepare", "play"}));
            QCOMPARE(m_engine->duration(), 180.0);
            QVERIFY(m_players.created.isEmpty());
        }
    }

    void sameSongTogglesOffOnlyWhilePlaying()
    {
        run(m_engine->play(song("1234"), false));
        // Playing the same id again while it plays, without restart, toggles it off. The outcome
        // carries no catalog id and toggledOff is true, and the engine clears both mode and id.
        const AmPlayOutcome off = run(m_engine->play(song("1234"), false));
        QCOMPARE(off, (AmPlayOutcome{AmEngineMode::Preview, AppleMusicCapability::Unauthorized, std::nullopt, true}));
        QCOMPARE(m_engine->mode(), std::nullopt);
        QCOMPARE(m_engine->playingId(), std::nullopt);
        // Two plays produce two warm-ups, one of them for the toggling play.
        QTRY_COMPARE(m_fx.requests("/functions/v1/cache-am-track").size(), 2);   // warm-up still ran

        run(m_engine->play(song("1234"), false));
        m_engine->pause();
        QCOMPARE(run(m_engine->play(song("1234"), false)).toggledOff, false);   // paused: starts again
        QCOMPARE(run(m_engine->play(song("1234"), true)).toggledOff, false);    // restart always plays
        // Four players: the first play, the play after the toggle, the play while paused and the
        // restart. The toggling play made none.
        QCOMPARE(m_players.created.size(), 4);
        QVERIFY(m_engine->isPlaying());
    }

    void musicKitFailureFallsBackAndKeepsTheReason()
    {
        authorize(true);
        // The layer's play throws, so the engine falls back to a preview; the outcome still
        // reports Full capability.
        m_kit->scriptedPlayer.playFailure = std::make_exception_ptr(PlatformError("refused", "MusicKit", 5));

        const AmPlayOutcome outcome = run(m_engine->play(song("1234"), false));

        QCOMPARE(outcome.mode, AmEngineMode::Preview);
        QCOMPARE(outcome.capability, AppleMusicCapability::Full);
        const QString reason = m_engine->lastEngineError().value_or(QString());
        // The reason joins several parts: the catalog id, the layer's message with its domain and
        // code, AppleMusicError case 2, the fallback notice and a hint chosen by capability (see
        // failureTextHints).
        QCOMPARE(reason, QStringLiteral("MusicKit play failed (catalogId=1234): ApplicationMusicPlayer.play failed: "
                                        "refused [MusicKit 5] [AppleMusicError 2]. Falling back to 30s preview. "
                                        "capability=full のため署名不足ではなく、キュー投入/再生 API 側の失敗です。"));
        // After its play fails, the layer is stopped.
        QCOMPARE(m_kit->scriptedPlayer.log.last(), QStringLiteral("stop"));

        // Straight to the preview: the reason stays. A working music layer clears it.
        m_kit->status = AuthorizationStatus::NotDetermined;
        run(m_engine->play(song("77"), false));
        QCOMPARE(m_engine->lastEngineError(), std::optional<QString>(reason));
        authorize(true);
        m_kit->scriptedPlayer.playFailure = nullptr;
        // A successful full play of 1234 clears the stored reason.
        QCOMPARE(run(m_engine->play(song("1234"), true)).mode, AmEngineMode::Full);
        QCOMPARE(m_engine->lastEngineError(), std::nullopt);
    }

    void catalogIdsAreNormalizedBeforeLookup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("reason");   // empty: plays in full
        // Blanks and the "am: " prefix are stripped, so the lookup goes to 1234 and the song plays
        // in full. An empty reason marks this full-play row.
        QTest::newRow("blanks and am: prefix") << " am: 1234\n" << QString();
        QTest::newRow("letters") << "abc" << "Invalid Apple Music catalog id 'abc' (expected numeric catalog id)";
        QTest::newRow("digits and a letter") << "12a" << "Invalid Apple Music catalog id '12a' (expected numeric catalog id)";
        QTest::newRow("blanks only") << "   " << "Empty Apple Music catalog id";
        // 555 is numeric but unknown to the web API, so it fails at the song fetch rather than at
        // validation.
        QTest::newRow("unknown song") << "555" << "fetch Song failed: Catalog song not found id=555.";
    }

    void catalogIdsAreNormalizedBeforeLookup()
    {
        QFETCH(QString, id);
        QFETCH(QString, reason);
        authorize(true);
        const AmPlayOutcome outcome = run(m_engine->play(song(id), false));
        // playingId keeps the id exactly as passed, blanks and prefix included, even when the
        // lookup used a normalized form.
        QCOMPARE(m_engine->playingId(), std::optional<QString>(id));   // as the caller named it
        if (reason.isEmpty()) {
            QCOMPARE(outcome.mode, AmEngineMode::Full);
            // The lookup goes to the jp storefront using the normalized id.
            QCOMPARE(m_fx.requests("/v1/catalog/").first().path, QStringLiteral("/v1/catalog/jp/songs/1234"));
        } else {
            QCOMPARE(outcome.mode, AmEngineMode::Preview);
            const QString error = m_engine->lastEngineError().value_or(QString());
            // Only the prefix is checked, because the text continues with the error suffix and a
            // hint.
            QVERIFY2(error.startsWith("MusicKit play failed (catalogId=" + id + "): " + reason), qPrintable(error));
        }
    }

    void failureTextHints_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<AppleMusicCapability>("capability");
        QTest::addColumn<QString>("ending");
        // A description mentioning the developer token request picks the token hint.
        QTest::newRow("token hint") << "Failed to request developer token" << AppleMusicCapability::Preview
                                    << "これは Edge issue-dev-token ではなく、MusicKit が Team 署名 (unsigned) + App ID の "
                                       "MusicKit capability から取る OS 側トークンの失敗です。";
        // The upper-case wording still selects the decode hint.
        QTest::newRow("decode hint") << "the reply COULD NOT BE READ" << AppleMusicCapability::Preview
                                     << "カタログ Song の取得/デコード、またはストアフロント不一致の可能性 "
                                        "(capability=preview。署名ではなく再生パスを確認)。";
        // With Full capability, the same "refused" description gets the full-capability hint
        // instead of the generic one.
        QTest::newRow("full") << "refused" << AppleMusicCapability::Full
                              << "capability=full のため署名不足ではなく、キュー投入/再生 API 側の失敗です。";
        QTest::newRow("other") << "refused" << AppleMusicCapability::Preview
                               << "Check subscription + MusicKit App Services on App ID.";
    }

    void failureTextHints()
    {
        QFETCH(QString, description);
        QFETCH(AppleMusicCapability, capability);
        QFETCH(QString, ending);
        const auto error = std::make_exception_ptr(AppleMusicError::playback(description));
        // engineFailureText is static. AppleMusicError::playback produces case 2, which the
        // expected suffix shows as [AppleMusicError 2].
        QCOMPARE(AppleMusicPlaybackService::engineFailureText(error, "9", capability),
                 "MusicKit play failed (catalogId=9): " + description + " [AppleMusicError 2]. Falling back to 30s preview. "
                     + ending);
    }

    void missingPreviewAsksTheCacheThenGivesUp()
    {
        run(m_engine->play(song("1234"), false));
        test::ScriptedMediaPlayer *playing = preview();

        // Not a URL: the forced cache fetch finds nothing, and the playing preview goes on.
        QVERIFY(isNoPreview(failureOf(m_engine->play(song("88", QStringLiteral("not a url")), false))));
        // The forced fetch sends catalogId, storefront jp and force true.
        QCOMPARE(forcedCacheCalls(), (QList<QJsonObject>{{{"catalogId", "88"}, {"storefront", "jp"}, {"force", true}}}));
        // The failed play leaves the current player and song 1234 untouched.
        QCOMPARE(preview(), playing);
        QCOMPARE(m_engine->playingId(), std::optional<QString>("1234"));
        QVERIFY(m_engine->isPlaying());

        // Once the cache has a row with a preview_url, a song without a preview plays from that
        // URL.
        m_cacheAnswers.insert("88", Reply::json(QJsonObject{
                                        {"track", test::cacheRow("88", {{"preview_url", "https://audio.example/88.m4a"}})}}));
        run(m_engine->play(song("88", std::nullopt), false));
        QCOMPARE(preview()->source(), QUrl("https://audio.example/88.m4a"));
    }

    void previewDurationHint_data()
    {
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::addColumn<double>("duration");
        // Traced rows: 20500 ms shows as 20.0, so the fraction is dropped. 45000 shows 30.0. 500
        // truncates to a hint of 0 and, like a negative value or an absent one, shows the 30.0
        // default.
        QTest::newRow("absent") << std::optional<qint64>() << 30.0;
        QTest::newRow("20 500") << std::optional<qint64>(20500) << 20.0;
        QTest::newRow("45 000") << std::optional<qint64>(45000) << 30.0;
        QTest::newRow("500: hint 0") << std::optional<qint64>(500) << 30.0;
        QTest::newRow("negative") << std::optional<qint64>(-3000) << 30.0;
    }

    void previewDurationHint()
    {
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(double, duration);
        run(m_engine->play(song("1234", kPreview, durationMs), false));
        QCOMPARE(m_engine->duration(), duration);
        QCOMPARE(m_engine->currentTime(), 0.0);
        // The audio's own length replaces the hint once known.
        preview()->load(29.5);
        preview()->tick(3.25);
        QCOMPARE(m_engine->currentTime(), 3.25);
        QCOMPARE(m_engine->duration(), 29.5);
    }

    void previewEndKeepsTheSongAndCallsOnEndedOnce()
    {
        run(m_engine->play(song("1234"), false));
        preview()->load(30);
        // Reaching the end calls onEnded once and stops playback. Mode and playingId remain, so
        // the caller decides what plays next.
        preview()->reachEnd();
        QCOMPARE(m_ended, 1);
        QVERIFY(!m_engine->isPlaying());
        QCOMPARE(m_engine->mode(), std::optional<AmEngineMode>(AmEngineMode::Preview));
        QCOMPARE(m_engine->playingId(), std::optional<QString>("1234"));
    }

    // A preview that cannot be fetched or played stops, as an own track that fails does: the
    // engine no longer says it plays, the song stays loaded, and the next resume tries it again.
    void previewThatFailsStops_data()
    {
        // The false row scripts a failure on the scripted player. The true row uses real media
        // players on missing.wav, which the backend does not serve.
        QTest::addColumn<bool>("real");
        QTest::newRow("the media player fails") << false;
        QTest::newRow("a preview the server does not have") << true;
    }
    void previewThatFailsStops()
    {
        QFETCH(bool, real);
        const QString url = m_fx.backend->baseUrl().toString() + "/storage/v1/object/public/previews/missing.wav";
        // The real engine's players come from defaultMediaPlayerFactory, so they never show up in
        // m_players.
        std::unique_ptr<AppleMusicPlaybackService> realEngine;
        if (real)
            realEngine = std::make_unique<AppleMusicPlaybackService>(*m_auth, *m_cache, *m_tokens, *m_kit,
                                                                     defaultMediaPlayerFactory());
        AppleMusicPlaybackService &engine = real ? *realEngine : *m_engine;
        int ended = 0;
        engine.setOnEnded([&ended] { ++ended; });

        run(engine.play(song("1234", real ? url : kPreview), false));
        // This volume is set before the failure; the resume below must use the 0.5 set later
        // instead.
        engine.setVolume(0.25f);
        QVERIFY(engine.isPlaying());
        if (!real)
            preview()->fail();
        // The long timeout leaves a real player time to report the missing file.
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(), 15000);
        // The failed player is dropped, while song and mode remain.
        QCOMPARE(engine.previewPlayer(), nullptr);
        QCOMPARE(engine.playingId(), std::optional<QString>("1234"));
        QCOMPARE(engine.mode(), std::optional<AmEngineMode>(AmEngineMode::Preview));
        QCOMPARE(ended, 0); // nothing ended: the queue does not move on by itself
        // The resume checks need scripted players to inspect, so the real row ends here.
        if (real)
            return;

        // Resumed: the preview is fetched again, at the volume and the position asked for last
        // (also while it stood stopped).
        engine.setVolume(0.5f);
        // Seek and volume are accepted while stopped and applied to the new player on resume.
        engine.seek(12);
        const int made = int(m_players.created.size());
        engine.resume();
        QVERIFY(engine.isPlaying());
        // A resume after a failure builds exactly one new player.
        QCOMPARE(int(m_players.created.size()), made + 1);
        QCOMPARE(preview()->source(), QUrl(kPreview));
        QVERIFY(preview()->isPlaying());
        QCOMPARE(preview()->volume(), 0.5);
        QVERIFY(preview()->log.contains("seek 12"));
        QCOMPARE(engine.currentTime(), 12.0);
    }

    void transportPerMode()
    {
        // No mode: nothing happens.
        m_engine->pause();
        // With no mode set, pause, resume and seek change nothing.
        m_engine->resume();
        m_engine->seek(4);
        QVERIFY(!m_engine->isPlaying());
        QCOMPARE(m_engine->currentTime(), 0.0);

        run(m_engine->play(song("1234"), false));
        m_engine->seek(-5);
        // A negative seek is clamped to 0.
        QCOMPARE(preview()->log.last(), QStringLiteral("seek 0"));
        m_engine->setVolume(1.7f);
        // A volume of 1.7 is clamped to 1.0.
        QCOMPARE(preview()->volume(), 1.0);
        m_engine->pause();
        QVERIFY(!m_engine->isPlaying() && !preview()->isPlaying());
        m_engine->resume();
        QVERIFY(m_engine->isPlaying() && preview()->isPlaying());

        authorize(true);
        // Restart true makes the same id 1234 play in full instead of toggling off the preview.
        run(m_engine->play(song("1234"), true));
        // The log is cleared so that only the transport calls remain. The seek to -5 reaches the
        // layer as "time 0", and setVolume leaves no entry; QTRY allows for calls that arrive
        // asynchronously.
        m_kit->scriptedPlayer.log.clear();
        m_engine->seek(-5);
        m_engine->setVolume(0.2f);
        m_engine->pause();
        QVERIFY(!m_engine->isPlaying());
        m_engine->resume();
        QVERIFY(m_engine->isPlaying());
        QTRY_COMPARE(m_kit->scriptedPlayer.log, (QStringList{"time 0", "pause", "play"}));
    }

    void stopKeepsTheEngineError()
    {
        authorize(false);
        // authorize(false) with a failing play falls back to the preview and leaves a reason.
        m_kit->scriptedPlayer.playFailure = std::make_exception_ptr(PlatformError("refused", "MusicKit", 5));
        run(m_engine->play(song("1234"), false));
        preview()->load(30);
        preview()->tick(12);
        // stop clears mode, id, time, duration and the preview player, but keeps lastEngineError.
        run(m_engine->stop());
        QVERIFY(m_engine->lastEngineError().has_value());
        QCOMPARE(m_engine->mode(), std::nullopt);
        QCOMPARE(m_engine->playingId(), std::nullopt);
        QCOMPARE(m_engine->currentTime(), 0.0);
        QCOMPARE(m_engine->duration(), 0.0);
        QCOMPARE(m_engine->previewPlayer(), nullptr);
    }

    void musicKitEndDetection_data()
    {
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("status");   // what the layer reports afterwards
        QTest::addColumn<int>("ended");
        // Traced rows: Stopped at 178.9 of 180 ends the song. Paused at 100 is a user pause, but
        // Paused at 179.0, one second before the end, still counts as the end. A 1000 ms song
        // stopped at 1.0 never ends. With no duration, 30 is assumed, so Paused at 29 ends.
        QTest::newRow("stops at 178.9 of 180") << std::optional<qint64>(180000) << 178.9 << int(PlaybackStatus::Stopped) << 1;
        QTest::newRow("user pauses at 100 of 180") << std::optional<qint64>(180000) << 100.0 << int(PlaybackStatus::Paused) << 0;
        QTest::newRow("pause at 179.0 of 180 counts as the end") << std::optional<qint64>(180000) << 179.0
                                                                 << int(PlaybackStatus::Paused) << 1;
        QTest::newRow("duration 1.0: never") << std::optional<qint64>(1000) << 1.0 << int(PlaybackStatus::Stopped) << 0;
        QTest::newRow("no duration: 30 assumed") << std::optional<qint64>() << 29.0 << int(PlaybackStatus::Paused) << 1;
    }

    void musicKitEndDetection()
    {
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(double, position);
        QFETCH(int, status);
        QFETCH(int, ended);
        m_webSongs["1234"] = durationMs;
        authorize(true);
        run(m_engine->play(song("1234"), false));
        m_kit->scriptedPlayer.time = 10;
        // QTRY is needed because the engine learns the time by polling the layer.
        QTRY_COMPARE(m_engine->currentTime(), 10.0);
        // The duration is the catalog's milliseconds divided by 1000, or 30 when the catalog gives
        // none.
        QCOMPARE(m_engine->duration(), durationMs ? *durationMs / 1000.0 : 30.0);
        QVERIFY(m_engine->isPlaying());

        m_kit->scriptedPlayer.time = position;
        m_kit->scriptedPlayer.status = PlaybackStatus(status);
        QTRY_VERIFY(!m_engine->isPlaying());
        QTest::qWait(700);   // more rounds never add a second call
        QCOMPARE(m_ended, ended);
        // The last polled position is still reported after the end.
        QCOMPARE(m_engine->currentTime(), position);
    }

    void laterPreviewIsNotDisturbedByTheEarlierPoll()
    {
        authorize(true);
        run(m_engine->play(song("1234"), false));
        // After a full play of 1234 has started polling, song 77 goes to the preview.
        m_kit->status = AuthorizationStatus::NotDetermined;
        run(m_engine->play(song("77"), false));
        // Moving the layer's time and status afterwards must not reach the engine. Time stays 0,
        // duration stays the preview default of 30, and no end is reported.
        m_kit->scriptedPlayer.time = 100;
        m_kit->scriptedPlayer.status = PlaybackStatus::Playing;
        QTest::qWait(600);
        QCOMPARE(m_engine->currentTime(), 0.0);
        QCOMPARE(m_engine->duration(), 30.0);
        QCOMPARE(m_ended, 0);
    }

    void overtakenPlayStopsWhatItStartedAndChangesNothing()
    {
        authorize(true);
        // The slow layer keeps the first play pending when the second starts 50 ms later.
        m_kit->scriptedPlayer.delayMs = 200;
        auto first = m_engine->play(song("1234"), false);
        QTest::qWait(50);
        m_kit->status = AuthorizationStatus::NotDetermined;   // the second call goes to a preview
        const AmPlayOutcome second = run(m_engine->play(song("77"), false));

        // The overtaken play fails with a cancellation. The layer is stopped, and only the second
        // play's preview player exists.
        QVERIFY(isCancellationError(failureOf(std::move(first))));
        QCOMPARE(second.catalogId, std::optional<QString>("77"));
        QCOMPARE(m_engine->playingId(), std::optional<QString>("77"));
        QCOMPARE(m_engine->mode(), std::optional<AmEngineMode>(AmEngineMode::Preview));
        QCOMPARE(m_kit->scriptedPlayer.log.last(), QStringLiteral("stop"));   // the full song was silenced
        QCOMPARE(m_players.created.size(), 1);
        QTest::qWait(600);   // no poll of the overtaken song
        QCOMPARE(m_engine->currentTime(), 0.0);
        QVERIFY(m_engine->isPlaying());
    }

    void overtakenPreviewNeverStarts()
    {
        m_cacheAnswers.insert("88", Reply::json(QJsonObject{
                                        {"track", test::cacheRow("88", {{"preview_url", "https://audio.example/88.m4a"}})}}));
        // The cache answer for 88 is delayed 300 ms, so the play of 77 overtakes it.
        m_cacheAnswers["88"].delayMs = 300;
        auto first = m_engine->play(song("88", std::nullopt), false);
        QTest::qWait(50);
        run(m_engine->play(song("77"), false));
        QVERIFY(isCancellationError(failureOf(std::move(first))));
        // The overtaken play never builds a player; the single player is playing kPreview.
        QCOMPARE(m_players.created.size(), 1);
        QCOMPARE(preview()->source(), QUrl(kPreview));
        QCOMPARE(m_engine->playingId(), std::optional<QString>("77"));

        // A stop while a play is on its way wins as well.
        auto late = m_engine->play(song("88", std::nullopt), true);
        run(m_engine->stop());
        QVERIFY(isCancellationError(failureOf(std::move(late))));
        QCOMPARE(m_engine->mode(), std::nullopt);
        QCOMPARE(m_players.created.size(), 1);
    }

    // Connected on Linux: the song goes straight to the preview. Nothing asks the web API for
    // the song or a token, the player is never asked to play, and no diagnostic is left behind;
    // a preview-only song found through the cache plays the same way.
    void linuxLayerGoesStraightToThePreview()
    {
        // A separate auth and engine are built on the Linux layer, sharing the test's defaults,
        // network and token provider.
        musickit::LinuxMusicKit layer(*m_defaults, m_fx.client->network(), m_tokens->serverTokenProvider());
        AppleMusicAuthService auth(*m_cache, layer, *m_defaults);
        AppleMusicPlaybackService engine(auth, *m_cache, *m_tokens, layer, m_players.factory());
        run(auth.requestAuthorization());
        QVERIFY(auth.authorized());
        // Requests are cleared after authorization, so the checks below count only what play
        // sends.
        m_fx.backend->clearRequests();

        const AmPlayOutcome outcome = run(engine.play(song("1234"), false));
        QCOMPARE(outcome, (AmPlayOutcome{AmEngineMode::Preview, AppleMusicCapability::Preview, QStringLiteral("1234"), false}));
        QCOMPARE(engine.mode(), std::optional<AmEngineMode>(AmEngineMode::Preview));
        QCOMPARE(engine.previewPlayer()->source(), QUrl(kPreview));
        QVERIFY(engine.lastEngineError() == std::nullopt);
        QVERIFY(m_fx.requests("/v1/catalog").isEmpty());
        QVERIFY(m_fx.requests("/functions/v1/issue-dev-token").isEmpty());
        // The Linux player's queue stays empty, showing nothing was queued.
        QCOMPARE(static_cast<const musickit::LinuxApplicationMusicPlayer &>(layer.player()).queue().size(), 0);

        m_cacheAnswers.insert("88", Reply::json(QJsonObject{
                                        {"track", test::cacheRow("88", {{"preview_url", "https://audio.example/88.m4a"}})}}));
        QCOMPARE(run(engine.play(song("88", std::nullopt), false)).mode, AmEngineMode::Preview);
        QCOMPARE(engine.previewPlayer()->source(), QUrl("https://audio.example/88.m4a"));
        QVERIFY(engine.lastEngineError() == std::nullopt);
        QVERIFY(m_fx.requests("/v1/catalog").isEmpty());
    }

    // The same rule for any layer that says it cannot play catalog content: a full subscription
    // still plays the preview, and an earlier diagnostic is left as it was.
    void layerWithoutCatalogPlaybackSkipsTheLookup()
    {
        authorize(true);
        // The kit holds a catalog entry for 1234, yet with catalogPlayback off the log shows no
        // lookup and no layer play.
        m_kit->catalogPlayback = false;
        m_kit->catalog.insert("1234", {musickit::Song{"1234", "Song", "Artist", 180.0}});
        const AmPlayOutcome outcome = run(m_engine->play(song("1234"), false));
        QCOMPARE(outcome.mode, AmEngineMode::Preview);
        QCOMPARE(outcome.capability, AppleMusicCapability::Full);
        QVERIFY(!m_kit->log.contains("catalog 1234"));
        QVERIFY(!m_kit->scriptedPlayer.log.contains("play"));
        QCOMPARE(preview()->source(), QUrl(kPreview));
    }

    void playsARealPreviewToItsEnd()
    {
        m_fx.backend->setBucketPublic("previews", true);
        // The backend's public bucket serves a generated WAV, so a real media player plays real
        // audio.
        m_fx.backend->putObject("previews", "tone.wav", test::makeWav({1.2, 440.0}), "audio/wav");
        const QString url = m_fx.backend->baseUrl().toString() + "/storage/v1/object/public/previews/tone.wav";
        AppleMusicPlaybackService engine(*m_auth, *m_cache, *m_tokens, *m_kit, defaultMediaPlayerFactory());
        int ended = 0;
        engine.setOnEnded([&ended] { ++ended; });
        // positions collects the distinct currentTime values; at least five shows the time is
        // reported while playing.
        QSet<double> positions;
        connect(&engine, &AppleMusicPlaybackService::currentTimeChanged, this,
                [&] { positions.insert(engine.currentTime()); });

        run(engine.play(song("1234", url), false));

        QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 15000);
        QVERIFY2(positions.size() >= 5, qPrintable(QString::number(positions.size())));
        // The duration comes from the decoded audio rather than the 30-second default.
        QVERIFY(engine.duration() > 1.0 && engine.duration() < 1.5);   // the audio's own length
        // Waiting a further 400 ms confirms that onEnded is not called a second time.
        QTest::qWait(400);
        QCOMPARE(ended, 1);
        QVERIFY(!engine.isPlaying());
        QCOMPARE(engine.mode(), std::optional<AmEngineMode>(AmEngineMode::Preview));
    }
};

// QTEST_MAIN runs every private slot as a test, with init before and cleanup after each one.
QTEST_MAIN(PlaybackEngineTest)

#include "tst_playbackengine.moc"
