#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

// A creator (or any profile) as lists and rows show it.
struct CreatorProfile {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString handle MEMBER handle CONSTANT)
    Q_PROPERTY(QString bio READ bioText CONSTANT)
    Q_PROPERTY(qint64 followerCount MEMBER followerCount CONSTANT)
    Q_PROPERTY(bool isCreator MEMBER isCreator CONSTANT)
    Q_PROPERTY(QString avatarGradient READ avatarGradientText CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)

public:
    QUuid id;
    QString displayName;
    QString handle;
    std::optional<QString> bio;
    qint64 followerCount = 0;
    bool isCreator = false;
    std::optional<QString> avatarGradient;

    // The second line of a creator row: "@handle · フォロワー 12", "@handle", "· フォロワー 3"
    // or "クリエイター".
    QString subtitle() const;

    bool operator==(const CreatorProfile &) const = default;

private:
    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QString bioText() const { return bio.value_or(QString()); }
    QString avatarGradientText() const { return avatarGradient.value_or(QString()); }
};

size_t qHash(const CreatorProfile &profile, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::CreatorProfile)
