#pragma once

#include "services/danmaku/DanmakuComment.h"

#include <QList>

#include <algorithm>

namespace kestro {

// The comments a page sent, each with how many reads of its list had begun when it was answered.
// A read begun before a comment's answer may have been made before the comment was stored, and
// may land after the page listed it: the page puts the comment back rather than losing it. A read
// begun afterwards holds it, so it is forgotten then.
class SentComments {
public:
    // A read of the list begins; its number goes with its answer to missingFrom().
    quint64 beginRead() { return ++m_readsBegun; }
    void answered(const DanmakuComment &comment) { m_sent.append({comment, m_readsBegun}); }
    // The sent comments that the list read `read` answered may lack and does lack.
    QList<DanmakuComment> missingFrom(quint64 read, const QList<DanmakuComment> &comments)
    {
        m_sent.removeIf([read](const Sent &sent) { return sent.readsBegun < read; });
        QList<DanmakuComment> missing;
        for (const Sent &sent : std::as_const(m_sent)) {
            const qint64 id = sent.comment.id;
            if (std::none_of(comments.cbegin(), comments.cend(),
                             [id](const DanmakuComment &each) { return each.id == id; }))
                missing.append(sent.comment);
        }
        return missing;
    }
    void clear() { m_sent.clear(); }

private:
    struct Sent {
        DanmakuComment comment;
        quint64 readsBegun = 0;
    };
    QList<Sent> m_sent;
    quint64 m_readsBegun = 0;
};

} // namespace kestro
