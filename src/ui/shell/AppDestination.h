#pragma once

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// One place pushed on top of a section's root screen. Every kind carries one payload: an
// integer id for the service's own rows, a text for catalog ids, playlist ids, handles and rooms.
class AppDestination
{
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString kindName READ kindName CONSTANT)
    Q_PROPERTY(QVariant payload READ payload CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)

public:
    enum class Kind {
        Track,
        AppleMusic,
        Playlist,
        Album,
        AlbumArticle,
        PlaylistArticle,
        Reviewer,
        Room,
        StudioEdit,
    };
    Q_ENUM(Kind)

    AppDestination() = default;

    static AppDestination track(qint64 trackId) { return {Kind::Track, trackId}; }
    static AppDestination appleMusic(const QString &catalogId) { return {Kind::AppleMusic, catalogId}; }
    static AppDestination playlist(const QString &playlistId) { return {Kind::Playlist, playlistId}; }
    static AppDestination album(qint64 albumId) { return {Kind::Album, albumId}; }
    static AppDestination albumArticle(qint64 articleId) { return {Kind::AlbumArticle, articleId}; }
    static AppDestination playlistArticle(qint64 articleId) { return {Kind::PlaylistArticle, articleId}; }
    static AppDestination reviewer(const QString &handle) { return {Kind::Reviewer, handle}; }
    static AppDestination room(const QString &roomId) { return {Kind::Room, roomId}; }
    static AppDestination studioEdit(qint64 trackId) { return {Kind::StudioEdit, trackId}; }

    Kind kind() const { return m_kind; }
    // The case's name as QML routes on it: "track", "appleMusic", "studioEdit", …
    QString kindName() const;
    bool hasIntegerPayload() const;
    qint64 integerPayload() const { return m_integer; }
    QString textPayload() const { return m_text; }
    QVariant payload() const;
    // Kind and payload in one text, e.g. "album:7"; equal destinations have equal keys.
    QString key() const;

    friend bool operator==(const AppDestination &a, const AppDestination &b)
    {
        return a.m_kind == b.m_kind && a.m_integer == b.m_integer && a.m_text == b.m_text;
    }
    friend bool operator!=(const AppDestination &a, const AppDestination &b) { return !(a == b); }

private:
    AppDestination(Kind kind, qint64 id) : m_kind(kind), m_integer(id) {}
    AppDestination(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind = Kind::Track;
    qint64 m_integer = 0;
    QString m_text;
};

// The case's ordinal first, then the payload, so equal destinations hash alike.
size_t qHash(const AppDestination &destination, size_t seed = 0);

} // namespace kestro

Q_DECLARE_METATYPE(kestro::AppDestination)
