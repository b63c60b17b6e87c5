#pragma once

// Plain HTTP against a local backend over loopback, as the hosted service is spoken to: one
// request at a time, waited for on the event loop, every status and header kept.

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace kestro::test {

struct Response {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QHash<QByteArray, QByteArray> headers;

    QJsonValue json() const
    {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (document.isArray())
            return document.array();
        return document.object();
    }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class LocalHttp {
public:
    LocalHttp(QUrl base, QString key) : m_base(std::move(base)), m_key(std::move(key)) {}
    void setBase(const QUrl &base) { m_base = base; }
    // How long a request may take before it counts as hung (a hang guard, not a speed check).
    void setHangGuard(int milliseconds) { m_hangGuardMs = milliseconds; }

    Response send(const QByteArray &method, const QString &pathAndQuery, Headers headers = {}, const QByteArray &body = {},
                  bool withKey = true)
    {
        QNetworkRequest request(QUrl::fromEncoded((m_base.toString() + pathAndQuery).toLatin1(), QUrl::StrictMode));
        if (withKey)
            request.setRawHeader("apikey", m_key.toLatin1());
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setRawHeader("Content-Type", "application/json");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(m_hangGuardMs, &loop, &QEventLoop::quit);   // hang guard only
        loop.exec();
        Response response;
        if (!reply->isFinished()) {
            reply->abort();
            reply->deleteLater();
            return response;
        }
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.body = reply->readAll();
        response.error = reply->error();
        // QNetworkAccessManager turns a 401 without a WWW-Authenticate challenge into
        // AuthenticationRequiredError and leaves a stale status attribute behind.
        if (response.error == QNetworkReply::AuthenticationRequiredError)
            response.status = 401;
        for (const auto &pair : reply->rawHeaderPairs())
            response.headers.insert(pair.first.toLower(), pair.second);
        reply->deleteLater();
        return response;
    }

    Response get(const QString &pathAndQuery, Headers headers = {}) { return send("GET", pathAndQuery, std::move(headers)); }

    QJsonObject signIn(const QString &email, const QString &password)
    {
        return send("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {},
                    QJsonDocument(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}).toJson())
            .json()
            .toObject();
    }

    static QByteArray bearer(const QJsonObject &session)
    {
        return "Bearer " + session.value(QStringLiteral("access_token")).toString().toLatin1();
    }

private:
    QUrl m_base;
    QString m_key;
    // Generous: a sanitizer build on a busy machine answers a large request in tens of seconds.
    int m_hangGuardMs = 120000;
    QNetworkAccessManager m_network;
};

} // namespace kestro::test
