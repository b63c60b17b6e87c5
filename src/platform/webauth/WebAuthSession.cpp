/*
 * Drives a single browser sign-in through Idle, Running and Ended: start opens the page, and
 * either cancel or a matching deliverCallback moves it to Ended through finish, which runs the
 * completion at most once.
 */
#include "platform/webauth/WebAuthSession.h"

#include <QDesktopServices>

namespace kestro {

WebAuthSessionError::WebAuthSessionError(Code code)
    : KestroError(QStringLiteral("The sign-in was cancelled"))
    , m_code(code)
{
    // The user-facing text stays generic while the debug text carries the domain and numeric code.
    setDebugText(QStringLiteral("%1 error %2: the user cancelled the sign-in")
                     .arg(QString::fromUtf8(domain))
                     .arg(int(code)));
}

WebAuthSession::WebAuthSession(QUrl url, QString callbackScheme, Completion completion, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_callbackScheme(std::move(callbackScheme))
    , m_completion(std::move(completion))
    , m_opener([](const QUrl &page) { return QDesktopServices::openUrl(page); })
{
}

WebAuthSession::~WebAuthSession() = default;

void WebAuthSession::setOpener(Opener opener)
{
    m_opener = std::move(opener);
}

bool WebAuthSession::start()
{
    if (m_state != State::Idle)
        return false;
    // Only a web page belongs in the browser; any other scheme would hand the desktop a file or
    // a program to open.
    const QString pageScheme = m_url.scheme().toLower();
    if (!m_url.isValid() || (pageScheme != QLatin1String("https") && pageScheme != QLatin1String("http")))
        return false;
    if (m_callbackScheme.isEmpty() || !m_opener)
        return false;
    // Running is set before the opener runs; a failed open returns to Idle, so start may be tried
    // again.
    m_state = State::Running;
    if (!m_opener(m_url)) {
        m_state = State::Idle;
        return false;
    }
    return true;
}

void WebAuthSession::cancel()
{
    if (m_state != State::Running)
        return;
    finish(std::nullopt, std::make_exception_ptr(WebAuthSessionError(WebAuthSessionError::CanceledLogin)));
}

bool WebAuthSession::deliverCallback(const QUrl &url)
{
    if (m_state != State::Running || !schemeMatches(url, m_callbackScheme))
        return false;
    finish(url, nullptr);
    return true;
}

bool WebAuthSession::schemeMatches(const QUrl &url, const QString &scheme)
{
    // Both sides are lower-cased, and a URL without a scheme never matches.
    return !scheme.isEmpty() && !url.scheme().isEmpty() && url.scheme().toLower() == scheme.toLower();
}

void WebAuthSession::finish(std::optional<QUrl> url, std::exception_ptr error)
{
    // Ended is set first, so a cancel or deliverCallback made from inside the completion is
    // refused.
    m_state = State::Ended;
    // Taken out first: the completion may destroy this session.
    auto completion = std::exchange(m_completion, nullptr);
    // Moving the completion out leaves m_completion empty, so any later finish runs nothing.
    if (completion)
        completion(std::move(url), std::move(error));
}

} // namespace kestro
