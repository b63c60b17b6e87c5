#include "base/ErrorHelpers.h"

#include "base/Errors.h"
#include "base/Graphemes.h"


#include <array>
#include <optional>

namespace kestro {

namespace {

const QString kGenericFailure = QStringLiteral("処理に失敗しました。もう一度お試しください");
const QString kNetworkFailure = QStringLiteral("ネットワークに接続できません。接続を確認してください");
const QString kPermissionFailure = QStringLiteral("この操作を行う権限がありません");
const QString kDuplicateFailure = QStringLiteral("すでに登録されているデータです");
const QString kTimeoutFailure = QStringLiteral("通信がタイムアウトしました。もう一度お試しください");
const QString kStorageFailure = QStringLiteral("ファイルのアップロードに失敗しました");
const QString kSignInRequired = QStringLiteral("ログインが必要です");

// A raw type path of our runtime in a description means a developer-facing text leaked through.
const QString kTypePathMarker = QStringLiteral("std::");

constexpr int kMaxShownLength = 120;

struct MessageGroup {
    std::array<const char *, 3> needles;
    const QString *message;
};

// Tested in this order: a text mentioning both a network and a permission problem is a network one.
const std::array<MessageGroup, 5> kGroups = {{
    {{"network", "offline", "internet"}, &kNetworkFailure},
    {{"permission", "row-level security", "rls"}, &kPermissionFailure},
    {{"duplicate", "unique", nullptr}, &kDuplicateFailure},
    {{"timeout", "timed out", nullptr}, &kTimeoutFailure},
    {{"storage", "bucket", nullptr}, &kStorageFailure},
}};

// A reply that carried no message of the server's (a proxy's page, a gateway's plain text) is
// told by its status alone; whatever its body said stays in the debug text.
QString messageForStatus(int status)
{
    switch (status) {
    case 401:
        return kSignInRequired;
    case 403:
        return kPermissionFailure;
    case 408:
    case 504:
        return kTimeoutFailure;
    case 409:
        return kDuplicateFailure;
    default:
        return kGenericFailure;
    }
}

// A server's message that people were meant to read: Japanese text (what a procedure raises for
// users), or any text a procedure raised on purpose (code P0001, e.g. "seat_taken").
bool isWrittenForPeople(const BackendError &error)
{
    if (error.code() == QLatin1String("P0001"))
        return true;
    for (const QChar c : error.message()) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF66 && u <= 0xFF9F))
            return true;
    }
    return false;
}

// The protocol's own words: a reply whose code names a condition of the protocol (PGRST…, a
// database state, the auth server's codes). Such English text means nothing to a user; the status
// says what happened.
std::optional<QString> messageForProtocolText(const BackendError &error)
{
    if (isWrittenForPeople(error) || error.code().isEmpty())
        return std::nullopt;
    return messageForStatus(error.status());
}

// Nobody signed in, or a sign-in the server no longer takes, reads the same however it was told:
// a 401 (a refused token, or the anonymous key refused by a table: "JWT expired", "permission
// denied"), unless the server wrote its message for people, and the client's own "no session".
bool needsSignIn(const std::exception &error)
{
    if (const auto *backend = dynamic_cast<const BackendError *>(&error))
        return backend->status() == 401 && (!backend->hasServerMessage() || !isWrittenForPeople(*backend));
    const auto *own = dynamic_cast<const KestroError *>(&error);
    return own && own->meansSignedOut();
}

// Markup in a description is a server's page that travelled inside some other error's text.
bool looksLikeMarkup(const QString &text)
{
    static const std::array<QLatin1String, 4> kMarkers = {
        QLatin1String("<html"), QLatin1String("<!doctype"), QLatin1String("<body"), QLatin1String("</"),
    };
    for (const QLatin1String &marker : kMarkers) {
        if (text.contains(marker, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isCancellation(std::exception_ptr error, int depth);

bool isCancellation(const std::exception &error, int depth)
{
    if (depth > 32)
        return false;
    if (const auto *own = dynamic_cast<const KestroError *>(&error)) {
        if (own->isCancellation())
            return true;
        if (own->description().contains(QLatin1String("CancellationError")))
            return true;
        return own->underlying() && isCancellation(own->underlying(), depth + 1);
    }
    return QString::fromUtf8(error.what()).contains(QLatin1String("CancellationError"));
}

bool isCancellation(std::exception_ptr error, int depth)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isCancellation(e, depth);
    } catch (...) {
        return false;
    }
}

} // namespace

bool isCancellationError(const std::exception &error)
{
    return isCancellation(error, 0);
}

bool isCancellationError(std::exception_ptr error)
{
    return isCancellation(error, 0);
}

QString errorDescription(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const KestroError *>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

QString userFacingMessage(const std::exception &error)
{
    if (needsSignIn(error))
        return kSignInRequired;
    if (const auto *backend = dynamic_cast<const BackendError *>(&error); backend && !backend->hasServerMessage())
        return messageForStatus(backend->status());
    const QString description = errorDescription(error);
    const QString lowered = description.toLower();
    for (const auto &group : kGroups) {
        for (const char *needle : group.needles) {
            if (needle && lowered.contains(QLatin1String(needle)))
                return *group.message;
        }
    }
    if (const auto *backend = dynamic_cast<const BackendError *>(&error)) {
        if (std::optional<QString> byStatus = messageForProtocolText(*backend))
            return *byStatus;
    }
    if (graphemeCount(description) > kMaxShownLength)
        return kGenericFailure;
    if (description.contains(kTypePathMarker) || looksLikeMarkup(description))
        return kGenericFailure;
    return description;
}

QString userFacingMessage(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userFacingMessage(e);
    } catch (...) {
        return kGenericFailure;
    }
}

} // namespace kestro
