#pragma once

#include <QUrl>

namespace kestro {

namespace backend {
class BackendClient;
}

// Holds the product web site's base URL beside the backend client; it has no operations yet.
class EmailService {
public:
    EmailService(backend::BackendClient &client, QUrl apiBaseURL)
        : m_client(&client)
        , m_apiBaseURL(std::move(apiBaseURL))
    {
    }

    backend::BackendClient &client() const { return *m_client; }
    const QUrl &apiBaseURL() const { return m_apiBaseURL; }

private:
    backend::BackendClient *m_client;
    QUrl m_apiBaseURL;
};

} // namespace kestro
