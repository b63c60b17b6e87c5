/*
 * Reads the keychain access group from the environment, else the build-time default, both trimmed,
 * and returns none when both are blank.
 */
#include "platform/codesign/KeychainAccessGroup.h"

#include <QtGlobal>

namespace kestro {

std::optional<QString> keychainAccessGroup()
{
    QString group = qEnvironmentVariable("KESTRO_KEYCHAIN_ACCESS_GROUP").trimmed();
    // An environment value of only spaces trims to empty and also falls back to the build default.
    if (group.isEmpty())
        group = QString::fromUtf8(KESTRO_DEFAULT_KEYCHAIN_ACCESS_GROUP).trimmed();
    if (group.isEmpty())
        return std::nullopt;
    return group;
}

} // namespace kestro
