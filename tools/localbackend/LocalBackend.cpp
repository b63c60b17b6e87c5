/*
 * Serves the local backend over HTTP. Each request is sorted by its bearer token and checked for
 * API key and token, before its body is read when the server offers its head first. It is then
 * recorded and answered by the most specific per-test route, or by the REST, auth, storage or
 * functions part its path prefix names. Private ties the server, tables, auth and storage
 * together, with the optional on-disk store declared first. Each request's writes run inside one
 * store transaction, an auth snapshot and a Statement; a failed commit reloads memory from the
 * store and turns the reply into a 503.
 */
#include "localbackend/LocalBackend.h"

#include "localbackend/HttpServer.h"
#include "localbackend/LocalAuth.h"
#include "localbackend/LocalStorage.h"
#include "localbackend/LocalStore.h"
#include "localbackend/LocalTablesData.h"
#include "localbackend/RestEngine.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <array>
#include <utility>

namespace kestro::localbackend {

using detail::LocalAuth;

// The first pair with this name wins. A name given without a value yields an empty but non-null
// string, so callers can tell "?select" (present, empty) from a missing name (null QString).
QString RecordedRequest::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query) {
        if (key == name)
            return value.isNull() ? QString(QLatin1String("")) : value;
    }
    return QString();
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // The name is lowercased before the lookup, so this finds a header only if headers were stored
    // under lowercase names; a missing header gives an empty array.
    return headers.value(name.toLower());
}

// QJsonDocument only writes objects and arrays, so any other value is written inside a one-element
// array and the brackets are cut off.
Reply Reply::json(const QJsonValue &value, int status)
{
    Reply reply;
    reply.status = status;
    if (value.isObject())
        reply.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        reply.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // E.g. 5 becomes "[5]" and then "5"; the string a becomes ["a"] and then "a" with its
        // quotes.
        reply.body = wrapped.mid(1, wrapped.size() - 2);
    }
    reply.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    return reply;
}

Reply Reply::withHeader(const QByteArray &name, const QByteArray &value) const
{
    // Works on a copy and appends, so a shared reply (a route's fixed reply) stays as it was, and
    // a repeated name gives two headers.
    Reply copy = *this;
    copy.headers.emplaceBack(name, value);
    return copy;
}

Reply Reply::error(int status, const QJsonObject &body)
{
    return json(body, status);
}

namespace {

// A test-added handler; method "*" matches any method.
struct Route {
    QString method;
    QString path;       // without the trailing "*" for prefixes
    bool prefix = false;
    Handler handler;
};

bool isWebSocketPath(const QString &path)
{
    return path == QLatin1String("/realtime/v1/websocket");
}

// Paths the real gateway serves without an API key: public objects and the browser's OAuth hops.
bool needsNoKey(const QString &path)
{
    return path.startsWith(QLatin1String("/storage/v1/object/public/")) || path == QLatin1String("/auth/v1/authorize")
        || path == QLatin1String("/auth/v1/oauth/continue");
}

} // namespace

struct LocalBackend::Private {
    // The auth part asks for the base URL through a lambda each time, so it sees the port that
    // start() picks later rather than the one at construction.
    explicit Private(LocalBackend *owner)
        : q(owner)
        , server(owner)
        , tables(owner)
        , rest(tables)
        , auth([owner] { return owner->baseUrl(); })
    {
    }

    std::unique_ptr<detail::LocalStore> store;   // declared first: it outlives everything that writes to it
    LocalBackend *q;
    detail::HttpServer server;
    LocalTables tables;
    detail::RestEngine rest;
    LocalAuth auth;
    detail::LocalStorage storage;
    // The one key the apikey header or query parameter must equal.
    QString key = QStringLiteral("sb_publishable_localbackend_kestro_dev");
    QList<Route> routes;
    QList<RecordedRequest> requests;
    // On by default; turning it off also empties `requests`.
    bool recording = true;
    QHash<QString, Handler> functions;
    std::function<void(QTcpSocket *)> realtimeHandler;
    QList<QPair<QString, std::function<void()>>> accessHooks;   // table, hook
    std::function<bool(const RecordedRequest &)> holdReply;
    // A QPointer goes null when its connection is destroyed while the reply is held, and
    // releaseHeldReplies() then skips it.
    QList<QPair<QPointer<detail::HttpConnection>, Reply>> heldReplies;
    QHash<QString, QByteArray> signingKeys; // by purpose; with a store, only keys it has kept

