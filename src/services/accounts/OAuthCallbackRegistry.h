#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestro {

// The callback URL scheme that the waiting browser flow expects and the handler that completes
// it: process-wide, because the URL comes back through the desktop, not through the flow. At
// most one flow waits at a time.
//
// Every entry names the flow that registered it, and a flow clears only its own: an older flow
// that ends late must not take away the callback a newer flow waits for.
class OAuthCallbackRegistry {
public:
    using Handler = std::function<void(const QUrl &url)>;

    // A fresh id for a flow (never 0).
    static quint64 newOwner();

    static void set(quint64 owner, QString scheme, Handler handler);
    // Forgets whatever waits (a new flow starts).
    static void clear();
    // Forgets the entry only when `owner` registered it.
    static void clearIfOwnedBy(quint64 owner);

    static std::optional<QString> pendingScheme();

    // Hands `url` to the waiting flow when its scheme, lower-cased, equals the expected one; the
    // entry is cleared before the handler runs. Returns whether it was handed over.
    static bool deliver(const QUrl &url);
};

} // namespace kestro
