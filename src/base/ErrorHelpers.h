#pragma once

#include <QString>
#include <exception>

namespace kestro {

// Whether a failure only means "cancelled" and must be dropped without a message.
// Looks through wrapped (underlying) errors at any depth.
bool isCancellationError(const std::exception &error);
bool isCancellationError(std::exception_ptr error);

// The Japanese text a screen shows for a failure: a service's own message unchanged,
// backend and network failures folded into a few fixed texts.
QString userFacingMessage(const std::exception &error);
QString userFacingMessage(std::exception_ptr error);

// The description a failure would show before any mapping (used by the mapper and by logs
// that must not include secrets).
QString errorDescription(const std::exception &error);

} // namespace kestro
