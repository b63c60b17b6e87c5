#pragma once

#include "base/Errors.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace kestro {

// Why a web authentication session ended without a callback URL.
class WebAuthSessionError : public KestroError {
public:
    // Codes of the session's error domain; canceledLogin is the user closing or cancelling the
    // sign-in, which callers treat as silent.
    enum Code { CanceledLogin = 1 };

    static constexpr const char *domain = "com.orbem.kestro.mac.WebAuthSession";

    explicit WebAuthSessionError(Code code);

    Code code() const noexcept { return m_code; }
    bool isCancellation() const noexcept override { return m_code == CanceledLogin; }

private:
    Code m_code;
};

// A browser sign-in: shows a provider's page in the user's browser and waits for the callback
// URL of the given scheme. The browser hands the callback to the desktop, which starts Kestro
// with it; the running instance receives it (SingleInstance) and passes it to the flow waiting
// for it, which delivers it here or completes itself.
//
// Unlike an in-app browser sheet, the user's browser keeps its own cookies: the session cannot
// be ephemeral.
//
// The completion runs exactly once after a successful start(), unless the session is destroyed
// first: with the callback URL, or with an error (WebAuthSessionError::CanceledLogin after
// cancel()). It runs synchronously inside cancel() or deliverCallback(); it may destroy the
// session.
class WebAuthSession : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<QUrl> callbackUrl, std::exception_ptr error)>;
    // Opens a URL in the user's browser; returns whether it could.
    using Opener = std::function<bool(const QUrl &url)>;

    WebAuthSession(QUrl url, QString callbackScheme, Completion completion, QObject *parent = nullptr);
    ~WebAuthSession() override;

    // Replaces the browser opener (QDesktopServices::openUrl) for this session; for tests.
    void setOpener(Opener opener);

    // Opens the page. False when the page URL is not an http(s) URL, the callback scheme is
    // empty, the session was started before, or the browser could not be opened; the
    // completion then never runs.
    bool start();

    // Ends a running session with CanceledLogin. Does nothing before start() or after the end.
    void cancel();

    // Completes the running session with `url` when its scheme equals the callback scheme,
    // compared case-insensitively; returns whether it did.
    bool deliverCallback(const QUrl &url);

    bool isRunning() const noexcept { return m_state == State::Running; }
    const QString &callbackScheme() const noexcept { return m_callbackScheme; }

    // Whether `url` carries `scheme` (case-insensitive, whole text); false for an empty scheme.
    static bool schemeMatches(const QUrl &url, const QString &scheme);

private:
    enum class State { Idle, Running, Ended };

    void finish(std::optional<QUrl> url, std::exception_ptr error);

    QUrl m_url;
    QString m_callbackScheme;
    Completion m_completion;
    Opener m_opener;
    State m_state = State::Idle;
};

} // namespace kestro
