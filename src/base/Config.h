#pragma once

#include <QString>

namespace kestro {

// Deployment settings compiled in from CMake; an environment variable of the same name
// (KESTRO_BACKEND_URL, …) overrides each at run time, which is how tests and the offline
// backend point the app elsewhere.
class Config {
public:
    static QString backendUrl();
    static QString backendKey();
    static QString webUrl();
    static QString appleMusicApiUrl();
    static QString updateFeedUrl();
    static QString version();

    static constexpr const char *applicationId = "com.orbem.kestro.mac";
    static constexpr const char *oauthRedirectUrl = "com.orbem.kestro.mac://auth/callback";
    static constexpr const char *organisation = "orbem";
    static constexpr const char *applicationName = "kestro.mac";
};

} // namespace kestro
