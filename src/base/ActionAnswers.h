#pragma once

#include <QHash>
#include <QtGlobal>

#include <utility>

namespace kestro {

// What the user's actions answered, kept over the reads that began before them.
//
// A read of a list that began before an action wrote, and answers after it, would show the list
// as it was and so undo the action on screen. The owner numbers its reads as they begin; each
// answer is kept with how many reads had begun by then. A read then shows the answers given after
// it began over what it read, and forgets those given before it began, which it read itself.
template <typename Key, typename Answer>
class ActionAnswers {
public:
    // Keeps `answer` for `key`, given once `readsBegun` reads had begun.
    void keep(const Key &key, Answer answer, quint64 readsBegun)
    {
        m_answers.insert(key, {std::move(answer), readsBegun});
    }

    // The answer kept for `key`, or null.
    const Answer *find(const Key &key) const
    {
        const auto kept = m_answers.constFind(key);
        return kept == m_answers.cend() ? nullptr : &kept->answer;
    }

    // For the read numbered `read`: calls apply(key, answer) for every answer given after it began
    // and forgets those given before.
    template <typename Apply>
    void applyOver(quint64 read, Apply &&apply)
    {
        for (auto kept = m_answers.begin(); kept != m_answers.end();) {
            if (kept->readsBegun < read) {
                kept = m_answers.erase(kept);
                continue;
            }
            apply(kept.key(), std::as_const(kept->answer));
            ++kept;
        }
    }

    void clear() { m_answers.clear(); }

private:
    struct Kept {
        Answer answer;
        quint64 readsBegun = 0;
    };
    QHash<Key, Kept> m_answers;
};

} // namespace kestro
