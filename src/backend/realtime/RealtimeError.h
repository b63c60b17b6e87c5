#pragma once

#include "base/Errors.h"

namespace kestro::backend {

// A channel that could not be joined (or was closed by the server); the description is the
// server's reason, e.g. "Unauthorized: …" or "join timed out".
class RealtimeError : public KestroError {
public:
    explicit RealtimeError(QString reason);
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};

} // namespace kestro::backend
