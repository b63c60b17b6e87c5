#include "services/library/LikesViewModel.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/library/LikesService.h"

#include <QPointer>

#include <algorithm>

namespace kestro {

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");
const QString kToggleFailed = QStringLiteral("いいねの更新に失敗しました");

} // namespace

LikesViewModel::LikesViewModel(LikesService &likesService, QObject *parent)
    : QObject(parent)
    , m_likesService(&likesService)
{
}

LikesViewModel::~LikesViewModel() = default;

QVariantList LikesViewModel::sortedList(const QSet<qint64> &ids)
{
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    QVariantList list;
    list.reserve(sorted.size());
    for (qint64 id : sorted)
        list.append(QVariant::fromValue(id));
    return list;
}

void LikesViewModel::setLikedIDs(const QSet<qint64> &ids)
{
    assignNotifying(m_likedIDs, ids, this, &LikesViewModel::likedIDsChanged);
}

void LikesViewModel::setLoaded(bool loaded)
{
    assignNotifying(m_isLoaded, loaded, this, &LikesViewModel::isLoadedChanged);
}

void LikesViewModel::setLastError(const std::optional<QString> &text)
{
    assignNotifying(m_lastError, text, this, &LikesViewModel::lastErrorChanged);
}

void LikesViewModel::setLiked(qint64 trackID, bool liked)
{
    if (liked)
        m_likedIDs.insert(trackID);
    else
        m_likedIDs.remove(trackID);
    emit likedIDsChanged();
}

void LikesViewModel::setBusy(qint64 trackID, bool busy)
{
    if (busy)
        m_busyIDs.insert(trackID);
    else
        m_busyIDs.remove(trackID);
    emit busyIDsChanged();
}

void LikesViewModel::hold(const std::optional<QUuid> &userID)
{
    if (userID == m_claims.profile())
        return;
    m_holders.advance();
    const bool anotherAccount = m_claims.changeProfile(userID);
    m_toggleAnswers.clear();
    setLikedIDs({});
    setLoaded(false);
    setLastError(std::nullopt);
    // A toggle on its way stays busy for its account while it is away and when it is back, so a
    // second tap does not send another beside it; another account's hearts are never busy with it.
    if (anotherAccount && !m_busyIDs.isEmpty()) {
        m_busyIDs.clear();
        emit busyIDsChanged();
    }
}

QCoro::Task<void> LikesViewModel::refresh(std::optional<QUuid> userID, CancellationToken token)
{
    hold(userID);
    if (!userID) {
        setLikedIDs({});
        setLoaded(false);
        co_return;
    }
    QPointer<LikesViewModel> self(this);
    const int generation = ++m_refreshGeneration;
    const ProfileEpoch::Mark holder = m_holders.mark();
    CancellationSource request(token);
    // The view model going away ends the request too.
    const CancellationRegistration ownerGone = m_lifetime.token().onCancel([&request] { request.cancel(); });
    try {
        auto loading = m_likesService->likedTrackIDs(*userID, request.token());
        const QSet<qint64> ids = co_await m_lifetime(std::move(loading));
        if (m_refreshGeneration != generation || !m_holders.holds(holder))
            co_return;
        // A toggle that answered after this read began wrote after it: its answer stands.
        QSet<qint64> liked = ids;
        m_toggleAnswers.applyOver(generation, [&liked](qint64 trackID, bool isLiked) {
            if (isLiked)
                liked.insert(trackID);
            else
                liked.remove(trackID);
        });
        setLikedIDs(liked);
        setLoaded(true);
        setLastError(std::nullopt);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || m_refreshGeneration != generation || !m_holders.holds(holder) || isCancellationError(failure))
            co_return;
        setLastError(userFacingMessage(failure));
    }
}

QCoro::Task<LikeToggle> LikesViewModel::toggle(qint64 trackID, std::optional<QUuid> userID)
{
    if (!userID) {
        setLastError(kSignInRequired);
        co_return LikeToggle{std::nullopt, kSignInRequired};
    }
    hold(userID);
    if (m_busyIDs.contains(trackID))
        co_return LikeToggle{m_likedIDs.contains(trackID)};

    QPointer<LikesViewModel> self(this);
    // The answer is the account's that tapped, however late it lands: it ends the busy mark while
    // the marks are still that account's, and shows while that account is signed in.
    const AccountClaims::Claim claim = m_claims.claim();
    const bool wasLiked = m_likedIDs.contains(trackID);
    setLiked(trackID, !wasLiked);
    setBusy(trackID, true);
    try {
        auto toggling = m_likesService->toggleLike(trackID, *userID, m_lifetime.token());
        const bool liked = co_await m_lifetime(std::move(toggling));
        // The like stands in the backend, but the hearts are nobody's or someone else's now.
        if (!claim.isSignedIn()) {
            if (claim.ownsDrafts())
                setBusy(trackID, false);
            co_return LikeToggle{std::nullopt, std::nullopt, true};
        }
        setLiked(trackID, liked);
        m_toggleAnswers.keep(trackID, liked, m_refreshGeneration);
        setLastError(std::nullopt);
        setBusy(trackID, false);
        co_return LikeToggle{liked};
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self)
            co_return LikeToggle{};
        // Nobody signed in now is to be told of it: its account's next refresh shows the table.
        if (!claim.isSignedIn()) {
            if (claim.ownsDrafts())
                setBusy(trackID, false);
            co_return LikeToggle{std::nullopt, std::nullopt, true};
        }
        setLiked(trackID, wasLiked);
        const QString message = isCancellationError(failure) ? kToggleFailed : userFacingMessage(failure);
        setLastError(message);
        setBusy(trackID, false);
        co_return LikeToggle{std::nullopt, message};
    }
}

} // namespace kestro
