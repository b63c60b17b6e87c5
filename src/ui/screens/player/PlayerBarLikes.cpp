#include "PlayerBarLikes.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "services/library/LikesProvider.h"

#include <QUuid>

namespace kestro {

namespace {

std::optional<QUuid> profileUuid(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

QCoro::Task<void> runRefresh(QPointer<LikesProvider> likes, std::optional<QUuid> user, CancellationToken token)
{
    if (!likes)
        co_return;
    // The provider keeps its own failures; all that can reach here is the cancellation of a
    // refresh that a newer one superseded.
    try {
        co_await likes->refresh(user, token);
    } catch (...) {
        log::dropped(log::playback(), "refreshing the liked tracks for the player bar");
    }
}

QCoro::Task<void> runToggle(QPointer<LikesProvider> likes, qint64 trackID, std::optional<QUuid> user)
{
    if (!likes)
        co_return;
    try {
        co_await likes->toggle(trackID, user);
    } catch (...) {
        // The provider reports its own failures; this only ends the toggle quietly.
        log::dropped(log::playback(), "toggling a like from the player bar");
    }
}

} // namespace

PlayerBarLikes::PlayerBarLikes(QObject *parent)
    : QObject(parent)
{
}

PlayerBarLikes::~PlayerBarLikes() = default;

QObject *PlayerBarLikes::likes() const
{
    return m_likes.data();
}

void PlayerBarLikes::setLikes(QObject *likes)
{
    auto *provider = qobject_cast<LikesProvider *>(likes);
    if (provider == m_likes.data())
        return;
    m_likes = provider;
    emit likesChanged();
    restartRefresh();
}

void PlayerBarLikes::setProfileID(const QString &profileID)
{
    if (profileID == m_profileID)
        return;
    const QString before = profileKey();
    m_profileID = profileID;
    emit profileIDChanged();
    if (profileKey() != before)
        restartRefresh();
}

void PlayerBarLikes::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    if (m_active)
        restartRefresh();
    else
        m_refresh.cancelAll();
}

QString PlayerBarLikes::profileKey() const
{
    const auto id = profileUuid(m_profileID);
    return id ? id->toString(QUuid::WithoutBraces) : QStringLiteral("out");
}

void PlayerBarLikes::restartRefresh()
{
    m_refresh.cancelAll();
    if (!m_active || !m_likes)
        return;
    ++m_refreshCount;
    emit refreshCountChanged();
    detach(runRefresh(m_likes, profileUuid(m_profileID), m_refresh.token()));
}

void PlayerBarLikes::toggle(qint64 trackID)
{
    detach(runToggle(m_likes, trackID, profileUuid(m_profileID)));
}

} // namespace kestro
