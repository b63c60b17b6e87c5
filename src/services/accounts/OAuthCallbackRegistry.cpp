#include "services/accounts/OAuthCallbackRegistry.h"

#include "base/Log.h"

namespace kestro {

namespace {

struct Pending {
    quint64 owner = 0;
    QString scheme;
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
    return ++last;
}

void OAuthCallbackRegistry::set(quint64 owner, QString scheme, Handler handler)
{
    pending() = Pending{owner, std::move(scheme), std::move(handler)};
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

std::optional<QString> OAuthCallbackRegistry::pendingScheme()
{
    if (!pending())
        return std::nullopt;
    return pending()->scheme;
}

bool OAuthCallbackRegistry::deliver(const QUrl &url)
{
    if (!pending() || pending()->scheme.isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return false;
    if (scheme.toLower() != pending()->scheme.toLower())
        return false;
    if (!pending()->handler)
        return false;
    qCInfo(log::auth, "OAuth: received callback URL via openURL");
    Handler handler = std::move(pending()->handler);
    pending().reset();
    handler(url);
    return true;
}

} // namespace kestro
