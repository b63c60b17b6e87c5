/*
 * Keeps the signed-in user's set of followed creators for the UI, with a revision counter, a
 * loaded flag and a last error, and fills it from FollowsService reads and toggles. Each read
 * records a read generation, a user generation and the toggle count at its start. Only the newest
 * read for the current user is applied, and toggles made after that read began override its
 * answer. Changing the user bumps the user generation and clears all state, so late answers for
 * the previous user are dropped.
 */
#include "services/library/FollowSet.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/library/FollowsService.h"

#include <QPointer>

#include <algorithm>

namespace kestro {

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");

} // namespace

FollowSet::FollowSet(FollowsService &followsService, QObject *parent)
    : QObject(parent)
    , m_followsService(&followsService)
{
}

FollowSet::~FollowSet() = default;

bool FollowSet::isFollowed(const QString &creatorId, int revision) const
{
    Q_UNUSED(revision);
    const QUuid id(creatorId);
    // Text that is not a UUID parses as the null UUID and reads as not followed.
    return !id.isNull() && m_followedIDs.contains(id);
}

QStringList FollowSet::followedIDTexts() const
{
    QStringList ids;
    ids.reserve(m_followedIDs.size());
    for (const QUuid &id : m_followedIDs)
        ids.append(id.toString(QUuid::WithoutBraces));
    // Sorting makes the order independent of the set's hash order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void FollowSet::setFollowedIDs(const QSet<QUuid> &ids)
{
    // An equal set neither bumps the revision nor emits, so re-reading an unchanged set sends no
    // change signal.
    if (m_followedIDs == ids)
        return;
    m_followedIDs = ids;
    ++m_revision;
    emit followedIDsChanged();
}

void FollowSet::setFollowed(const QUuid &creatorID, bool following)
{
    QSet<QUuid> ids = m_followedIDs;
    if (following)
        ids.insert(creatorID);
    else
        ids.remove(creatorID);
    setFollowedIDs(ids);
}

void FollowSet::setLoaded(bool loaded)
{
    assignNotifying(m_isLoaded, loaded, this, &FollowSet::isLoadedChanged);
}

void FollowSet::setLastError(const std::optional<QString> &text)
{
    assignNotifying(m_lastError, text, this, &FollowSet::lastErrorChanged);
}

// Example: a read starts at toggle count 3, and creator A is toggled at count 4 and is now
// followed. If the read's answer lacks A, A is added back. Toggles stamped at 3 or earlier take
// the read's answer.
QSet<QUuid> FollowSet::keepingLaterToggles(QSet<QUuid> followed, quint64 togglesBeforeRead) const
{
    for (auto it = m_toggledAt.cbegin(); it != m_toggledAt.cend(); ++it) {
        if (it.value() <= togglesBeforeRead)
            continue;
        if (m_followedIDs.contains(it.key()))
            followed.insert(it.key());
        else
            followed.remove(it.key());
    }
    return followed;
}

void FollowSet::setUser(const std::optional<QUuid> &user)
{
    if (user == m_user)
        return;
    m_user = user;
    // A new user generation makes isNewest reject reads begun for the old user, and lets pending
    // toggles see that the user changed.
    ++m_userGeneration;
    m_busyIDs.clear();
    m_toggledAt.clear();
    // Reset so that readSince and refreshSince never treat an answer given for the previous user
    // as current.
    m_answeredRead = 0;
    setFollowedIDs({});
    setLoaded(false);
    setLastError(std::nullopt);
}

FollowSet::Read FollowSet::beginRead(QUuid userID)
{
    // Each call makes every earlier read stale, because the read generation only grows.
    return Read{userID, ++m_readGeneration, m_userGeneration, m_toggles};
}

// Only the newest read for the user signed in now is theirs.
bool FollowSet::isNewest(const Read &read) const
{
    return m_userGeneration == read.users && m_readGeneration == read.generation && m_user == read.user;
}

void FollowSet::finishRead(const Read &read, const QSet<QUuid> &ids)
{
    if (!isNewest(read))
        return;
    // Records the newest answered read; readSince and refreshSince compare their caller's count
    // against it.
    m_answeredRead = read.generation;
    setFollowedIDs(keepingLaterToggles(ids, read.toggles));
    setLoaded(true);
    setLastError(std::nullopt);
}

QCoro::Task<QSet<QUuid>> FollowSet::read(QUuid userID, CancellationToken token)
{
    // The guard lets the code after the await check whether this object was destroyed meanwhile.
    QPointer<FollowSet> self(this);
    const Read started = beginRead(userID);
    // Errors and cancellation reach the caller unchanged here, unlike refresh, which records them
    // as the last error.
    QSet<QUuid> ids = co_await m_followsService->followedCreatorIDs(userID, token);
    if (self)
        finishRead(started, ids);
    co_return ids;
}

QCoro::Task<void> FollowSet::refresh(CancellationToken token)
{
    if (!m_user)
        co_return;
    QPointer<FollowSet> self(this);
    const Read read = beginRead(*m_user);
    // The request is cancelled by either the caller's token or the object's lifetime token.
    CancellationSource request(token);
    // The view model going away ends the request too.
    const CancellationRegistration ownerGone = m_lifetime.token().onCancel([&request] { request.cancel(); });
    std::exception_ptr failure;
    try {
        auto reading = m_followsService->followedCreatorIDs(read.user, request.token());
        const QSet<QUuid> ids = co_await m_lifetime(std::move(reading));
        finishRead(read, ids);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation, or a failure of a read that a newer one or another user superseded, leaves
    // the last error as it was.
    if (self && !isCancellationError(failure) && isNewest(read))
        setLastError(userFacingMessage(failure));
}

QCoro::Task<QSet<QUuid>> FollowSet::readSince(quint64 readsBefore, QUuid userID, CancellationToken token)
{
    // A copy: the task's promise moves from a non-const lvalue it is given, which would empty the
    // set itself.
    if (m_user == userID && m_answeredRead > readsBefore)
        co_return QSet<QUuid>(m_followedIDs);
    co_return co_await read(userID, std::move(token));
}

QCoro::Task<void> FollowSet::refreshSince(quint64 readsBefore, CancellationToken token)
{
    // A read newer than readsBefore has already answered, so no request is made; with no user,
    // refresh itself returns at once.
    if (m_user && m_answeredRead > readsBefore)
        co_return;
    co_await refresh(std::move(token));
}

QCoro::Task<FollowToggle> FollowSet::toggle(QUuid creatorID, std::optional<QUuid> userID)
{
    if (!userID) {
        setLastError(kSignInRequired);
        co_return FollowToggle{std::nullopt, kSignInRequired};
    }
    // A second toggle of the same creator while one is pending returns an empty result and sends
    // no request.
    if (m_busyIDs.contains(creatorID))
        co_return FollowToggle{};
    QPointer<FollowSet> self(this);
    const quint64 users = m_userGeneration;
    m_busyIDs.insert(creatorID);
    // Stamps this creator with a new toggle count, so reads begun earlier give way to this
    // toggle's answer in keepingLaterToggles.
    m_toggledAt.insert(creatorID, ++m_toggles);
    std::exception_ptr failure;
    try {
        // Tied to the application's object only: the backend gets the whole request even when
        // the screen that asked goes.
        const bool following =
            co_await m_lifetime(m_followsService->toggleFollow(*userID, creatorID, m_lifetime.token()));
        // A sign-in since started afresh; the answer is not this user's set any more.
        if (m_userGeneration != users)
            co_return FollowToggle{std::nullopt, std::nullopt, true};
        m_busyIDs.remove(creatorID);
        // The answer updates the set only when the toggling user is the one signed in now.
        if (m_user == userID) {
            setFollowed(creatorID, following);
            setLastError(std::nullopt);
            emit followToggled(creatorID, following);
        }
        co_return FollowToggle{following, std::nullopt};
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return FollowToggle{};
    // The failure was the previous user's: the one signed in now is not told of it.
    if (m_userGeneration != users)
        co_return FollowToggle{std::nullopt, std::nullopt, true};
    m_busyIDs.remove(creatorID);
    // A cancelled toggle reports nothing and sets no error.
    if (isCancellationError(failure))
        co_return FollowToggle{};
    const QString message = userFacingMessage(failure);
    setLastError(message);
    co_return FollowToggle{std::nullopt, message};
}

void FollowSet::toggle(const QString &creatorId)
{
    const QUuid creator(creatorId);
    // Text that is not a UUID is ignored.
    if (creator.isNull())
        return;
    // The values enter as parameters rather than captures, so the coroutine frame keeps its own
    // copies. The user is taken as signed in at the moment of the call.
    detach([](FollowSet *self, QUuid creatorID, std::optional<QUuid> user) -> QCoro::Task<void> {
        co_await self->toggle(creatorID, user);
    }(this, creator, m_user));
}

} // namespace kestro
