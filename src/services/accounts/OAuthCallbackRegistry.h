#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestro {

// The callback URL that the waiting browser flow expects and the handler that completes it:
// process-wide, because the URL comes back through the desktop, not through the flow. At most
// one flow waits at a time.
//
// Every entry names the flow that registered it, and a flow clears only its own: an older flow
// that ends late must not take away the callback a newer flow waits for.
class OAuthCallbackRegistry {
public:
    using Handler = std::function<void(const QUrl &url)>;

    // A fresh id for a flow (never 0).
    static quint64 newOwner();

    // `redirect` is the address the flow registered with the provider; only a URL at exactly that
    // address completes the flow.
    static void set(quint64 owner, QUrl redirect, Handler handler);
    // Forgets whatever waits (a new flow starts).
    static void clear();
    // Forgets the entry only when `owner` registered it.
    static void clearIfOwnedBy(quint64 owner);

    // Whether `url` is at the address `redirect`: the same scheme and host (letter case aside),
    // port, user info and path. Its query and fragment (the code, the state) may be anything.
    static bool matchesRedirect(const QUrl &url, const QUrl &redirect);

    // Hands `url` to the waiting flow when it matches the flow's redirect address; the entry is
    // cleared before the handler runs. Any other URL (another host or path, the scheme alone)
    // is ignored and the flow keeps waiting. Returns whether it was handed over.
    static bool deliver(const QUrl &url);
};

} // namespace kestro
