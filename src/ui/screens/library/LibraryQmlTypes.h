#pragma once

#include "services/library/FollowsViewModel.h"

#include <QtQml/qqml.h>

// The follows view model lives in the services library; QML knows it by this name. The follows
// screen's FollowsViewState makes it and hands it to the screen, never QML directly.

struct FollowsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::FollowsViewModel)
    QML_NAMED_ELEMENT(FollowsViewModel)
    QML_UNCREATABLE("Made by FollowsViewState.")
};