    const Route *routeFor(const RecordedRequest &request) const;
    void record(const RecordedRequest &request);
    // What the request is refused with for what its head says (no key or a wrong one, a bad
    // token, an upload its caller may not make), before its body matters; none: it goes on.
    std::optional<Reply> refusal(const RecordedRequest &request, const LocalAuth::Bearer &caller);
    Reply answer(const RecordedRequest &request, const LocalAuth::Bearer &caller, QIODevice *streamedBody);
    void runAccessHooks(const RecordedRequest &request, const QString &table);
    void moveStoredOrigin(const QString &from, const QString &to);
    void loadRows();
    void reloadFromStore();
};

void LocalBackend::Private::runAccessHooks(const RecordedRequest &request, const QString &table)
{
    if (accessHooks.isEmpty())
        return;
    // Hooks fire for the table in the path or for any table whose name appears anywhere in the
    // select text, e.g. select=*,profiles(*) fires the hooks registered for "profiles".
    const QString select = request.queryValue(QStringLiteral("select"));
    for (const auto &[name, hook] : std::as_const(accessHooks)) {
        if (name == table || select.contains(name))
            hook();
    }
}

namespace {

// `value` with every text that starts with `from` starting with `to` instead (inside objects and
// arrays too); `changed` tells whether anything moved.
QJsonValue withOrigin(const QJsonValue &value, const QString &from, const QString &to, bool *changed)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (text == from || text.startsWith(from + QLatin1Char('/'))) {
            *changed = true;
            return to + text.mid(from.size());
        }
        return value;
    }
    if (value.isObject()) {
        // Objects and arrays are rebuilt by recursing into each member, so a changed origin nested
        // at any depth is found.
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            *it = withOrigin(*it, from, to, changed);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = withOrigin(*it, from, to, changed);
        return array;
    }
    return value;
}

// The store meta entry where start() keeps the last port it listened on.
const QString kPortKey = QStringLiteral("port");

} // namespace

// Every stored row that names `from` (an earlier run's origin) names `to` instead, in one transaction.
void LocalBackend::Private::moveStoredOrigin(const QString &from, const QString &to)
{
    LocalTables::Data &data = tables.data();
    store->begin();
    for (auto table = data.tables.begin(); table != data.tables.end(); ++table) {
        // The changed rows are gathered first and updated only after the scan, so the loop never
        // walks rows it is changing.
        QList<QPair<qint64, QJsonObject>> moved;
        for (const auto &[rid, row] : table->rows) {
            bool changed = false;
            const QJsonValue value = withOrigin(row, from, to, &changed);
            if (changed)
                moved.append({rid, value.toObject()});
        }
        for (const auto &[rid, row] : std::as_const(moved))
            data.updateRow(*table, rid, row);
    }
    store->commit();
}

