/*
 * Hashes a comment over every field that operator== compares, so equal comments hash alike.
 */
#include "services/danmaku/DanmakuComment.h"

#include "models/Hashing.h"

namespace kestro {

size_t qHash(const DanmakuComment &comment, size_t seed) noexcept
{
    // Adding 0.0 turns -0.0 into +0.0 before hashing.
    return hashing::Hasher(seed)
        .add(comment.id)
        .add(comment.trackID)
        .add(comment.body)
        .add(comment.atSeconds + 0.0)
        .add(comment.authorName)
        .result();
}

} // namespace kestro
