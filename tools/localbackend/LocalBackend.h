#pragma once

// A local stand-in for the hosted backend on 127.0.0.1, speaking the same wire protocols:
// auth, REST tables and procedures, storage, edge functions, realtime (WebSocket) and the
// Apple Music web API (through per-test routes). Tests run it in-process; the executable
// `kestro-localbackend` serves sample data for running the app offline.
//
// This header is the agreed surface that tests and other tools code against. Implementations may
// add members; changing a signature means updating every caller.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace kestro::localbackend {

// One request as it arrived, for exact assertions.
struct RecordedRequest {
    QString method;                              // "GET", "POST", …
    QString path;                                // decoded path, e.g. "/rest/v1/tracks"
    QString rawQuery;                            // the query exactly as sent (still percent-encoded)
    QList<QPair<QString, QString>> query;        // decoded name/value pairs, in order
    QHash<QByteArray, QByteArray> headers;       // names lower-cased
    QByteArray body;
    // The caller's auth user id when the request carried a valid access token as Bearer; empty
    // for the publishable key, no token, or an expired/unknown token.
    QString userId;

    QString queryValue(const QString &name) const;       // first value of `name`, or null
    QByteArray header(const QByteArray &name) const;     // case-insensitive
};

// What a route answers.
struct Reply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;        // answer only after this long
    bool drop = false;      // close the connection without answering

    static Reply json(const QJsonValue &value, int status = 200);
    static Reply error(int status, const QJsonObject &body);
    // A copy with one more header (headers.append({…}) is ambiguous with QList's overloads).
    Reply withHeader(const QByteArray &name, const QByteArray &value) const;
};

using Handler = std::function<Reply(const RecordedRequest &)>;

// In-memory tables that honour the PostgREST subset the app uses.
class LocalTables;

// The type of a declared column, as the hosted schema gives it: what a write must hold there and
// how a filter's text on it is read. Any: whatever a row holds (tables of tests).
enum class ColumnType { Any, BigInt, Integer, Numeric, Boolean, Text, Uuid, Timestamp, Jsonb, TextArray };

struct Column {
    QString name;
    ColumnType type = ColumnType::Any;
    // The most characters a text (or each text of an array) may hold; 0: the backend's default.
    int maxLength = 0;
};

// Who may read and write a table's rows through REST, as the hosted project's row policies say.
// Tables without a rule are open to every caller (tests define many such tables).
struct AccessRule {
    // Parent: a row is readable when the row of `parentTable` that `ownerColumn` names is.
    enum class Read { All, PublicOrOwner, Owner, Parent };
    enum class Owner { AuthUser, Profile };
    Read read = Read::All;
    // The column that names a row's owner, and whether it holds the auth user id or a profile id
    // (a "profiles" row whose user_id is the caller). Empty: no caller may write the table.
    QString ownerColumn;
    Owner owner = Owner::Profile;
    // For Read::PublicOrOwner: rows whose column is true (or, with `publicValue`, holds that
    // text) are readable by anyone.
    QString publicColumn = QStringLiteral("is_public");
    QString publicValue;
    // For an entry table: `ownerColumn` holds the id of a row of this table, and whoever owns
    // that row owns the entry (a playlist's entries are the playlist owner's).
    QString parentTable;
    bool enabled = false;
    // Columns only the backend writes (counts and averages it derives, moderation flags): what a
    // caller sends for them is ignored, so an insert takes the default and an update keeps the
    // stored value.
    QStringList serverColumns;
    // A rule every row a caller inserts or changes must pass, as a CHECK constraint named
    // `checkName` does: a row that fails it is refused with 23514.
    QString checkName;
    std::function<bool(const QJsonObject &row)> check;
    // False: no caller writes the table at all; `ownerColumn` then only says who reads.
    bool clientWrites = true;
};

class LocalBackend : public QObject {
    Q_OBJECT
public:
    explicit LocalBackend(QObject *parent = nullptr);
    ~LocalBackend() override;

    // Keeps tables, auth users and sessions, and stored objects in `folder` (an SQLite database
    // and object files) instead of in memory only, and loads what it holds. Call after the schema
    // is declared and before start(). Each request's writes are committed before its reply is
    // sent. Returns false with a one-line `error` when the folder cannot be used (a foreign or
    // damaged database, another schema version, a folder in use); the folder is then untouched.
    bool openDataFolder(const QString &folder, QString *error = nullptr);
    // True after openDataFolder() created a new store (the folder was empty or absent).
    bool dataFolderIsNew() const;
    // Runs `writes` (API calls such as insert(), createUser(), putObject()) in one transaction.
    void batchWrites(const std::function<void()> &writes);
    // The secret (32 random bytes) that what the backend hands out under `purpose` is signed with,
    // made at first use. With a data folder it is kept there, written with the request that made
    // it, so what was signed before a restart still verifies after one; a backend without one
    // keeps it for its own life. Empty when the folder can neither give nor keep one.
    QByteArray signingKey(const QString &purpose);

