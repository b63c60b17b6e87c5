#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace kestro {

class AuthViewModel;
class LinkedAccountsViewModel;

// Lets the shell make its linked-accounts view model from QML, the first time the user opens the
// linked accounts: from the sign-in state's AuthService, owned by `owner` (the shell keeps it).
class LinkedAccountsFactory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("services/accounts/AuthViewModel.h")
    Q_MOC_INCLUDE("services/accounts/LinkedAccountsViewModel.h")

public:
    explicit LinkedAccountsFactory(QObject *parent = nullptr);

    Q_INVOKABLE kestro::LinkedAccountsViewModel *make(kestro::AuthViewModel *auth, QObject *owner) const;
};

} // namespace kestro
