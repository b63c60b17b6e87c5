#include "LinkedAccountsFactory.h"

#include "services/accounts/AuthViewModel.h"
#include "services/accounts/LinkedAccountsViewModel.h"

#include <QQmlEngine>

namespace kestro {

LinkedAccountsFactory::LinkedAccountsFactory(QObject *parent)
    : QObject(parent)
{
}

LinkedAccountsViewModel *LinkedAccountsFactory::make(AuthViewModel *auth, QObject *owner) const
{
    if (!auth)
        return nullptr;
    auto *model = new LinkedAccountsViewModel(auth->authService(), owner);
    // Owned by `owner`, not by the engine that asked for it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace kestro
