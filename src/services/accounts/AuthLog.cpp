/*
 * Defines the sign-in logging category the header declares.
 */
#include "services/accounts/AuthLog.h"

namespace kestro {

Q_LOGGING_CATEGORY(authLog, "com.orbem.kestro.mac.Auth")

} // namespace kestro
