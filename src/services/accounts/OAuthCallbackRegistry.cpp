/*
 * Keeps at most one pending OAuth callback, in a function-local static shared by the whole
 * process, and hands a matching opened URL to its handler. A flow takes an id from newOwner,
 * registers its redirect and handler with set, and later clears with clearIfOwnedBy so a late flow
 * cannot drop a newer one's entry. deliver checks the URL against the stored redirect and empties
 * the entry before the handler runs.
 */
#include "services/accounts/OAuthCallbackRegistry.h"

#include "base/Log.h"

namespace kestro {

namespace {

struct Pending {
    quint64 owner = 0;
    QUrl redirect;
    OAuthCallbackRegistry::Handler handler;
};

std::optional<Pending> &pending()
{
    static std::optional<Pending> value;
    return value;
}

} // namespace

quint64 OAuthCallbackRegistry::newOwner()
{
    static quint64 last = 0;
    // Pre-increment from 0 makes the first id 1, so 0 is never handed out.
    return ++last;
}

void OAuthCallbackRegistry::set(quint64 owner, QUrl redirect, Handler handler)
{
    pending() = Pending{owner, std::move(redirect), std::move(handler)};
}

void OAuthCallbackRegistry::clear()
{
    pending().reset();
}

void OAuthCallbackRegistry::clearIfOwnedBy(quint64 owner)
{
    if (pending() && pending()->owner == owner)
        pending().reset();
}

bool OAuthCallbackRegistry::matchesRedirect(const QUrl &url, const QUrl &redirect)
{
    // A URL with an empty scheme is rejected at once; the query and fragment are never compared,
    // so any code or state passes.
    if (!url.isValid() || !redirect.isValid() || url.scheme().isEmpty())
        return false;
    return url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0
        && url.host(QUrl::FullyEncoded).compare(redirect.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0
        && url.port() == redirect.port()
        && url.userInfo(QUrl::FullyEncoded) == redirect.userInfo(QUrl::FullyEncoded)
        && url.path(QUrl::FullyEncoded) == redirect.path(QUrl::FullyEncoded);
}

bool OAuthCallbackRegistry::deliver(const QUrl &url)
{
    if (!pending() || !pending()->handler)
        return false;
    if (!matchesRedirect(url, pending()->redirect)) {
        // Something else opened a URL of ours (another program, a crafted link): the flow keeps
        // waiting for its own callback. The URL itself is not logged.
        qCDebug(log::auth, "OAuth: ignored an opened URL that is not the sign-in callback");
        return false;
    }
    qCInfo(log::auth, "OAuth: received callback URL via openURL");
    // The handler is moved out and the entry reset before the call, so a handler that registers a
    // new flow does not have that new entry wiped afterwards.
    Handler handler = std::move(pending()->handler);
    pending().reset();
    handler(url);
    return true;
}

} // namespace kestro
