#pragma once

// What the player views are tested with: the application's own player over scripted media
// players, playback-connect, likes held in memory, an Apple Music engine without sound, and the
// bar loaded with typed properties the way the root view loads it.

#include "backend/BackendClient.h"
#include "base/Cancellation.h"
#include "base/Errors.h"
#include "base/UserDefaults.h"
#include "services/catalog/CatalogService.h"
#include "services/library/LikesProvider.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerPorts.h"
#include "services/playback/PlayerViewModel.h"
#include "support/QmlHarness.h"
#include "support/ScriptedMediaPlayer.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

namespace kestro::test {

// Likes held in memory for view tests: records each refresh (the user and whether it was
// superseded) and makes each toggle take `toggleDelayMs`, flipping the heart at once the way the
// application's likes do.
class FakeLikes : public LikesProvider
{
    Q_OBJECT

public:
    struct Refresh {
        std::optional<QUuid> user;
        bool cancelled = false;
        bool finished = false;
    };

    QSet<qint64> likedIDs() const override { return m_liked; }
    QSet<qint64> busyIDs() const override { return m_busy; }

    void setLiked(QSet<qint64> ids)
    {
        m_liked = std::move(ids);
        emit likedIDsChanged();
    }

    QCoro::Task<void> refresh(std::optional<QUuid> userID, CancellationToken token) override
    {
        const int index = int(refreshes.size());
        refreshes.append(Refresh{userID});
        try {
            co_await sleepFor(std::chrono::milliseconds(refreshDelayMs), token);
        } catch (const CancelledError &) {
            refreshes[index].cancelled = true;
            co_return;
        }
        refreshes[index].finished = true;
        if (!userID)
            setLiked({});
    }

    QCoro::Task<std::optional<bool>> toggle(qint64 trackID, std::optional<QUuid> userID) override
    {
        toggles.append({trackID, userID});
        if (!userID || m_busy.contains(trackID))
            co_return std::nullopt;
        const bool was = m_liked.contains(trackID);
        if (was)
            m_liked.remove(trackID);
        else
            m_liked.insert(trackID);
        m_busy.insert(trackID);
        emit likedIDsChanged();
        emit busyIDsChanged();
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(toggleDelayMs);
        co_await timer;
        m_busy.remove(trackID);
        emit busyIDsChanged();
        co_return !was;
    }

    int refreshDelayMs = 0;
    int toggleDelayMs = 150;
    QList<Refresh> refreshes;
    QList<QPair<qint64, std::optional<QUuid>>> toggles;

private:
    QSet<qint64> m_liked;
    QSet<qint64> m_busy;
};

// An Apple Music engine that "plays" without sound: enough for the player to load a song.
class SilentEngine final : public PlayerAppleMusicEngine
{
public:
    QCoro::Task<Outcome> play(AppleMusicSong, bool) override
    {
        playing = true;
        co_return Outcome{AmEngineMode::Preview, false};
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
    property LikesProvider likes: null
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

inline QVariantMap barProperties(PlayerViewModel &player, PlaybackConnectService &connect, LikesProvider *likes,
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

} // namespace kestro::test