    // Listens on 127.0.0.1 (port 0 = any free port). Returns false when it cannot listen. Once
    // listening, a second call succeeds for port 0 or the same port.
    // With a data folder, port 0 first tries the port the folder was last served on, so the public
    // addresses handed out before (stored in rows, e.g. uploaded covers) keep working; when the
    // port changed anyway, stored addresses of the old origin are moved to the new one.
    bool start(quint16 port = 0);
    QUrl baseUrl() const;                 // "http://127.0.0.1:<port>"
    QString publishableKey() const;       // the key requests must carry as `apikey`

    // Every request in arrival order (including realtime upgrade requests).
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString &method, const QString &pathPrefix) const;
    void clearRequests();
    // On by default for tests; a long-running backend turns it off so requests (and realtime
    // frames, LocalRealtimeServer::frames()) are not kept.
    void setRecordingRequests(bool record);
    bool isRecordingRequests() const;

    // Per-test routes win over the built-in services. `pathPattern` is an exact path or a prefix
    // ending in "*", e.g. "/functions/v1/issue-dev-token" or "/v1/catalog/*"; `method` "*" matches
    // any method. Exact paths beat prefixes, longer prefixes beat shorter ones, and among equals the
    // route added last wins. Routes answer without the API-key check (the Apple Music API has none).
    void route(const QString &method, const QString &pathPattern, Handler handler);
    void route(const QString &method, const QString &pathPattern, const Reply &reply);
    void clearRoutes();

    // A slow road back: the replies to the requests `hold` picks are kept until
    // releaseHeldReplies(). Each such request is handled as it arrives (its writes committed, its
    // reads made as its caller), only its answer waits, so a test can have replies on the way
    // while it changes things on the client. An empty function holds nothing more; what is held
    // stays until released. A client holds each waiting request's connection meanwhile.
    void holdReplies(std::function<bool(const RecordedRequest &)> hold);
    // Sends the held replies in the order their requests came (those whose client hung up are
    // dropped) and answers how many were sent.
    int releaseHeldReplies();
    int heldReplyCount() const;

    // REST tables (schema, rows, foreign keys for embeds, row changes for realtime).
    LocalTables &tables();

    // Runs `hook` before any REST request that reads or writes `table` (directly or through an
    // embed in its select), e.g. to close what has lapsed before it is counted.
    void beforeTableAccess(const QString &table, std::function<void()> hook);

    // Remote procedures: POST /rest/v1/rpc/<name> with a JSON object of arguments.
    void setProcedure(const QString &name, std::function<Reply(const QJsonObject &args, const RecordedRequest &)> handler);

    // Edge functions: any method on /functions/v1/<name>.
    void setFunction(const QString &name, Handler handler);

    // Auth users. Returns the new user's id (UUID text): `id` when given, else a new one.
    QString createUser(const QString &email, const QString &password, const QJsonObject &userMetadata = {},
                       const QString &id = {});
    void addIdentity(const QString &userId, const QString &provider, const QJsonObject &identityData = {});
    void setAccessTokenLifetime(int seconds);         // default 3600
    // How long a rotated refresh token may still be exchanged (answering with the session's
    // current tokens). Default 10 s, as the hosted auth; after it (or with 0) a used refresh token
    // is rejected with refresh_token_already_used and its session ends.
    void setRefreshTokenReuseInterval(int milliseconds);
    // Signs the user in without a request, as a password grant would: the session reply object
    // (access_token, refresh_token, expires_at, user, …). For tests that start signed in.
    QJsonObject createSession(const QString &userId);
    // The user object as GET /auth/v1/user answers it, or an empty object for an unknown id.
    QJsonObject user(const QString &userId) const;
    // The user id an access token belongs to, or none when it is unknown or expired.
    std::optional<QString> userForAccessToken(const QString &accessToken) const;
    // OAuth sign-ins: the stand-in's provider page signs in the provider account that the
    // browser's cookie for that provider names (one the provider set at an earlier sign-in), or
    // a new account. This is the cookie ("name=value", for the path "/auth/v1") of a browser
    // signed in at `provider` as the user's identity there; empty without such an identity.
    // A code is redirected only to the app's registered callback, loopback addresses or the
    // backend itself, and needs an S256 challenge.
    QByteArray providerBrowserCookie(const QString &userId, const QString &provider) const;

    // Storage: objects kept in memory; public objects served with HTTP Range support.
    void putObject(const QString &bucket, const QString &path, const QByteArray &bytes, const QString &contentType);
    std::optional<QByteArray> object(const QString &bucket, const QString &path) const;
    // Declares the bucket when it does not exist yet. Uploads to an undeclared bucket fail with
    // NoSuchBucket, as on the real service; putObject declares a private bucket.
    void setBucketPublic(const QString &bucket, bool isPublic);
    // Who may upload, replace and delete a bucket's objects, as the hosted project's storage
    // policies say (defineAccessRules gives the app's buckets theirs).
    enum class BucketWrites {
        // No policy, as a table without an access rule is open (tests declare such buckets):
        // anyone writes, except that an object uploaded signed in is its uploader's and one in a
        // folder named by a user's id or profile id is that user's.
        Open,
        // Signed-in users only, each in a folder of their own: the path's first folder is their
        // user id or one of their profile ids.
        OwnFolder,
    };
    void setBucketWrites(const QString &bucket, BucketWrites writes);

    // WebSocket upgrades on "/realtime/v1/websocket" are handed to this handler before any byte of
    // the request is consumed (the handler may pass the socket to QWebSocketServer::handleConnection).
    void setRealtimeHandler(std::function<void(QTcpSocket *)> handler);