LocalBackend::LocalBackend(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    // A first provider sign-in gets its profile the way the hosted project's sign-up trigger
    // makes it.
    d->auth.setSignUpHook([this](const QString &userId, const QJsonObject &identityData) {
        detail::insertSignUpProfile(d->tables, userId, identityData);
    });
    // Returning false leaves the socket to the ordinary request path, where a wrong key gets its
    // 401.
    d->server.setUpgradeHandler([this](const RecordedRequest &head, QTcpSocket *socket) {
        if (!isWebSocketPath(head.path) || !d->realtimeHandler)
            return false;
        const QString key = head.header("apikey").isEmpty() ? head.queryValue(QStringLiteral("apikey"))
                                                            : QString::fromUtf8(head.header("apikey"));
        if (key != d->key)
            return false;   // answered as a plain request: 401 from the key check
        RecordedRequest recorded = head;
        // An access token is only used to put a user on the recorded request; an invalid or
        // expired one still lets the socket upgrade.
        const QString token = head.queryValue(QStringLiteral("access_token"));
        if (!token.isEmpty()) {
            if (auto user = d->auth.userForAccessToken(token))
                recorded.userId = *user;
        }
        d->record(recorded);
        // Detached from its Qt parent so the socket is not deleted along with it; the realtime
        // handler gets it from here on.
        socket->setParent(nullptr);
        d->realtimeHandler(socket);
        return true;
    });

    // Requests with a body are looked at from their head first: one that will be refused is
    // answered before its body is read, and an upload goes to its file as it arrives.
    d->server.setHeadHandler([this](const RecordedRequest &head) {
        detail::HttpServer::HeadVerdict verdict;
        // A request matching a test route skips every check here, and its body is read whole for
        // the handler.
        if (d->routeFor(head))
            return verdict; // a test's route reads what it is sent
        RecordedRequest request = head;
        const LocalAuth::Bearer caller = d->auth.bearer(request, d->key);
        if (caller.kind == LocalAuth::Bearer::Kind::Valid)
            request.userId = caller.userId;
        verdict.refusal = d->refusal(request, caller);
        // A refused request is recorded at its head; one that goes on is recorded later by the
        // request handler.
        if (verdict.refusal)
            d->record(request);
        else if (request.path.startsWith(QLatin1String("/storage/v1/")))
            verdict.bodySink = d->storage.bodyFile(request, request.path.mid(11));
        return verdict;
    });

    d->server.setRequestHandler([this](detail::HttpConnection *connection, RecordedRequest request) {
        // The token is classified again here, since the head handler's result is not carried over.
        const LocalAuth::Bearer caller = d->auth.bearer(request, d->key);
        if (caller.kind == LocalAuth::Bearer::Kind::Valid)
            request.userId = caller.userId;
        d->record(request);
        // Held until this handler returns, so the streamed upload stays open while storage handles
        // the request.
        const std::unique_ptr<QIODevice> streamedBody = connection->takeBodySink();
        const Route *best = d->routeFor(request);
        // A request's writes form one transaction, committed before the reply leaves, and one
        // statement, whose derived values are worked out before that commit.
        if (d->store)
            d->store->begin();
        // Auth keeps its own snapshot of sign-in flows, because rollback() restores users,
        // sessions and tokens from the store but flows only from this point.
        d->auth.begin();
        Reply reply;
        {
            // The Statement ends with this block, before the commit below, so its derived values
            // are worked out in time to be kept.
            const detail::Statement statement(d->tables.data());
            reply = best ? best->handler(request) : d->answer(request, caller, streamedBody.get());
        }
        // A failed commit throws away the handler's reply: memory goes back to the store's
        // contents and the client gets a 503 with the store's failure text.
        if (d->store && !d->store->commit()) {
            d->reloadFromStore();
            reply = Reply::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("58030")},
                                            {QStringLiteral("message"), QStringLiteral("could not write to the local backend's data folder: ")
                                                                            + d->store->lastFailure()}},
                                503);
        }
        // Holding happens after the commit, so a held request's writes are already kept; only its
        // reply waits for releaseHeldReplies().
        if (d->holdReply && d->holdReply(request)) {
            d->heldReplies.append({QPointer<detail::HttpConnection>(connection), reply});
            return;
        }
        connection->respond(reply);
    });
}

void LocalBackend::Private::record(const RecordedRequest &request)
{
    if (recording)
        requests.append(request);
    // The signal is emitted even while recording is off.
    emit q->requestRecorded(request);
}

// Per-test routes: exact paths beat prefixes, longer prefixes beat shorter ones, and among
// equals the route added last wins.
const Route *LocalBackend::Private::routeFor(const RecordedRequest &request) const
{
    const Route *best = nullptr;
    for (const Route &route : routes) {
        if (route.method != QLatin1String("*") && route.method.compare(request.method, Qt::CaseInsensitive) != 0)
            continue;
        const bool matches = route.prefix ? request.path.startsWith(route.path) : request.path == route.path;
        if (!matches)
            continue;
        if (!best || (best->prefix && !route.prefix)
            || (best->prefix == route.prefix && route.path.size() >= best->path.size()))
            best = &route;
    }
    return best;
}

LocalBackend::~LocalBackend() = default;

