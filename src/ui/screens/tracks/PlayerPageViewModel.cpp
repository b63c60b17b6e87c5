#include "PlayerPageViewModel.h"

#include "base/Notifying.h"

namespace kestro {

PlayerPageViewModel::PlayerPageViewModel(ReviewDraft::OverLimit overLimit, QObject *parent)
    : ScreenViewModel(parent)
    , m_stage(std::make_unique<StagePlayback>())
    , m_draft(std::make_unique<ReviewDraft>(overLimit))
{
}

PlayerPageViewModel::~PlayerPageViewModel() = default;

void PlayerPageViewModel::profileChanged()
{
    // Signed out, the page keeps what it holds for whoever comes next: the same person finds it
    // again, anyone else never sees it.
    const bool anotherAccount = isAnotherAccount();
    if (anotherAccount) {
        m_draft->setRating(0);
        m_draft->setBody(QString());
        setActionError(std::nullopt);
    } else if (signedInProfile() && m_actionError == signInRequiredText()) {
        // A line that only asked for a sign-in is answered by one; any other message stays.
        setActionError(std::nullopt);
    }
    accountChanged(anotherAccount);
}

void PlayerPageViewModel::setDanmakuOn(bool on)
{
    assignNotifying(m_danmakuOn, on, this, &PlayerPageViewModel::danmakuOnChanged);
}

void PlayerPageViewModel::setCommentsOpen(bool open)
{
    assignNotifying(m_commentsOpen, open, this, &PlayerPageViewModel::commentsOpenChanged);
}

const QString &PlayerPageViewModel::signInRequiredText()
{
    static const QString text = QStringLiteral("ログインが必要です");
    return text;
}

bool PlayerPageViewModel::showsReviewsRead(quint64 read)
{
    if (read < m_shownReviewsRead)
        return false;
    m_shownReviewsRead = read;
    return true;
}

void PlayerPageViewModel::setActionError(const std::optional<QString> &text)
{
    assignNotifying(m_actionError, text, this, &PlayerPageViewModel::actionErrorChanged);
}

} // namespace kestro
