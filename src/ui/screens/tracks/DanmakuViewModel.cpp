#include "DanmakuViewModel.h"

#include "DanmakuCommentListModel.h"
#include "base/ErrorHelpers.h"
#include "services/danmaku/DanmakuService.h"

#include <algorithm>

namespace kestro {

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");

} // namespace

DanmakuViewModel::DanmakuViewModel(DanmakuService &danmakuService, qint64 trackID, QObject *parent)
    : QObject(parent)
    , m_service(&danmakuService)
    , m_trackID(trackID)
    , m_comments(std::make_unique<DanmakuCommentListModel>())
{
}

DanmakuViewModel::~DanmakuViewModel() = default;

const QList<DanmakuComment> &DanmakuViewModel::comments() const
{
    return m_comments->comments();
}

void DanmakuViewModel::setDraft(const QString &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    emit draftChanged();
}

void DanmakuViewModel::setErrorMessage(const std::optional<QString> &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void DanmakuViewModel::updatePosting()
{
    // Only the account whose drafts the page holds sees its own posts under way.
    const bool posting =
        std::any_of(m_posts.cbegin(), m_posts.cend(), [](const RunningPost &post) { return post.claim.ownsDrafts(); });
    if (posting == m_isPosting)
        return;
    m_isPosting = posting;
    emit isPostingChanged();
}

void DanmakuViewModel::accountChanged()
{
    updatePosting();
}

namespace {

void insertInTimeOrder(QList<DanmakuComment> &comments, const DanmakuComment &comment)
{
    // After those of the same time, as the list is read.
    const auto at =
        std::upper_bound(comments.begin(), comments.end(), comment.atSeconds,
                         [](double atSeconds, const DanmakuComment &each) { return atSeconds < each.atSeconds; });
    comments.insert(at, comment);
}

bool holds(const QList<DanmakuComment> &comments, qint64 id)
{
    return std::any_of(comments.cbegin(), comments.cend(), [id](const DanmakuComment &each) { return each.id == id; });
}

} // namespace

QCoro::Task<void> DanmakuViewModel::load(CancellationToken token)
{
    const quint64 read = m_sentComments.beginRead();
    try {
        auto fetching = m_lifetime(m_service->fetch(m_trackID, std::move(token)));
        QList<DanmakuComment> comments = co_await std::move(fetching);
        for (const DanmakuComment &sent : m_sentComments.missingFrom(read, comments))
            insertInTimeOrder(comments, sent);
        m_comments->setComments(comments);
        setErrorMessage(std::nullopt);
    } catch (...) {
        // A cancellation may mean this object is gone: touch nothing.
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellationError(failure))
            setErrorMessage(userFacingMessage(failure));
    }
}

void DanmakuViewModel::clearComments()
{
    m_sentComments.clear();
    m_comments->setComments({});
}

void DanmakuViewModel::signedIn()
{
    if (m_errorMessage == kSignInRequired)
        setErrorMessage(std::nullopt);
}

QCoro::Task<void> DanmakuViewModel::post(double atSeconds, std::optional<QUuid> authorID, AccountClaims::Claim claim)
{
    if (!authorID) {
        setErrorMessage(kSignInRequired);
        co_return;
    }
    const quint64 postID = ++m_postsBegun;
    m_posts.append({postID, claim});
    updatePosting();
    const QString posted = m_draft;
    try {
        // The post runs to its end even if this object goes; then nothing here is touched.
        auto posting = m_lifetime(m_service->post(m_trackID, posted, atSeconds, *authorID));
        const DanmakuComment comment = co_await std::move(posting);
        if (claim.isSignedIn()) {
            QList<DanmakuComment> comments = m_comments->comments();
            // A load that ran while the answer was on its way (the author signed out and in
            // again) may have brought the comment already.
            if (!holds(comments, comment.id)) {
                insertInTimeOrder(comments, comment);
                m_comments->setComments(comments);
            }
            // A load still on its way began before this answer.
            m_sentComments.answered(comment);
        }
        // Text typed while the post ran is the user's next comment; keep it.
        if (claim.ownsDrafts() && m_draft == posted)
            setDraft(QString());
        if (claim.isSignedIn())
            setErrorMessage(std::nullopt);
    } catch (...) {
        // A post ends in a cancellation only when this object went away meanwhile: touch nothing.
        const std::exception_ptr failure = std::current_exception();
        if (isCancellationError(failure))
            co_return;
        if (claim.isSignedIn())
            setErrorMessage(userFacingMessage(failure));
    }
    m_posts.removeIf([postID](const RunningPost &post) { return post.id == postID; });
    updatePosting();
}

} // namespace kestro