// Checks run in order: API key (except on needsNoKey paths), then a bad token for REST, storage
// and existing functions. Auth paths are never refused here for their token.
std::optional<Reply> LocalBackend::Private::refusal(const RecordedRequest &request, const LocalAuth::Bearer &caller)
{
    const QString &path = request.path;
    if (!needsNoKey(path)) {
        const QByteArray headerKey = request.header("apikey");
        // The header wins over the apikey query parameter when both are given.
        const QString given = headerKey.isEmpty() ? request.queryValue(QStringLiteral("apikey")) : QString::fromUtf8(headerKey);
        if (given.isEmpty())
            return Reply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("No API key found in request")},
                                           {QStringLiteral("hint"), QStringLiteral("No `apikey` request header or url param was found.")}},
                               401);
        if (given != key)
            return Reply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")},
                                           {QStringLiteral("hint"), QStringLiteral("Double check your Supabase `anon` or `service_role` API key.")}},
                               401);
    }
    using Kind = LocalAuth::Bearer::Kind;
    // A missing token and the key used as a bearer both pass; only a token that fails to decode or
    // has expired is refused.
    const bool badToken = caller.kind == Kind::Invalid || caller.kind == Kind::Expired;

    if (path.startsWith(QLatin1String("/rest/v1/")) && badToken) {
        const bool expired = caller.kind == Kind::Expired;
        const QString message = expired ? QStringLiteral("JWT expired") : QStringLiteral("JWT could not be decoded");
        Reply reply =
            detail::RestEngine::error(401, expired ? QStringLiteral("PGRST303") : QStringLiteral("PGRST301"), message);
        reply.headers.emplaceBack("WWW-Authenticate",
                                  "Bearer error=\"invalid_token\", error_description=\"" + message.toUtf8() + '"');
        return reply;
    }
    if (path.startsWith(QLatin1String("/storage/v1/"))) {
        if (badToken && !path.startsWith(QLatin1String("/storage/v1/object/public/"))) {
            return detail::LocalStorage::error(400, QStringLiteral("403"), QStringLiteral("InvalidJWT"), QStringLiteral("Unauthorized"),
                                               caller.kind == Kind::Expired ? QStringLiteral("\"exp\" claim timestamp check failed")
                                                                            : QStringLiteral("invalid signature"));
        }
        // Storage may still refuse an upload the caller's row access does not allow; nullopt lets
        // the request go on.
        return storage.uploadRefusal(request, path.mid(11), tables.data().caller(request.userId));
    }
    // A function that does not exist is answered 404 whatever the token (answer()).
    const bool function = path.startsWith(QLatin1String("/functions/v1/"))
        && functions.contains(path.mid(14).section(QLatin1Char('/'), 0, 0));
    if (function && badToken) {
        Reply reply =
            Reply::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("UNAUTHORIZED_INVALID_JWT_FORMAT")},
                                    {QStringLiteral("message"), QStringLiteral("Invalid JWT")}},
                        401);
        reply.headers.emplaceBack("sb-error-code", "UNAUTHORIZED_INVALID_JWT_FORMAT");
        return reply;
    }
    return std::nullopt;
}

Reply LocalBackend::Private::answer(const RecordedRequest &request, const LocalAuth::Bearer &caller,
                                    QIODevice *streamedBody)
{
    // Run again because a request whose head was not checked first gets its refusal here, with the
    // same result.
    if (std::optional<Reply> refused = refusal(request, caller))
        return *refused;
    const QString &path = request.path;
    if (path.startsWith(QLatin1String("/rest/v1/"))) {
        // Hooks run before the REST engine reads the table, so a test can change rows just before
        // they are served.
        runAccessHooks(request, path.mid(9));
        return rest.handle(request, path.mid(9));
    }
    // mid(8) keeps the leading "/", so LocalAuth gets e.g. "/token".
    if (path.startsWith(QLatin1String("/auth/v1/")))
        return auth.handle(request, path.mid(8), key);
    if (path.startsWith(QLatin1String("/storage/v1/")))
        return storage.handle(request, path.mid(11), tables.data().caller(request.userId), streamedBody);
    if (path.startsWith(QLatin1String("/functions/v1/"))) {
        // Only the first segment after "/functions/v1/" names the function; the handler still gets
        // the whole request.
        const auto it = functions.constFind(path.mid(14).section(QLatin1Char('/'), 0, 0));
        if (it == functions.constEnd()) {
            Reply reply = Reply::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("NOT_FOUND")},
                                                  {QStringLiteral("message"), QStringLiteral("Requested function was not found")}},
                                      404);
            reply.headers.emplaceBack("sb-error-code", "NOT_FOUND");
            return reply;
        }
        return (*it)(request);
    }
    return Reply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("no Route matched with those values")}}, 404);
}

bool LocalBackend::openDataFolder(const QString &folder, QString *error)
{
    // On failure the error comes from LocalStore::open and the backend keeps whatever it had
    // before.
    auto store = detail::LocalStore::open(folder, error);
    if (!store)
        return false;
    d->store = std::move(store);
    d->signingKeys.clear(); // the folder's own keys, not ones made before it was opened
    detail::LocalStore *s = d->store.get();
    LocalTables::Data &data = d->tables.data();
    // Each table's sequence is set back to its stored value, so the ids it gives out next do not
    // repeat stored ones.
    for (const auto &[name, record] : s->records(QStringLiteral("sequence")))
        data.ensure(name).sequence = record.value(QStringLiteral("value")).toInteger();
    d->loadRows();
    // The store is attached to the tables only after loadRows(), so the rows are added while the
    // tables have no store.
    data.store = s;
    d->auth.attachStore(s);
    d->storage.attachStore(s);
    return true;
}

