#pragma once

#include "base/Cancellation.h"

#include <QtGlobal>

#include <utility>

namespace kestro {

// Whose data an owner (a view model, a service) holds: one epoch per signed-in profile. A read the
// owner starts for a profile takes the epoch's mark before it awaits and applies its reply only
// while holds(mark) is still true; it takes token(), so a change of profile also calls it off.
// A write the user started is not given the token: it runs to its end, and what its answer may
// still touch is the asking account's to say (AccountClaims).
//
//     const ProfileEpoch::Mark mark = m_profiles.mark();
//     auto rows = co_await m_lifetime(m_service->rows(user, m_profiles.token()));
//     if (!m_profiles.holds(mark))
//         co_return;   // signed out, or in as someone else, meanwhile
//     setRows(rows);
class ProfileEpoch {
public:
    using Mark = quint64;

    Mark mark() const { return m_mark; }
    bool holds(Mark mark) const { return mark == m_mark; }
    CancellationToken token() const { return m_reads.token(); }

    // The profile changed: every mark taken so far goes stale and the reads under token() end.
    void advance()
    {
        ++m_mark;
        CancellationSource ended = std::exchange(m_reads, CancellationSource());
        ended.cancel();
    }

private:
    Mark m_mark = 0;
    CancellationSource m_reads;
};

} // namespace kestro
