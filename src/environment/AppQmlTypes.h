/*
 * Registers nine application classes with QML under their own names without touching those
 * classes. Each empty struct names a foreign class through QML_FOREIGN, gives it an element name,
 * and marks it uncreatable. QML code can then name these types in property declarations and read
 * their members, but instantiating one in QML fails with the given text. The structs hold no data
 * and nothing in this file constructs them; only Qt's QML type registration reads their macros.
 */
#pragma once

#include "environment/AppEnvironment.h"
#include "environment/FirstScreen.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicPlaybackService.h"
#include "services/library/FollowSet.h"
#include "services/library/LikesViewModel.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"

#include <QtQml/qqml.h>

// The composition root and the application-wide objects it builds, as QML knows them. The
// application makes them once and hands the environment to the root view; views read the rest
// from it (or are given them as typed properties) and never create one.

struct AppEnvironmentQmlType {
    // Q_GADGET makes moc process the class-info macros that follow; without it the QML_ macros
    // below would not register anything.
    Q_GADGET
    QML_FOREIGN(kestro::AppEnvironment)
    QML_NAMED_ELEMENT(AppEnvironment)
    QML_UNCREATABLE("Made once by the application and handed to the root view.")
};

// The uncreatable text only appears in QML error messages and is never checked against
// AppEnvironment, so renaming an environment property means updating the matching text by hand.
struct AuthViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::AuthViewModel)
    QML_NAMED_ELEMENT(AuthViewModel)
    QML_UNCREATABLE("Read from AppEnvironment.authViewModel.")
};

struct PlayerViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::PlayerViewModel)
    QML_NAMED_ELEMENT(PlayerViewModel)
    QML_UNCREATABLE("Read from AppEnvironment.playerViewModel.")
};

struct PlaybackConnectServiceQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::PlaybackConnectService)
    QML_NAMED_ELEMENT(PlaybackConnectService)
    QML_UNCREATABLE("Read from AppEnvironment.playbackConnectService.")
};

struct LikesViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::LikesViewModel)
    QML_NAMED_ELEMENT(LikesViewModel)
    QML_UNCREATABLE("Read from AppEnvironment.likesViewModel.")
};

struct FollowSetQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::FollowSet)
    QML_NAMED_ELEMENT(FollowSet)
    QML_UNCREATABLE("Read from AppEnvironment.followSet.")
};

struct FirstScreenQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::FirstScreen)
    QML_NAMED_ELEMENT(FirstScreen)
    QML_UNCREATABLE("Read from AppEnvironment.firstScreen.")
};

struct AppleMusicAuthServiceQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::AppleMusicAuthService)
    QML_NAMED_ELEMENT(AppleMusicAuthService)
    QML_UNCREATABLE("Read from AppEnvironment.appleMusicAuthService.")
};

struct AppleMusicPlaybackServiceQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::AppleMusicPlaybackService)
    QML_NAMED_ELEMENT(AppleMusicPlaybackService)
    QML_UNCREATABLE("Read from AppEnvironment.appleMusicPlaybackService.")
};
