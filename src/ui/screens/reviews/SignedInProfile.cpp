#include "SignedInProfile.h"

#include "app/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"

namespace kestro {

SignedInProfile::~SignedInProfile()
{
    QObject::disconnect(m_connection);
}

void SignedInProfile::watch(AppEnvironment *environment, QObject *receiver, std::function<void()> changed)
{
    QObject::disconnect(m_connection);
    m_environment = environment;
    if (environment)
        m_connection = QObject::connect(&environment->authViewModel(), &AuthViewModel::profileIDChanged, receiver, changed);
    changed();
}

std::optional<QUuid> SignedInProfile::id() const
{
    return m_environment ? m_environment->authViewModel().profileID() : std::nullopt;
}

QString SignedInProfile::text() const
{
    const std::optional<QUuid> profile = id();
    return profile ? profileIdText(*profile) : QString();
}

QString profileIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace kestro
