#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace kestro {

class LinkedAccountsViewModel;

// Lets the shell make its linked-accounts view model from QML, the first time the user opens the
// linked accounts: from the sign-in state's AuthService, owned by `owner` (the shell keeps it).
class LinkedAccountsFactory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LinkedAccountsFactory(QObject *parent = nullptr);

    // `auth` is the AuthViewModel; null when it is anything else.
    Q_INVOKABLE kestro::LinkedAccountsViewModel *make(QObject *auth, QObject *owner) const;
};

} // namespace kestro
