#pragma once

#include <QUuid>

#include <memory>
#include <optional>

namespace kestro {

// Whose drafts an owner (a page, a sheet, an app-wide view model) holds, and which answers may
// still touch them.
//
// The owner tells it each change of the signed-in profile. What the owner holds for its user (a
// draft, typed text, an open sheet, a pending delete) is the last signed-in account's: a sign-out
// keeps it for that account, the same account back finds it, and another account takes it over
// (changeProfile() answers true, and the owner drops it then).
//
// A write the user starts takes a claim first; its answer asks the claim, however late it lands:
//   - ownsDrafts(): what it was sent from is still its account's (signed in, signed out, or back
//     again): the answer empties the draft, closes the sheet, ends the pending delete, so nothing
//     is sent twice. Never true once another account signed in.
//   - isSignedIn(): its account is signed in now: lists and messages show the answer; otherwise
//     the next read of that account shows it.
//
//     const AccountClaims::Claim claim = m_claims.claim();
//     co_await m_lifetime(m_service->post(body));
//     if (claim.ownsDrafts())
//         setDraft({});
//     if (claim.isSignedIn())
//         appendToList(...);
//
// A claim outlives its owner: once the owner is gone it holds nothing.
class AccountClaims {
    struct State {
        std::optional<QUuid> profile;
        // The last account signed in while the owner was there, kept while nobody is.
        std::optional<QUuid> holder;
        // Moves on each time another account takes the drafts over.
        quint64 holding = 0;
    };

public:
    class Claim {
    public:
        Claim() = default;
        bool ownsDrafts() const
        {
            const std::shared_ptr<const State> state = m_state.lock();
            return state && state->holding == m_holding;
        }
        bool isSignedIn() const
        {
            const std::shared_ptr<const State> state = m_state.lock();
            return state && state->holding == m_holding && m_account && state->profile == m_account;
        }
        // The account that asked; none for a claim taken signed out.
        const std::optional<QUuid> &account() const { return m_account; }

    private:
        friend class AccountClaims;
        std::weak_ptr<const State> m_state;
        std::optional<QUuid> m_account;
        quint64 m_holding = 0;
    };

    explicit AccountClaims(std::optional<QUuid> profile = std::nullopt)
        : m_state(std::make_shared<State>())
    {
        m_state->profile = profile;
        m_state->holder = profile;
    }
    AccountClaims(const AccountClaims &) = delete;
    AccountClaims &operator=(const AccountClaims &) = delete;

    // The signed-in profile is now `profile` (none: signed out). Answers whether an account other
    // than the last one signed in took over: the owner drops what it held for that one.
    bool changeProfile(std::optional<QUuid> profile)
    {
        if (profile && profile->isNull())
            profile.reset();
        m_state->profile = profile;
        if (!profile)
            return false;
        const bool another = m_state->holder && *m_state->holder != *profile;
        m_state->holder = profile;
        if (another)
            ++m_state->holding;
        return another;
    }

    Claim claim() const
    {
        Claim claim;
        claim.m_state = m_state;
        claim.m_account = m_state->profile;
        claim.m_holding = m_state->holding;
        return claim;
    }

    const std::optional<QUuid> &profile() const { return m_state->profile; }
    // The account whose drafts the owner holds: the one signed in, else the last one that was.
    const std::optional<QUuid> &holder() const { return m_state->holder; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace kestro
