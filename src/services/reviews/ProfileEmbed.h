#pragma once

// Private to the review and article services (included by their .cpp files only).

#include "base/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

// An author's "profiles" row as a review or an article embeds it. Every field is optional: a
// select names only some of them, and the backend may send any as null.
struct ProfileEmbed {
    std::optional<QUuid> id;
    std::optional<QString> display_name;
    std::optional<QString> handle;
    std::optional<QString> avatar_gradient;
    std::optional<bool> soft_hidden;

    // The embed under `key` of `row`; none when it is absent or null. A field of the wrong type
    // fails the row (DecodeError).
    static std::optional<ProfileEmbed> read(const QJsonObject &row, const QString &key = QStringLiteral("author"))
    {
        using json::optional;
        const auto object = optional<QJsonObject>(row, key);
        if (!object)
            return std::nullopt;
        return ProfileEmbed{optional<QUuid>(*object, QStringLiteral("id")),
                            optional<QString>(*object, QStringLiteral("display_name")),
                            optional<QString>(*object, QStringLiteral("handle")),
                            optional<QString>(*object, QStringLiteral("avatar_gradient")),
                            optional<bool>(*object, QStringLiteral("soft_hidden"))};
    }
};

} // namespace kestro
