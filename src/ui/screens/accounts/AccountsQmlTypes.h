#pragma once

#include "services/accounts/AuthViewModel.h"
#include "services/accounts/LinkedAccountsViewModel.h"

#include <QtQml/qqml.h>

// The account view models live in the services library; QML knows them by these names. They
// are made in C++ and handed to the views, never created from QML.

struct AuthViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::AuthViewModel)
    QML_NAMED_ELEMENT(AuthViewModel)
    QML_UNCREATABLE("Made by the application and handed to the views.")
};

struct LinkedAccountsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::LinkedAccountsViewModel)
    QML_NAMED_ELEMENT(LinkedAccountsViewModel)
    QML_UNCREATABLE("Made by the shell and handed to the host.")
};