void LocalBackend::Private::loadRows()
{
    LocalTables::Data &data = tables.data();
    store->forEachRow([&](const QString &table, qint64 rid, const QJsonObject &row) {
        LocalTables::Data::Table &t = data.ensure(table);
        t.add(row, rid);
        // noteColumns lets a table known only from stored rows learn their columns.
        t.noteColumns(row);
    });
}

// After a failed transaction the rows, objects and auth state in memory go back to what the
// store holds, so nothing that was not kept can be read or used (a refused password change, a
// refused refresh's rotated token).
void LocalBackend::Private::reloadFromStore()
{
    // Rows are cleared but the tables themselves stay, and auth restores last so its state matches
    // the reloaded rows.
    for (LocalTables::Data::Table &t : tables.data().tables)
        t.clearRows();
    loadRows();
    storage.reload();
    auth.rollback();
}

bool LocalBackend::dataFolderIsNew() const
{
    // False when no data folder has been opened.
    return d->store && d->store->isNew();
}

void LocalBackend::batchWrites(const std::function<void()> &writes)
{
    // The same transaction, auth snapshot and Statement as a request; a failed commit only reloads
    // from the store, and the caller is told nothing.
    if (d->store)
        d->store->begin();
    d->auth.begin();
    {
        const detail::Statement statement(d->tables.data());
        writes();
    }
    if (d->store && !d->store->commit())
        d->reloadFromStore();
}

QByteArray LocalBackend::signingKey(const QString &purpose)
{
    if (const auto known = d->signingKeys.constFind(purpose); known != d->signingKeys.constEnd())
        return *known;
    // A fresh key is 32 random bytes (eight 32-bit words) from the system generator.
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray fresh(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof words));
    if (!d->store) {
        d->signingKeys.insert(purpose, fresh);
        return fresh;
    }
    // Inside a request this joins its transaction: when the new key cannot be kept, the request
    // answers 503 and nothing signed with it goes out.
    d->store->begin();
    // metaOrAdd returns the stored value when the purpose already has one, so a folder keeps the
    // same key across runs; the fresh one is used only the first time.
    const QByteArray key = QByteArray::fromBase64(
        d->store->metaOrAdd(QStringLiteral("signing_key/") + purpose, QString::fromLatin1(fresh.toBase64()))
            .toLatin1());
    if (!key.isEmpty())
        d->store->afterCommit([d = d.get(), purpose, key] { d->signingKeys.insert(purpose, key); });
    d->store->commit();
    return key;
}

bool LocalBackend::start(quint16 port)
{
    // Without a store, or when already listening, the port is not remembered.
    if (!d->store || d->server.port() != 0)
        return d->server.listen(port);
    const quint16 earlier = quint16(d->store->meta(kPortKey).toUInt());
    // Port 0 first tries the earlier run's port. E.g. earlier 5400: if 5400 is taken, listen(0)
    // picks a free port, which then differs from 5400.
    const bool listening = (port == 0 && earlier != 0 && d->server.listen(earlier)) || d->server.listen(port);
    if (!listening)
        return false;
    if (earlier != d->server.port()) {
        // Stored rows naming the old origin are rewritten to the new one; a new folder (earlier 0)
        // has nothing to rewrite.
        if (earlier != 0)
            d->moveStoredOrigin(QStringLiteral("http://127.0.0.1:%1").arg(earlier), baseUrl().toString());
        d->store->begin();
        d->store->setMeta(kPortKey, QString::number(d->server.port()));
        d->store->commit();
    }
    return true;
}

QUrl LocalBackend::baseUrl() const
{
    // Port 0 until the server listens.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->server.port()));
}

QString LocalBackend::publishableKey() const
{
    return d->key;
}

QList<RecordedRequest> LocalBackend::requests() const
{
    return d->requests;
}

QList<RecordedRequest> LocalBackend::requests(const QString &method, const QString &pathPrefix) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : d->requests) {
        // An empty method matches any method; the path must start with the prefix, so an empty
        // prefix matches all.
        if ((method.isEmpty() || method.compare(request.method, Qt::CaseInsensitive) == 0) && request.path.startsWith(pathPrefix))
            out.append(request);
    }
    return out;
}

void LocalBackend::clearRequests()
{
    d->requests.clear();
}

