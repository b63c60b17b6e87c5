/*
 * Holds one album as a value that QML reads through constant gadget properties. The description
 * and creator id are optional, and QML sees an absent one as an empty string. Equality compares
 * every field, and the declared qHash lets albums key hash containers.
 */
#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

// One of the service's own albums.
struct Album {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString description READ descriptionText CONSTANT)
    Q_PROPERTY(QString art MEMBER art CONSTANT)
    Q_PROPERTY(QString creatorId READ creatorIdText CONSTANT)
    Q_PROPERTY(QString creatorName MEMBER creatorName CONSTANT)
    Q_PROPERTY(qint64 trackCount MEMBER trackCount CONSTANT)
    Q_PROPERTY(bool isPublic MEMBER isPublic CONSTANT)

public:
    qint64 id = 0;
    QString title;
    std::optional<QString> description;
    QString art;
    std::optional<QUuid> creatorID;
    QString creatorName;
    qint64 trackCount = 0;
    bool isPublic = true;

    bool operator==(const Album &) const = default;

private:
    QString descriptionText() const { return description.value_or(QString()); }
    // Formats the creator id without the braces QUuid::toString adds by default, so QML gets bare
    // hyphenated text.
    QString creatorIdText() const { return creatorID ? creatorID->toString(QUuid::WithoutBraces) : QString(); }
};

size_t qHash(const Album &album, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::Album)
