#pragma once

#include "base/Errors.h"

namespace kestro {

class RoomsError : public UserFacingError {
public:
    // A refused or failed room procedure; the text is the procedure error map's message.
    static RoomsError rpc(const QString &message);
    // "ルームが見つかりません": no room has the id.
    static RoomsError notFound();
    // "タスク名を入力してください": the task title is blank.
    static RoomsError taskRequired();

private:
    RoomsError(const char *caseName, const QString &message);
};

} // namespace kestro
