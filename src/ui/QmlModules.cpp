#include "ui/QmlModules.h"

#include <QtQml/qqmlextensionplugin.h>

// One line per QML module of the app (static plugins must be imported by name).
Q_IMPORT_QML_PLUGIN(Kestro_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_PlayerPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_AccountsPlugin)

namespace kestro {

void registerQmlModules()
{
    // Calling this pulls this object file, and with it the imports above, into the executable.
}

} // namespace kestro
