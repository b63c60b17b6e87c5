#pragma once

// A local backend with the real schema, a backend client whose session lives in the real keychain
// (under a service name of this run only), and the AuthService on top; a browser stand-in that
// records the pages it is asked to open and can follow a provider page to its callback URL.

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "backend/auth/SessionStorage.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthService.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTest>
#include <QUuid>

#include <memory>

namespace kestro::test {

constexpr int kWaitMs = 15000;

// A task started now whose end a test waits for later, while the event loop runs.
template <typename T>
struct Started {
    std::shared_ptr<detail::RunResult<T>> state = std::make_shared<detail::RunResult<T>>();
    QCoro::Task<void> runner;

    bool done() const { return state->done; }
    std::exception_ptr failure() const { return state->failure; }
};

template <typename T>
Started<T> start(QCoro::Task<T> task)
{
    Started<T> started;
    started.runner = detail::capture(std::move(task), started.state);
    return started;
}

inline Started<bool> start(QCoro::Task<void> task)
{
    auto wrap = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    return start(wrap(std::move(task)));
}

inline QString describe(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("(no error)");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(unknown)");
}

struct AccountsFixture {
    localbackend::LocalBackend server;
    QString keychainService = QStringLiteral("kestro-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<backend::SessionStorage> storage;
    std::unique_ptr<backend::BackendClient> client;
    std::unique_ptr<AuthService> service;
    QList<QUrl> opened;          // pages the browser was asked to show
    bool browserOpens = true;    // false: the browser cannot be started
    QNetworkAccessManager browser;

    AccountsFixture()
    {
        if (!server.start())
            qFatal("the local backend could not listen");
        localbackend::defineSampleSchema(server);
        build();
    }

    ~AccountsFixture()
    {
        const QString key = storageKey();
        service.reset();
        client.reset();
        // Leave nothing of this run in the user's keychain.
        if (storage)
            test::run(storage->remove(key));
    }

    // The app's start: a fresh storage, client and service (as after a restart).
    void build()
    {
        storage = std::make_unique<backend::KeychainSessionStorage>(keychainService);
        backend::BackendClientOptions options;
        options.auth.storage = storage.get();
        options.auth.redirectUrl = AuthService::defaultRedirectURL();
        client = std::make_unique<backend::BackendClient>(server.baseUrl(), server.publishableKey(), options);
        service = std::make_unique<AuthService>(*client);
        service->setBrowserOpener([this](const QUrl &url) {
            if (!browserOpens)
                return false;
            opened.append(url);
            return true;
        });
    }

    void rebuild()
    {
        service.reset();
        client.reset();
        storage.reset();
        build();
    }

    QString storageKey() const { return client->auth().storageKey(); }

    // What the keychain holds for the session right now (read through a separate storage).
    std::optional<QString> keychainValue()
    {
        backend::KeychainSessionStorage reader(keychainService);
        return test::run(reader.read(storageKey()));
    }

    QString createUser(const QString &email, const QString &password, const QJsonObject &profile = {})
    {
        const QString id = server.createUser(email, password);
        if (!profile.isEmpty()) {
            QJsonObject row = profile;
            row.insert(QStringLiteral("user_id"), id);
            server.tables().insert(QStringLiteral("profiles"), row);
        }
        return id;
    }

    // A provider identity of the user, with this fixture's browser signed in at that provider as
    // it (as after an earlier sign-in there), so the provider's page signs that user in.
    void addIdentity(const QString &userId, const QString &provider)
    {
        server.addIdentity(userId, provider);
        browser.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies(server.providerBrowserCookie(userId, provider)),
                                               server.baseUrl().resolved(QUrl(QStringLiteral("/auth/v1/"))));
    }

    // Plays the provider: shows `page` and returns where it sends the browser back to.
    QUrl follow(const QUrl &page)
    {
        QNetworkRequest request(page);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(browser.get(request));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs))
            return {};
        return QUrl::fromEncoded(reply->rawHeader("Location"));
    }
};

} // namespace kestro::test
