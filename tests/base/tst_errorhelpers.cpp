/*
 * Drives userFacingMessage and isCancellationError over the project's error types, plain
 * std::exception text and std::exception_ptr values. Data-driven slots pair an input with the
 * expected text, mostly one of the fixed strings in the anonymous namespace. Most slots check both
 * the exception-reference and the exception_ptr overloads, so the two paths must agree. The cases
 * pin down which rule wins: server text written for people is shown as is, while protocol text and
 * markup are replaced by a status- or keyword-based group message, and a 401 reads the sign-in
 * text. Cancellation is recognised by type, by kind, by text or through a wrapped inner exception.
 */
#include "backend/auth/AuthClient.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"

#include <QNetworkReply>
#include <QTest>

#include <exception>

// Lets QTest hold std::exception_ptr in a data column, as signInTexts_data does.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace kestro;

namespace {
// Minimal std::exception that carries only a message, so the mapping is judged from its what()
// text alone; m_text owns the bytes, so the pointer that what() returns stays valid while the
// object lives.
class PlainError : public std::exception {
public:
    explicit PlainError(QByteArray text) : m_text(std::move(text)) {}
    const char *what() const noexcept override { return m_text.constData(); }
private:
    QByteArray m_text;
};

// Expected outputs: the fixed group texts that userFacingMessage is expected to return in place of
// input unfit to show.
const QString kNetwork = QStringLiteral("ネットワークに接続できません。接続を確認してください");
const QString kPermission = QStringLiteral("この操作を行う権限がありません");
const QString kDuplicate = QStringLiteral("すでに登録されているデータです");
const QString kTimeout = QStringLiteral("通信がタイムアウトしました。もう一度お試しください");
const QString kStorage = QStringLiteral("ファイルのアップロードに失敗しました");
const QString kGeneric = QStringLiteral("処理に失敗しました。もう一度お試しください");
const QString kSignIn = QStringLiteral("ログインが必要です");
} // namespace

class ErrorHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void mapsDescriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");

        // Length boundary: 120 characters are shown unchanged, and the 121-character row below
        // becomes kGeneric.
        const QString exactly120 = QString(120, QLatin1Char('a'));
        // A base letter with a combining mark is one character as a user counts it.
        const QString combining120 = QString(119, QLatin1Char('a')) + QStringLiteral("e\u0301");

        QTest::newRow("service message kept") << QStringLiteral("楽曲が見つかりません") << QStringLiteral("楽曲が見つかりません");
        QTest::newRow("network") << QStringLiteral("A Network failure") << kNetwork;
        QTest::newRow("offline") << QStringLiteral("The Internet connection appears to be offline.") << kNetwork;
        // Both 'network' and 'permission' appear, and the expected kNetwork shows that the network
        // group is tested before the permission group.
        QTest::newRow("network before permission") << QStringLiteral("network: permission denied") << kNetwork;
        QTest::newRow("permission") << QStringLiteral("Permission denied for table tracks") << kPermission;
        QTest::newRow("row-level security") << QStringLiteral("new row violates row-level security policy") << kPermission;
        // 'URLs' contains 'rls' when case is ignored, so plain substring matching puts it in the
        // permission group; this row pins that behaviour.
        QTest::newRow("rls inside urls") << QStringLiteral("bad URLs") << kPermission;
        QTest::newRow("duplicate") << QStringLiteral("duplicate key value violates unique constraint") << kDuplicate;
        QTest::newRow("unique") << QStringLiteral("Unique violation") << kDuplicate;
        // Matching ignores case: 'Timeout' here and 'timed out' below both reach kTimeout.
        QTest::newRow("timeout") << QStringLiteral("Gateway Timeout") << kTimeout;
        QTest::newRow("timed out") << QStringLiteral("The request timed out.") << kTimeout;
        QTest::newRow("storage") << QStringLiteral("Storage object missing") << kStorage;
        QTest::newRow("bucket") << QStringLiteral("Bucket not found") << kStorage;
        QTest::newRow("exactly 120 kept") << exactly120 << exactly120;
        QTest::newRow("121 generic") << exactly120 + QLatin1Char('a') << kGeneric;
        QTest::newRow("graphemes counted") << combining120 << combining120;
        // A qualified type name such as std::bad_alloc is expected to give kGeneric rather than be
        // shown.
        QTest::newRow("type path") << QStringLiteral("std::bad_alloc") << kGeneric;
        // An empty description maps to an empty string, not to kGeneric.
        QTest::newRow("empty") << QString() << QString();
    }

    void mapsDescriptions()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        // The same description goes through the reference overload and then, wrapped, through the
        // exception_ptr overload, and both must agree.
        QCOMPARE(userFacingMessage(PlainError(description.toUtf8())), expected);
        QCOMPARE(userFacingMessage(std::make_exception_ptr(PlainError(description.toUtf8()))), expected);
    }

    void ownErrorTypes()
    {
        QCOMPARE(userFacingMessage(UserFacingError("CatalogError", "notFound", "楽曲が見つかりません")),
                 QStringLiteral("楽曲が見つかりません"));
        // A 409 with code 23505 maps to kDuplicate, while what() keeps the code and mentions()
        // finds it.
        const BackendError duplicate(409, "23505", "duplicate key value violates unique constraint \"likes_pkey\"");
        QCOMPARE(userFacingMessage(duplicate), kDuplicate);
        QVERIFY(QString::fromUtf8(duplicate.what()).contains("23505"));
        QVERIFY(duplicate.mentions("23505"));
        const BackendError seat(400, "P0001", "seat_taken");
        QCOMPARE(userFacingMessage(seat), QStringLiteral("seat_taken"));
        // NetworkError is mapped by its Kind: Connection gives kNetwork, and Timeout gives
        // kTimeout even with empty text.
        QCOMPARE(userFacingMessage(NetworkError(NetworkError::Kind::Connection, QNetworkReply::ConnectionRefusedError, "Connection refused")), kNetwork);
        QCOMPARE(userFacingMessage(NetworkError(NetworkError::Kind::Timeout, QNetworkReply::TimeoutError, "")), kTimeout);
        // A null exception_ptr gives an empty message, and an exception that is not a
        // std::exception (here an int) gives kGeneric.
        QCOMPARE(userFacingMessage(std::exception_ptr()), QString());
        QCOMPARE(userFacingMessage(std::make_exception_ptr(42)), kGeneric);
    }

    // Replies without a message of the server's are told by status; their bodies stay out of
    // what users see and in the debug text.
    void repliesWithoutServerMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Status table: 401 gives sign-in, 403 permission, 408 and 504 timeout, and 409 duplicate;
        // 404, 429, 500 and 503 fall to kGeneric.
        QTest::newRow("401") << 401 << kSignIn;
        QTest::newRow("403") << 403 << kPermission;
        QTest::newRow("404") << 404 << kGeneric;
        QTest::newRow("408") << 408 << kTimeout;
        QTest::newRow("409") << 409 << kDuplicate;
        QTest::newRow("429") << 429 << kGeneric;
        QTest::newRow("500") << 500 << kGeneric;
        QTest::newRow("503") << 503 << kGeneric;
        QTest::newRow("504") << 504 << kTimeout;
    }
    void repliesWithoutServerMessage()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        // The page's own words would otherwise match the groups ("network", "permission").
        const QByteArray page = "<!DOCTYPE html><html><body><h1>Network permission error</h1></body></html>";
        const BackendError error = BackendError::withoutServerMessage(status, QString(), page);
        QVERIFY(!error.hasServerMessage());
        QCOMPARE(userFacingMessage(error), expected);
        // status() must still report the status the reply was built with, since the expected text
        // is chosen from it.
        QCOMPARE(error.status(), status);
        QVERIFY(QString::fromUtf8(error.what()).contains("Network permission error"));
        QVERIFY(!error.description().contains("html"));

        // The server's own message still speaks for itself.
        QVERIFY(BackendError(status, "P0001", "seat_taken").hasServerMessage());
        QCOMPARE(userFacingMessage(BackendError(status, "P0001", "seat_taken")), QStringLiteral("seat_taken"));
    }

    // The protocol's own English (a PostgREST or auth code) is told by its
    // status; what people were meant to read (Japanese, a procedure's raise) is shown.
    void protocolTextIsToldByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // With a protocol code (PGRST…, validation_failed), readable English at 400 or 404 still
        // gives kGeneric; at 409 such a code gives kDuplicate.
        QTest::newRow("400 PGRST116") << 400 << "PGRST116" << "JSON object requested, multiple (or no) rows returned" << kGeneric;
        QTest::newRow("404 PGRST205") << 404 << "PGRST205" << "Could not find the table 'public.nope' in the schema cache" << kGeneric;
        QTest::newRow("400 validation_failed") << 400 << "validation_failed" << "Refresh token is not valid" << kGeneric;
        QTest::newRow("409 conflict code") << 409 << "PGRST409" << "Conflict" << kDuplicate;
        QTest::newRow("group still wins") << 409 << "23505" << "duplicate key value violates unique constraint" << kDuplicate;
        QTest::newRow("procedure's Japanese") << 400 << "P0001" << "このルームへの入室が制限されています" << "このルームへの入室が制限されています";
        QTest::newRow("Japanese without code") << 400 << "" << "この音声は既に登録されています" << "この音声は既に登録されています";
        // P0001 with an English token, and a codeless English message at 503, are both shown as
        // written, so only protocol text that carries a code is replaced.
        QTest::newRow("procedure's own code") << 400 << "P0001" << "seat_taken" << "seat_taken";
        QTest::newRow("message without code") << 503 << "" << "upstream unavailable" << "upstream unavailable";
    }
    void protocolTextIsToldByStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const BackendError error(status, code, message);
        QCOMPARE(userFacingMessage(error), expected);
        // The exception_ptr path must give the same text as the direct call.
        QCOMPARE(userFacingMessage(std::make_exception_ptr(error)), expected);
        // The server's words stay for the developer.
        QVERIFY(QString::fromUtf8(error.what()).contains(message));
    }

    // Nobody signed in, or a sign-in the server no longer takes, reads one text however it was
    // told: every 401 whose words were not written for people, and the client's own missing
    // session; a refusal of a signed-in user (403) reads the permission text.
    void signInTexts_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("expected");
        // Wraps a BackendError in an exception_ptr so that every row shares the column type
        // alongside AuthError and errors built from a reply.
        const auto backend = [](int status, const char *code, const char *message) {
            return std::make_exception_ptr(BackendError(status, code, message));
        };
        const QByteArray page = "<html><body>401 Authorization Required</body></html>";
        QTest::newRow("401 JWT expired") << backend(401, "PGRST303", "JWT expired") << kSignIn;
        QTest::newRow("401 without code") << backend(401, "", "JWT expired") << kSignIn;
        QTest::newRow("401 function gateway") << backend(401, "UNAUTHORIZED_INVALID_JWT_FORMAT", "Invalid JWT") << kSignIn;
        QTest::newRow("401 invalid key") << backend(401, "", "Invalid API key") << kSignIn;
        // Even a permission-group message reads kSignIn at 401, so status 401 is decided before
        // the keyword groups.
        QTest::newRow("401 table refuses the anonymous key")
            << backend(401, "42501", "permission denied for table likes") << kSignIn;
        QTest::newRow("401 without a server message")
            << std::make_exception_ptr(BackendError::withoutServerMessage(401, QString(), page)) << kSignIn;
        QTest::newRow("no session in the client") << std::make_exception_ptr(backend::AuthError::sessionMissing()) << kSignIn;
        // The one 401 row that keeps its text: words written for people, here Japanese with P0001,
        // are shown unchanged.
        QTest::newRow("Japanese on a 401") << backend(401, "P0001", "ログインしてください") << QStringLiteral("ログインしてください");
        // At 403 even a bad_jwt code gives kPermission, not kSignIn.
        QTest::newRow("403 bad_jwt") << backend(403, "bad_jwt", "invalid JWT: unable to parse or verify signature") << kPermission;
        QTest::newRow("403 row-level security")
            << backend(403, "42501", "new row violates row-level security policy for table \"likes\"") << kPermission;
        QTest::newRow("403 without a server message")
            << std::make_exception_ptr(BackendError::withoutServerMessage(403, QString(), page)) << kPermission;
    }
    void signInTexts()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, expected);
        QCOMPARE(userFacingMessage(error), expected);
        // Rethrown so that the reference overload is checked against the same expected text as the
        // pointer.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            QCOMPARE(userFacingMessage(e), expected);
        }
    }

    void markupInsideAnotherErrorIsNotShown()
    {
        // Tags such as <html> or a closing </center> mark the message as markup and give kGeneric;
        // a lone '<' as in 'a < b' does not, so that text is shown.
        QCOMPARE(userFacingMessage(KestroError("<html><h1>502 Bad Gateway</h1></html>")), kGeneric);
        QCOMPARE(userFacingMessage(KestroError("HTTP 502: </center>")), kGeneric);
        QCOMPARE(userFacingMessage(KestroError("a < b")), QStringLiteral("a < b"));
    }

    void recognisesCancellation()
    {
        QVERIFY(isCancellationError(CancelledError()));
        QVERIFY(isCancellationError(std::make_exception_ptr(CancelledError())));
        QVERIFY(isCancellationError(NetworkError(NetworkError::Kind::Cancelled, QNetworkReply::OperationCanceledError, "")));
        // Matched by text alone: a plain exception whose message contains CancellationError
        // counts.
        QVERIFY(isCancellationError(PlainError("wrapped CancellationError text")));

        // Wrapped at any depth.
        const auto inner = std::make_exception_ptr(CancelledError());
        const auto middle = std::make_exception_ptr(KestroError("outer failure", inner));
        QVERIFY(isCancellationError(KestroError("outermost", middle)));

        // Kind decides, not the Qt error code: Timeout with OperationCanceledError is not a
        // cancellation.
        QVERIFY(!isCancellationError(NetworkError(NetworkError::Kind::Timeout, QNetworkReply::OperationCanceledError, "")));
        QVERIFY(!isCancellationError(BackendError(500, "", "boom")));
        // A KestroError with no inner exception, a null pointer and a non-std exception are all
        // not cancellations.
        QVERIFY(!isCancellationError(KestroError("no underlying")));
        QVERIFY(!isCancellationError(std::exception_ptr()));
        QVERIFY(!isCancellationError(std::make_exception_ptr(42)));
    }
};

QTEST_GUILESS_MAIN(ErrorHelpersTest)
#include "tst_errorhelpers.moc"
