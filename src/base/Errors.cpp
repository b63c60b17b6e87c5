/*
 * Defines the error types thrown across the codebase, each with two texts: a description a user
 * may see and a what() string for logs. KestroError copies the description into the what() bytes,
 * and subclasses overwrite only those bytes through setDebugText with richer detail. NetworkError
 * takes both its kind and its text from a finished QNetworkReply.
 */
#include "base/Errors.h"

namespace kestro {

KestroError::KestroError(QString description, std::exception_ptr underlying)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
    , m_underlying(std::move(underlying))
{
}

void KestroError::setDebugText(const QString &text)
{
    m_what = text.toUtf8();
}

UserFacingError::UserFacingError(QString domain, QString caseName, QString message)
    : KestroError(std::move(message))
    , m_domain(std::move(domain))
    , m_caseName(std::move(caseName))
{
    // For domain "CatalogError", case "notFound" and message M, the log text is
    // "CatalogError.notFound: M", while users see only M.
    setDebugText(QStringLiteral("%1.%2: %3").arg(m_domain, m_caseName, description()));
}

BackendError::BackendError(int status, QString code, QString message, QString details, QString hint)
    : KestroError(message)
    , m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
    , m_hint(std::move(hint))
{
    describe({});
}

namespace {

QString statusMessage(int status)
{
    return QStringLiteral("HTTP %1").arg(status);
}

// Enough of a body to recognise it in a log, on one line.
QString bodyExcerpt(const QByteArray &body)
{
    // Reads four times as many bytes as characters kept, so 200 characters survive even when each
    // takes four bytes in UTF-8. simplified() then folds newlines and runs of spaces into single
    // spaces.
    constexpr qsizetype kMaxExcerpt = 200;
    QString text = QString::fromUtf8(body.left(kMaxExcerpt * 4)).simplified();
    if (text.size() > kMaxExcerpt)
        text = text.left(kMaxExcerpt) + QStringLiteral("…");
    return text;
}

} // namespace

BackendError::BackendError(NoServerMessage, int status, QString code, const QByteArray &body)
    : KestroError(statusMessage(status))
    , m_hasServerMessage(false)
    , m_status(status)
    , m_code(std::move(code))
    , m_message(statusMessage(status))
{
    describe(bodyExcerpt(body));
}

BackendError BackendError::withoutServerMessage(int status, QString code, const QByteArray &body)
{
    return BackendError(NoServerMessage{}, status, std::move(code), body);
}

void BackendError::describe(const QString &excerpt)
{
    // Empty code, details, hint and excerpt are left out. Status 409, code "23505", message
    // "duplicate key" gives "BackendError(status: 409, code: 23505, message: duplicate key)".
    QString text = QStringLiteral("BackendError(status: %1").arg(m_status);
    if (!m_code.isEmpty())
        text += QStringLiteral(", code: ") + m_code;
    text += QStringLiteral(", message: ") + m_message;
    if (!m_details.isEmpty())
        text += QStringLiteral(", details: ") + m_details;
    if (!m_hint.isEmpty())
        text += QStringLiteral(", hint: ") + m_hint;
    if (!excerpt.isEmpty())
        text += QStringLiteral(", body: ") + excerpt;
    text += QLatin1Char(')');
    setDebugText(text);
}

bool BackendError::mentions(const QString &text) const
{
    return m_code.contains(text) || m_message.contains(text) || m_details.contains(text)
        || m_hint.contains(text);
}

namespace {

QString networkDescription(NetworkError::Kind kind, const QString &detail)
{
    switch (kind) {
    case NetworkError::Kind::Timeout:
        return QStringLiteral("The request timed out.");
    case NetworkError::Kind::Cancelled:
        return QStringLiteral("CancellationError: the request was cancelled.");
    case NetworkError::Kind::Connection:
        return QStringLiteral("The network connection failed: %1").arg(detail);
    case NetworkError::Kind::Other:
        break;
    }
    return QStringLiteral("A network error occurred: %1").arg(detail);
}

} // namespace

NetworkError::NetworkError(Kind kind, QNetworkReply::NetworkError code, const QString &detail)
    : KestroError(networkDescription(kind, detail))
    , m_kind(kind)
    , m_code(code)
{
}

NetworkError NetworkError::fromReply(const QNetworkReply &reply, bool cancelledByOwner)
{
    const auto code = reply.error();
    Kind kind = Kind::Other;
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        // Qt reports both an abort and its transfer timeout as OperationCanceledError, so only the
        // caller's flag tells them apart; without it the failure is a Timeout and isCancellation()
        // stays false.
        kind = cancelledByOwner ? Kind::Cancelled : Kind::Timeout;
        break;
    case QNetworkReply::TimeoutError:
        kind = Kind::Timeout;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        // These codes all mean no usable connection to the host or proxy. Every other code, TLS
        // ones included, becomes Other.
        kind = Kind::Connection;
        break;
    default:
        break;
    }
    return NetworkError(kind, code, reply.errorString());
}

DecodeError::DecodeError(const QString &detail)
    : KestroError(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."))
{
    // Users only see the fixed sentence; the parser's detail goes to what() alone.
    setDebugText(QStringLiteral("DecodeError: ") + detail);
}

CancelledError::CancelledError()
    : KestroError(QStringLiteral("CancellationError"))
{
}

CancelledError::CancelledError(std::exception_ptr underlying)
    : KestroError(QStringLiteral("CancellationError"), std::move(underlying))
{
}

} // namespace kestro
