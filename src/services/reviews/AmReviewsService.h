#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "base/Lifetime.h"
#include "models/AmChartEntry.h"
#include "models/Track.h"
#include "services/reviews/SerialTurns.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

class CatalogService;

// The Apple Music cases of refused input and failed deletes; rating and empty text are
// ReviewsError's.
class AmReviewsError : public UserFacingError {
public:
    static AmReviewsError tooLong();        // "曲のレビューは280文字以内です"
    static AmReviewsError deleteFailed();   // "レビューを削除できませんでした"

private:
    AmReviewsError(const char *caseName, const char *message);
};

// One review of an Apple Music song as the song page lists it.
struct AmReview {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString catalogId MEMBER catalogId CONSTANT)
    Q_PROPERTY(QString authorId READ authorIdText CONSTANT)
    Q_PROPERTY(int rating MEMBER rating CONSTANT)
    Q_PROPERTY(QString body MEMBER body CONSTANT)
    Q_PROPERTY(QString authorName MEMBER authorName CONSTANT)
    Q_PROPERTY(QVariant authorHandle READ authorHandleValue CONSTANT)
    Q_PROPERTY(QString authorColor MEMBER authorColor CONSTANT)
    Q_PROPERTY(QString createdAtLabel MEMBER createdAtLabel CONSTANT)

public:
    qint64 id = 0;
    QString catalogId;
    std::optional<QUuid> authorID;
    int rating = 0;
    QString body;
    QString authorName;
    std::optional<QString> authorHandle;
    QString authorColor;
    QString createdAtLabel;

    bool operator==(const AmReview &) const = default;

private:
    QString authorIdText() const { return authorID ? authorID->toString(QUuid::WithoutBraces) : QString(); }
    QVariant authorHandleValue() const { return authorHandle ? QVariant(*authorHandle) : QVariant(); }
};

size_t qHash(const AmReview &review, size_t seed = 0) noexcept;

// One entry of a song page's list of songs to play next: a cached Apple Music song or an own track.
// A tagged value: only the payload of its kind is meaningful; the other stays default.
class AmUpNextItem {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(bool isAppleMusic READ isAppleMusic CONSTANT)
    Q_PROPERTY(kestro::AmChartEntry entry READ entry CONSTANT)
    Q_PROPERTY(kestro::Track track READ track CONSTANT)

public:
    enum class Kind { AppleMusic = 0, Kestro = 1 };

    AmUpNextItem() = default;
    static AmUpNextItem appleMusic(AmChartEntry entry);
    static AmUpNextItem kestro(Track track);

    Kind kind() const { return m_kind; }
    bool isAppleMusic() const { return m_kind == Kind::AppleMusic; }
    bool isKestro() const { return m_kind == Kind::Kestro; }
    const AmChartEntry &entry() const { return m_entry; }
    const Track &track() const { return m_track; }

    // "am:<catalog id>" or "s:<track id>".
    QString id() const;

    bool operator==(const AmUpNextItem &) const = default;

private:
    Kind m_kind = Kind::AppleMusic;
    AmChartEntry m_entry;
    Track m_track;
};

size_t qHash(const AmUpNextItem &item, size_t seed = 0) noexcept;

// Reviews of Apple Music songs, kept in "reviews" with "source" = "apple_music" and the song's
// "am_catalog_id" beside a rich-text copy of the text, and the song page's up-next list.
// One review per author and song: a save looks the author's review up and updates or inserts.
// Saves and deletes of one author and song run one after another, so two overlapping saves
// cannot both insert. A write goes out only under the session it was asked under: one whose
// session ended while it waited its turn throws AuthError::sessionMissing() and sends nothing,
// and one whose turn comes after the service is gone throws CancelledError. The client and
// catalog must outlive the service.
class AmReviewsService {
public:
    // Without a catalog, up-next holds Apple Music songs only.
    explicit AmReviewsService(backend::BackendClient &client, CatalogService *catalog = nullptr);

    backend::BackendClient &client() const { return *m_client; }
    CatalogService *catalog() const { return m_catalog; }

    // The song's visible reviews, newest first, at most `limit`.
    QCoro::Task<QList<AmReview>> fetchReviews(QString catalogId, qint64 limit, CancellationToken token = {}) const;
    // Checks rating, empty text and length (280 user-perceived characters after trimming) before
    // any request; then updates the author's review of the song, or inserts one when there is
    // none (also when the update changed no row, so a vanished review is never reported saved).
    QCoro::Task<void> saveReview(QString catalogId, QUuid authorID, int rating, QString body,
                                 CancellationToken token = {}) const;
    // Deletes the author's own review `id` of that song; AmReviewsError::deleteFailed() when no
    // row went.
    QCoro::Task<void> deleteReview(qint64 id, QString catalogId, QUuid authorID, CancellationToken token = {}) const;
    // Recently cached available songs other than `excluding`, topped up with the most played own
    // tracks when there are fewer than `limit`; at most `limit` items, Apple Music first.
    QCoro::Task<QList<AmUpNextItem>> upNext(QString excluding, qint64 limit, CancellationToken token = {}) const;

    // The review text as a one-paragraph, one-text-node rich-text document ("body_json").
    static QJsonObject richTextDocument(const QString &text);

private:
    backend::BackendClient *m_client;
    CatalogService *m_catalog;
    SerialTurns m_writes;
    Lifetime m_lifetime;
};

} // namespace kestro

Q_DECLARE_METATYPE(kestro::AmReview)
Q_DECLARE_METATYPE(kestro::AmUpNextItem)
