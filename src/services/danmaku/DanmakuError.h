#pragma once

#include "base/Errors.h"

namespace kestro {

class DanmakuError : public UserFacingError {
public:
    // "コメントを入力してください": nothing left after trimming.
    static DanmakuError empty();
    // "コメントは100文字以内です": more than maxBodyLength user-perceived characters.
    static DanmakuError tooLong();
    // "投稿に失敗しました": the insert came back without a row.
    static DanmakuError postFailed();

    static constexpr int maxBodyLength = 100;

private:
    DanmakuError(const char *caseName, const char *message);
};

} // namespace kestro
