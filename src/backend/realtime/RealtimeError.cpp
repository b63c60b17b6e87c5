/*
 * Builds a realtime error that keeps the reason and prefixes its debug text with "realtime: ".
 */
#include "backend/realtime/RealtimeError.h"

namespace kestro::backend {

RealtimeError::RealtimeError(QString reason)
    : KestroError(reason)
    , m_reason(std::move(reason))
{
    setDebugText(QStringLiteral("realtime: ") + m_reason);
}

} // namespace kestro::backend