signals:
    void requestRecorded(const kestro::localbackend::RecordedRequest &request);
    void recordingRequestsChanged(bool record);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class LocalTables : public QObject {
    Q_OBJECT
public:
    explicit LocalTables(QObject *parent = nullptr);
    ~LocalTables() override;

    // Declares a table; `primaryKey` names the column(s) upserts conflict on by default.
    // Integer primary keys named "id" are filled from a sequence when an insert omits them.
    void define(const QString &table, const QStringList &primaryKey = {QStringLiteral("id")});
    // Declares a foreign key for embeds: rows of `table`.`column` point at `refTable`.`refColumn`;
    // `constraintName` (e.g. "tracks_creator_id_fkey") is what "profiles!tracks_creator_id_fkey" names.
    void foreignKey(const QString &constraintName, const QString &table, const QString &column,
                    const QString &refTable, const QString &refColumn = QStringLiteral("id"));
    // A unique constraint; a write that breaks it fails with code "23505".
    void unique(const QString &table, const QStringList &columns);
    // Declares the table's columns. A table with declared columns rejects unknown ones the way the
    // real server does (42703 on reads, PGRST204 on writes); without, any column reads as null.
    void defineColumns(const QString &table, const QStringList &columns);
    // The same with each column's type: a REST write of a value the type does not take is refused
    // (22P02 for text it cannot read, 42804 for a JSON value of another kind, 22003 out of range,
    // 22001 too long), and a filter's text is read as that type once per request (22P02).
    void defineColumns(const QString &table, const QList<Column> &columns);
    // A column default applied when an insert omits the column (e.g. "created_at" = now).
    void setColumnDefault(const QString &table, const QString &column, std::function<QJsonValue()> value);
    // Turns on access rules for the table: anonymous and signed-in callers then see only rows the
    // rule lets them read, and writes to rows they do not own match no row (or are refused with
    // 42501 when they would create or leave such a row).
    void setAccessRule(const QString &table, AccessRule rule);

    // Writes as the service itself: no access rule applies. Kept (and persisted) like REST writes.
    void insert(const QString &table, const QJsonObject &row);
    void insert(const QString &table, const QJsonArray &rows);
    // Updates the rows whose `column` equals `value` with the keys of `patch`; returns how many.
    int update(const QString &table, const QString &column, const QJsonValue &value, const QJsonObject &patch);
    // Deletes the rows whose `column` equals `value`; returns how many.
    int remove(const QString &table, const QString &column, const QJsonValue &value);
    QJsonArray rows(const QString &table) const;
    void clear(const QString &table);

signals:
    // Every change made through REST (and through insert(), update() and remove() above): type "INSERT", "UPDATE" or
    // "DELETE"; `record` is the new row (empty for DELETE), `oldRecord` the old one (empty for INSERT).
    void changed(const QString &schema, const QString &table, const QString &type,
                 const QJsonObject &record, const QJsonObject &oldRecord);

public:
    struct Data;                // the rows and schema; shared with the REST engine
    Data &data() const { return *d; }

private:
    std::unique_ptr<Data> d;
};

} // namespace kestro::localbackend
