#pragma once

#include "services/accounts/LinkedAccountsViewModel.h"

#include <QtQml/qqml.h>

// The linked-accounts view model lives in the services library; QML knows it by this name. The
// shell makes it (LinkedAccountsFactory) and hands it to the host, never from QML directly.
// The sign-in state is an application-wide object: Kestro.App names it.

struct LinkedAccountsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::LinkedAccountsViewModel)
    QML_NAMED_ELEMENT(LinkedAccountsViewModel)
    QML_UNCREATABLE("Made by the shell and handed to the host.")
};
