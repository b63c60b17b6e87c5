#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kestro {

// One of the service's own tracks (as opposed to an Apple Music song). Built only by the
// catalog service's row mapper; everyone else reads or copies it.
struct Track {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString creatorId READ creatorIdText CONSTANT)
    Q_PROPERTY(QString creatorName MEMBER creatorName CONSTANT)
    Q_PROPERTY(QString creatorHandle MEMBER creatorHandle CONSTANT)
    Q_PROPERTY(QString genre MEMBER genre CONSTANT)
    Q_PROPERTY(QString art MEMBER art CONSTANT)
    Q_PROPERTY(qint64 durationSeconds MEMBER durationSeconds CONSTANT)
    Q_PROPERTY(qint64 playCount MEMBER playCount CONSTANT)
    Q_PROPERTY(qint64 likeCount MEMBER likeCount CONSTANT)
    Q_PROPERTY(double ratingAvg MEMBER ratingAvg CONSTANT)
    Q_PROPERTY(QString description READ descriptionText CONSTANT)
    Q_PROPERTY(bool isTrending MEMBER isTrending CONSTANT)
    Q_PROPERTY(bool isPublic MEMBER isPublic CONSTANT)
    Q_PROPERTY(QString creationOrigin READ creationOriginText CONSTANT)
    Q_PROPERTY(QString playCountText READ playCountText CONSTANT)
    Q_PROPERTY(QUrl audioUrl READ audioUrlOrEmpty CONSTANT)
    Q_PROPERTY(QString createdAtText READ createdAtText CONSTANT)

public:
    qint64 id = 0;
    QString title;
    std::optional<QUuid> creatorID;
    QString creatorName;
    QString creatorHandle;
    QString genre;
    QString art;
    // A storage object path in the "tracks" bucket, or a full http(s) URL.
    std::optional<QString> audioPath;
    qint64 durationSeconds = 0;
    qint64 playCount = 0;
    qint64 likeCount = 0;
    double ratingAvg = 0;
    std::optional<QString> description;
    bool isTrending = false;
    bool isPublic = true;
    std::optional<QDateTime> createdAt;
    std::optional<QString> creationOrigin;

    // "999", "1.2K", "12.3万".
    QString playCountText() const;
    // The playable audio: the stored URL, or the public object URL of the stored path.
    // None when the path is empty, unsafe or does not make a valid URL.
    std::optional<QUrl> audioURL() const;
    // "yyyy.MM.dd" in local time; empty without a creation time.
    QString createdAtText() const;

    bool operator==(const Track &) const = default;

private:
    QString creatorIdText() const;
    QString descriptionText() const { return description.value_or(QString()); }
    QString creationOriginText() const { return creationOrigin.value_or(QString()); }
    QUrl audioUrlOrEmpty() const { return audioURL().value_or(QUrl()); }
};

size_t qHash(const Track &track, size_t seed = 0) noexcept;

// The public object URL of `path` in `bucket` under the backend's base URL. Each path segment is
// percent-encoded and "." / ".." segments are refused, so a stored path can only name an object
// inside that bucket. None when the result is not a valid URL.
std::optional<QUrl> publicStorageUrl(const QString &bucket, const QString &path);

} // namespace kestro

Q_DECLARE_METATYPE(kestro::Track)