void LocalBackend::setRecordingRequests(bool record)
{
    const bool changed = d->recording != record;
    d->recording = record;
    // Turning recording off drops what was kept; the signal is emitted only when the setting
    // changes.
    if (!record)
        d->requests.clear();
    if (changed)
        emit recordingRequestsChanged(record);
}

bool LocalBackend::isRecordingRequests() const
{
    return d->recording;
}

void LocalBackend::route(const QString &method, const QString &pathPattern, Handler handler)
{
    Route route;
    route.method = method.isEmpty() ? QStringLiteral("*") : method;
    route.prefix = pathPattern.endsWith(QLatin1Char('*'));
    route.path = route.prefix ? pathPattern.chopped(1) : pathPattern;
    route.handler = std::move(handler);
    d->routes.append(route);
}

void LocalBackend::route(const QString &method, const QString &pathPattern, const Reply &reply)
{
    // The fixed reply is copied into the handler and given back unchanged for every match.
    route(method, pathPattern, [reply](const RecordedRequest &) { return reply; });
}

void LocalBackend::clearRoutes()
{
    d->routes.clear();
}

void LocalBackend::holdReplies(std::function<bool(const RecordedRequest &)> hold)
{
    d->holdReply = std::move(hold);
}

int LocalBackend::releaseHeldReplies()
{
    int sent = 0;
    // The list is swapped out before sending, so replies held while sending do not change this
    // loop; closed connections are dropped and not counted.
    for (const auto &[connection, reply] : std::exchange(d->heldReplies, {})) {
        if (connection) {
            connection->respond(reply);
            ++sent;
        }
    }
    return sent;
}

int LocalBackend::heldReplyCount() const
{
    return int(d->heldReplies.size());
}

LocalTables &LocalBackend::tables()
{
    return d->tables;
}

void LocalBackend::beforeTableAccess(const QString &table, std::function<void()> hook)
{
    // Appended, so several hooks for one table all run, in the order they were added.
    d->accessHooks.append({table, std::move(hook)});
}

void LocalBackend::setProcedure(const QString &name, std::function<Reply(const QJsonObject &, const RecordedRequest &)> handler)
{
    d->rest.setProcedure(name, std::move(handler));
}

void LocalBackend::setFunction(const QString &name, Handler handler)
{
    // A second function with the same name replaces the first.
    d->functions.insert(name, std::move(handler));
}

QString LocalBackend::createUser(const QString &email, const QString &password, const QJsonObject &userMetadata,
                                 const QString &id)
{
    // This and the methods below pass straight to the auth or storage part, and so write to the
    // store when one is attached.
    return d->auth.createUser(email, password, userMetadata, id);
}

void LocalBackend::addIdentity(const QString &userId, const QString &provider, const QJsonObject &identityData)
{
    d->auth.addIdentity(userId, provider, identityData);
}

void LocalBackend::setAccessTokenLifetime(int seconds)
{
    d->auth.setAccessTokenLifetime(seconds);
}

void LocalBackend::setRefreshTokenReuseInterval(int milliseconds)
{
    d->auth.setReuseInterval(milliseconds);
}

QJsonObject LocalBackend::createSession(const QString &userId)
{
    return d->auth.createSession(userId);
}

QJsonObject LocalBackend::user(const QString &userId) const
{
    return d->auth.userJson(userId);
}

std::optional<QString> LocalBackend::userForAccessToken(const QString &accessToken) const
{
    return d->auth.userForAccessToken(accessToken);
}

QByteArray LocalBackend::providerBrowserCookie(const QString &userId, const QString &provider) const
{
    return d->auth.providerCookie(userId, provider);
}

void LocalBackend::putObject(const QString &bucket, const QString &path, const QByteArray &bytes, const QString &contentType)
{
    d->storage.put(bucket, path, bytes, contentType);
}

std::optional<QByteArray> LocalBackend::object(const QString &bucket, const QString &path) const
{
    return d->storage.object(bucket, path);
}

void LocalBackend::setBucketPublic(const QString &bucket, bool isPublic)
{
    d->storage.setBucketPublic(bucket, isPublic);
}

void LocalBackend::setBucketWrites(const QString &bucket, BucketWrites writes)
{
    d->storage.setBucketWrites(bucket, writes);
}

void LocalBackend::setRealtimeHandler(std::function<void(QTcpSocket *)> handler)
{
    d->realtimeHandler = std::move(handler);
}

} // namespace kestro::localbackend
