#pragma once

#include <QLoggingCategory>

namespace kestro {

// The one log of the sign-in flows ("com.orbem.kestro.mac.Auth"). It names schemes only: never a
// token, an authorization code or a callback URL.
Q_DECLARE_LOGGING_CATEGORY(authLog)

} // namespace kestro
