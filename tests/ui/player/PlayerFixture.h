#pragma once

// What the player views are tested with: the application's own player over scripted media
// players, playback-connect, an Apple Music engine without sound, and the bar loaded with typed
// properties the way the root view loads it.

#include "backend/BackendClient.h"
#include "base/UserDefaults.h"
#include "services/catalog/CatalogService.h"
#include "services/library/LikesViewModel.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerPorts.h"
#include "services/playback/PlayerViewModel.h"
#include "support/QmlHarness.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace kestro::test {

// An Apple Music engine that "plays" without sound, in `mode`: enough for the player to load a
// song. Records what it was asked to play.
class SilentEngine final : public PlayerAppleMusicEngine
{
public:
    QCoro::Task<Outcome> play(AppleMusicSong song, bool restart) override
    {
        plays.append({song.id, restart});
        playing = true;
        co_return Outcome{mode, false};
    }
    QCoro::Task<void> stop() override
    {
        playing = false;
        co_return;
    }
    void pause() override { playing = false; }
    void resume() override { playing = true; }
    void seek(double seconds) override { time = seconds; }
    void setVolume(float) override {}
    double currentTime() const override { return time; }
    double duration() const override { return 30; }
    bool isPlaying() const override { return playing; }
    AppleMusicCapability capability() const override { return AppleMusicCapability::Preview; }
    void setOnEnded(std::function<void()>) override {}

    bool playing = false;
    double time = 0;
    AmEngineMode mode = AmEngineMode::Preview;
    QList<QPair<QString, bool>> plays;   // catalog id, restart
};

inline Track ownTrack(qint64 id, const QString &title, qint64 seconds = 214,
                      std::optional<QString> audioPath = QStringLiteral("bar/tone.wav"))
{
    Track t;
    t.id = id;
    t.title = title;
    t.creatorName = QStringLiteral("rino");
    t.art = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");
    t.audioPath = std::move(audioPath);
    t.durationSeconds = seconds;
    return t;
}

inline AppleMusicSong appleMusicSong(const QString &id, const QString &title, const QString &artist)
{
    AppleMusicSong song;
    song.id = id;
    song.title = title;
    song.artistName = artist;
    song.durationMs = 30000;
    return song;
}

// The bar as the root view places it, with its typed properties handed in by the wrapper.
inline const char *const kBarQml = R"qml(
import Kestro.App
import Kestro.Player
Item {
    id: root
    required property PlayerViewModel player
    required property PlaybackConnectService connect
    property LikesViewModel likes: null
    property string profileID: ""
    property alias bar: bar
    PlayerBar {
        id: bar
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        player: root.player
        connect: root.connect
        likes: root.likes
        profileID: root.profileID
    }
}
)qml";

inline QVariantMap barProperties(PlayerViewModel &player, PlaybackConnectService &connect, LikesViewModel *likes,
                                 const QString &profileID)
{
    return {{QStringLiteral("player"), QVariant::fromValue(&player)},
            {QStringLiteral("connect"), QVariant::fromValue(&connect)},
            {QStringLiteral("likes"), QVariant::fromValue(likes)},
            {QStringLiteral("profileID"), profileID}};
}

// Realtime that joins, retries and reconnects without the production pauses. Replies still get
// the full timeout and every join attempt: on a loaded machine a sanitizer build can answer a
// heartbeat or a join late, and a short timeout would drop a device from presence mid-test.
inline backend::BackendClientOptions fastRealtimeOptions()
{
    using namespace std::chrono_literals;
    backend::BackendClientOptions options;
    options.realtime.heartbeatInterval = 1000ms;
    options.realtime.reconnectDelay = 50ms;
    options.realtime.joinRetryBaseDelay = 5ms;
    options.realtime.disconnectOnEmptyChannelsAfter = 200ms;
    return options;
}

// Playback-connect that is never bound: its device name and id, no devices, no session. Nothing
// here reaches the network.
struct UnboundConnect {
    QTemporaryDir dir;
    backend::BackendClient client{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key")};
    CatalogService catalog{client};
    UserDefaults defaults{dir.filePath(QStringLiteral("connect.ini"))};
    PlaybackConnectService connect{client, catalog, defaults, QStringLiteral("Studio")};
};

inline const QString kBarProfileID = QStringLiteral("6f1c2b9e-0000-4000-8000-00000000abcd");
inline const QColor kBarAccent(0xff, 0x69, 0x52);
inline const QColor kBarMuted(0x8a, 0x8f, 0x9b);

// The bar over the real player (scripted media, so nothing is heard) and an unbound
// playback-connect, with the likes it is given.
struct BarFixture {
    ScriptedMediaPlayers media;
    SilentEngine engine;
    PlayerViewModel player{media.factory()};
    UnboundConnect connect;
    QmlHarness h;
    QQuickItem *root = nullptr;
    QQuickItem *bar = nullptr;

    BarFixture() { player.attach(&engine, nullptr); }

    bool load(LikesViewModel *likes = nullptr, const QString &profileID = kBarProfileID)
    {
        root = h.create(QString::fromUtf8(kBarQml), 1100, 520, barProperties(player, connect.connect, likes, profileID));
        if (!root)
            return false;
        root->setSize(QSizeF(1100, 520));
        bar = root->property("bar").value<QQuickItem *>();
        return bar != nullptr;
    }
    QQuickItem *item(const char *name) const { return child(bar, name); }
    QString icon(const char *name) const { return item(name)->property("iconName").toString(); }
    QColor tint(const char *name) const { return item(name)->property("tint").value<QColor>(); }
    QString tip(const char *name) const { return item(name)->property("toolTipText").toString(); }
    bool clickable(const char *name) const { return item(name)->property("actionEnabled").toBool(); }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    void click(const char *name)
    {
        QQuickItem *hit = child(item(name), "hitArea");
        h.click(hit, QPointF(hit->width() / 2, hit->height() / 2));
    }
    // Plays `tracks` from the first one; its media is loaded with the track's length.
    ScriptedMediaPlayer *play(const QList<Track> &tracks)
    {
        run(player.play(tracks.first(), tracks));
        ScriptedMediaPlayer *media = this->media.last();
        media->load(double(tracks.first().durationSeconds));
        return media;
    }
    void render(const QString &name)
    {
        QTest::qWait(30);
        saveRender(h.grab(), QStringLiteral("ui_player"), name);
    }
};

} // namespace kestro::test
