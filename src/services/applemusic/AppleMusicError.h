#pragma once

#include "base/Errors.h"

#include <QString>

#include <exception>

namespace kestro {

// The errors of the Apple Music services. The token, search and playback cases carry English
// diagnostic detail (shown as it is); only the last two are written for listeners.
class AppleMusicError : public UserFacingError {
public:
    enum class Case { DeveloperToken, Search, Playback, NoPreview, NotAuthorized };

    // "Edge issue-dev-token: " followed by the detail.
    static AppleMusicError developerToken(const QString &detail);
    // The detail as it is.
    static AppleMusicError search(const QString &detail);
    static AppleMusicError playback(const QString &detail);
    // "プレビュー音源がありません"
    static AppleMusicError noPreview();
    // "Apple Music の認可が必要です"
    static AppleMusicError notAuthorized();

    Case errorCase() const noexcept { return m_case; }

private:
    AppleMusicError(Case errorCase, const char *caseName, QString message);
    Case m_case;
};

// One line for an error in diagnostic texts: its description, then "[domain code]" (left out for
// the POSIX domain with code 0), then "underlying=<description> [domain code]" when it wraps one.
QString describeError(const std::exception &error);
QString describeError(std::exception_ptr error);

} // namespace kestro
