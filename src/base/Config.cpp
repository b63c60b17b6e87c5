/*
 * Reads deployment settings, each from its environment variable when it is set and non-empty, else
 * from the compiled-in default. The version comes only from the compiled-in value.
 */
#include "base/Config.h"

#include <QtGlobal>

namespace kestro {

namespace {

// An empty variable counts as unset, so setting it to empty cannot blank out the compiled-in
// value.
QString setting(const char *name, const char *compiledDefault)
{
    const QString fromEnvironment = qEnvironmentVariable(name);
    return fromEnvironment.isEmpty() ? QString::fromUtf8(compiledDefault) : fromEnvironment;
}

} // namespace

QString Config::backendUrl() { return setting("KESTRO_BACKEND_URL", KESTRO_DEFAULT_BACKEND_URL); }
QString Config::backendKey() { return setting("KESTRO_BACKEND_KEY", KESTRO_DEFAULT_BACKEND_KEY); }
QString Config::webUrl() { return setting("KESTRO_WEB_URL", KESTRO_DEFAULT_WEB_URL); }
QString Config::appleMusicApiUrl() { return setting("KESTRO_APPLE_MUSIC_API_URL", KESTRO_DEFAULT_APPLE_MUSIC_API_URL); }
QString Config::updateFeedUrl() { return setting("KESTRO_UPDATE_FEED_URL", KESTRO_DEFAULT_UPDATE_FEED_URL); }
QString Config::version() { return QStringLiteral(KESTRO_VERSION); }

} // namespace kestro
