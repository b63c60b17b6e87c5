/*
 * Keeps the review form's stars, text and busy flag, and recomputes after each change whether the
 * form may be sent. Length is counted in graphemes, and the OverLimit chosen at construction
 * decides whether the counter stops at the limit and the sent text is cut, or whether a longer
 * text blocks sending.
 */
#include "ReviewDraft.h"

#include "base/Graphemes.h"
#include "base/Notifying.h"

#include <algorithm>

namespace kestro {

ReviewDraft::ReviewDraft(OverLimit overLimit, QObject *parent)
    : QObject(parent)
    , m_overLimit(overLimit)
{
}

void ReviewDraft::setRating(int rating)
{
    // Only an actual change recomputes canSubmit; the busy flag below follows the same rule by
    // hand.
    if (assignNotifying(m_rating, rating, this, &ReviewDraft::ratingChanged))
        syncCanSubmit();
}

void ReviewDraft::setBody(const QString &body)
{
    if (assignNotifying(m_body, body, this, &ReviewDraft::bodyChanged))
        syncCanSubmit();
}

void ReviewDraft::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    syncCanSubmit();
}

QString ReviewDraft::counterText() const
{
    int count = graphemeCount(m_body);
    // With Cut, a 300-grapheme body reads "280/280"; with Refuse, it reads "300/280" and tooLong
    // holds.
    if (m_overLimit == OverLimit::Cut)
        count = std::min(count, lengthLimit);
    return QString::number(count) + QStringLiteral("/") + QString::number(lengthLimit);
}

bool ReviewDraft::tooLong() const
{
    return m_overLimit == OverLimit::Refuse && graphemeCount(m_body) > lengthLimit;
}

QString ReviewDraft::bodyToSend() const
{
    // The limit counts what the user sees as characters.
    return m_overLimit == OverLimit::Cut ? graphemePrefix(m_body, lengthLimit) : m_body;
}

void ReviewDraft::syncCanSubmit()
{
    // Stars are chosen from one to five; 0 is none.
    const bool can = !m_busy && m_rating > 0 && !m_body.trimmed().isEmpty() && !tooLong();
    assignNotifying(m_canSubmit, can, this, &ReviewDraft::canSubmitChanged);
}

} // namespace kestro
