#pragma once

#include <QLoggingCategory>

#include <exception>

// One logging category per area, all named "kestro.<area>". Information and warnings show by
// default; debug lines (the dropped failures below) show once a developer turns an area on, e.g.
// QT_LOGGING_RULES="kestro.playback.debug=true". Lines never carry a token, a password or a URL's
// query (an authorization code travels there).
namespace kestro::log {

Q_DECLARE_LOGGING_CATEGORY(backendHttp)      // kestro.backend.http
Q_DECLARE_LOGGING_CATEGORY(realtime)         // kestro.realtime
Q_DECLARE_LOGGING_CATEGORY(auth)             // kestro.auth
Q_DECLARE_LOGGING_CATEGORY(playback)         // kestro.playback
Q_DECLARE_LOGGING_CATEGORY(playbackConnect)  // kestro.playback.connect
Q_DECLARE_LOGGING_CATEGORY(appleMusic)       // kestro.applemusic
Q_DECLARE_LOGGING_CATEGORY(updater)          // kestro.updater
Q_DECLARE_LOGGING_CATEGORY(media)            // kestro.media
Q_DECLARE_LOGGING_CATEGORY(library)          // kestro.library
Q_DECLARE_LOGGING_CATEGORY(instance)         // kestro.instance
Q_DECLARE_LOGGING_CATEGORY(design)           // kestro.design

// Records, at debug level, a failure that the caller drops on purpose: what it was doing and what
// failed. Call it inside the catch block; `failure` defaults to the exception being handled.
void dropped(const QLoggingCategory &category, const char *doing,
             std::exception_ptr failure = std::current_exception());

// The failure's developer text with every URL cut before its query and fragment.
QString describeForLog(std::exception_ptr failure);

} // namespace kestro::log
