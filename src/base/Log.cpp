/*
 * Declares the app's logging categories, each enabled from info upward so debug lines stay off by
 * default. It also formats caught failures for logs, with URL queries and fragments stripped.
 */
#include "base/Log.h"

#include <QRegularExpression>

namespace kestro::log {

Q_LOGGING_CATEGORY(backendHttp, "kestro.backend.http", QtInfoMsg)
Q_LOGGING_CATEGORY(realtime, "kestro.realtime", QtInfoMsg)
Q_LOGGING_CATEGORY(auth, "kestro.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(playback, "kestro.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(playbackConnect, "kestro.playback.connect", QtInfoMsg)
Q_LOGGING_CATEGORY(appleMusic, "kestro.applemusic", QtInfoMsg)
Q_LOGGING_CATEGORY(updater, "kestro.updater", QtInfoMsg)
Q_LOGGING_CATEGORY(media, "kestro.media", QtInfoMsg)
Q_LOGGING_CATEGORY(library, "kestro.library", QtInfoMsg)
Q_LOGGING_CATEGORY(instance, "kestro.instance", QtInfoMsg)
Q_LOGGING_CATEGORY(design, "kestro.design", QtInfoMsg)

QString describeForLog(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("(no failure)");
    QString text;
    try {
        // Rethrowing is the only way to reach what() from an exception_ptr; anything not derived
        // from std::exception gets a fixed text.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        text = QStringLiteral("(not a std::exception)");
    }
    // Transport errors quote the request's URL; its query may hold a code or a key.
    static const QRegularExpression urlTail(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s?#]*)[?#][^\s]*)"));
    text.replace(urlTail, QStringLiteral("\\1"));
    return text;
}

void dropped(const QLoggingCategory &category, const char *doing, std::exception_ptr failure)
{
    // Checks first, so the rethrow and regex work are skipped when debug output is off.
    if (!category.isDebugEnabled())
        return;
    qCDebug(category).noquote() << doing << "failed:" << describeForLog(failure);
}

} // namespace kestro::log
