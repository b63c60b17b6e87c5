/*
 * Builds the danmaku posting errors, each tagged with the type name "DanmakuError", its case name
 * and the message shown to the user.
 */
#include "services/danmaku/DanmakuError.h"

namespace kestro {

DanmakuError::DanmakuError(const char *caseName, const char *message)
    : UserFacingError(QStringLiteral("DanmakuError"), QString::fromUtf8(caseName), QString::fromUtf8(message))
{
}

DanmakuError DanmakuError::empty()
{
    return DanmakuError("empty", "コメントを入力してください");
}

DanmakuError DanmakuError::tooLong()
{
    return DanmakuError("tooLong", "コメントは100文字以内です");
}

DanmakuError DanmakuError::postFailed()
{
    return DanmakuError("postFailed", "投稿に失敗しました");
}

} // namespace kestro
