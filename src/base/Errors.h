#pragma once

#include <QString>
#include <QByteArray>
#include <QNetworkReply>
#include <exception>

namespace kestro {

// The root of every error this codebase throws. `description()` is what a user may be shown
// (the localized description); `what()` adds the detail a developer needs when logging.
class KestroError : public std::exception {
public:
    explicit KestroError(QString description, std::exception_ptr underlying = nullptr);

    const char *what() const noexcept override { return m_what.constData(); }
    const QString &description() const noexcept { return m_description; }
    std::exception_ptr underlying() const noexcept { return m_underlying; }

    // True for the errors that only mean "the operation was cancelled" (never shown).
    virtual bool isCancellation() const noexcept { return false; }
    // True for the errors that only mean "nobody is signed in" (shown as the sign-in text,
    // whatever their own words).
    virtual bool meansSignedOut() const noexcept { return false; }

protected:
    void setDebugText(const QString &text);

private:
    QString m_description;
    QByteArray m_what;
    std::exception_ptr m_underlying;
};

// Base of the services' error enumerations: a case name plus the Japanese text users see.
// Each enumeration derives from it and offers one static factory per case, e.g.
// `CatalogError::notFound()`.
class UserFacingError : public KestroError {
public:
    UserFacingError(QString domain, QString caseName, QString message);

    const QString &domain() const noexcept { return m_domain; }
    const QString &caseName() const noexcept { return m_caseName; }
    bool sameCase(const UserFacingError &other) const noexcept
    {
        return m_domain == other.m_domain && m_caseName == other.m_caseName;
    }

private:
    QString m_domain;
    QString m_caseName;
};

// A failed request that the backend answered with an error body.
// The description is the backend's message; `what()` also carries the status, code, details
// and hint, so error codes such as "23505" can be found by substring.
class BackendError : public KestroError {
public:
    BackendError(int status, QString code, QString message, QString details = {}, QString hint = {});

    // A reply without a message of the server's own (a proxy's HTML page, plain text, JSON
    // without one): its message is "HTTP <status>", and what the body said is kept for the
    // debug text only, never for a user.
    static BackendError withoutServerMessage(int status, QString code, const QByteArray &body);

    // False when the message only names the status (see withoutServerMessage).
    bool hasServerMessage() const noexcept { return m_hasServerMessage; }
    int status() const noexcept { return m_status; }
    const QString &code() const noexcept { return m_code; }
    const QString &message() const noexcept { return m_message; }
    const QString &details() const noexcept { return m_details; }
    const QString &hint() const noexcept { return m_hint; }

    // Whether the code, message, details or hint contain `text` (codes are matched this way).
    bool mentions(const QString &text) const;

protected:
    struct NoServerMessage {};
    BackendError(NoServerMessage, int status, QString code, const QByteArray &body);

private:
    void describe(const QString &bodyExcerpt);

    bool m_hasServerMessage = true;
    int m_status;
    QString m_code;
    QString m_message;
    QString m_details;
    QString m_hint;
};

// A transport failure: no connection, a timeout, TLS, or a cancelled transfer.
class NetworkError : public KestroError {
public:
    enum class Kind { Connection, Timeout, Cancelled, Other };

    NetworkError(Kind kind, QNetworkReply::NetworkError code, const QString &detail);

    // Classifies a finished reply's transport error. `cancelledByOwner` tells an abort we asked
    // for apart from the transfer timeout, which Qt reports as the same "operation cancelled".
    static NetworkError fromReply(const QNetworkReply &reply, bool cancelledByOwner);

    Kind kind() const noexcept { return m_kind; }
    QNetworkReply::NetworkError code() const noexcept { return m_code; }
    bool isCancellation() const noexcept override { return m_kind == Kind::Cancelled; }

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_code;
};

// A reply that did not have the shape we require.
class DecodeError : public KestroError {
public:
    explicit DecodeError(const QString &detail);
};

// The one cancellation type: thrown by awaits whose token was cancelled or whose owner is gone.
class CancelledError : public KestroError {
public:
    CancelledError();
    explicit CancelledError(std::exception_ptr underlying);
    bool isCancellation() const noexcept override { return true; }
};

} // namespace kestro
