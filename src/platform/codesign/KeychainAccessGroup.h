#pragma once

#include <QString>

#include <optional>

namespace kestro {

// The keychain access group the session storage uses, or none for the keychain's default.
// Linux builds carry no signing entitlements or team identifier to derive it from, so it is a
// deployment setting: KESTRO_KEYCHAIN_ACCESS_GROUP in the environment, else the CMake cache
// variable of the same name (empty by default).
std::optional<QString> keychainAccessGroup();

} // namespace kestro
