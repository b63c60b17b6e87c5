/*
 * Builds the room errors users see: each factory hands a case name and message to UserFacingError
 * under "RoomsError", and only rpc takes caller text.
 */
#include "services/rooms/RoomsError.h"

namespace kestro {

RoomsError::RoomsError(const char *caseName, const QString &message)
    : UserFacingError(QStringLiteral("RoomsError"), QString::fromUtf8(caseName), message)
{
}

RoomsError RoomsError::rpc(const QString &message)
{
    return RoomsError("rpc", message);
}

RoomsError RoomsError::notFound()
{
    return RoomsError("notFound", QStringLiteral("ルームが見つかりません"));
}

RoomsError RoomsError::taskRequired()
{
    return RoomsError("taskRequired", QStringLiteral("タスク名を入力してください"));
}

} // namespace kestro
