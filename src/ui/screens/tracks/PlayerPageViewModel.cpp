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

void PlayerPageViewModel::setDanmakuOn(bool on)
{
    assignNotifying(m_danmakuOn, on, this, &PlayerPageViewModel::danmakuOnChanged);
}

void PlayerPageViewModel::setCommentsOpen(bool open)
{
    assignNotifying(m_commentsOpen, open, this, &PlayerPageViewModel::commentsOpenChanged);
}

void PlayerPageViewModel::setActionError(const std::optional<QString> &text)
{
    assignNotifying(m_actionError, text, this, &PlayerPageViewModel::actionErrorChanged);
}

} // namespace kestro
