#include "ui/QmlModules.h"

#include <QtQml/qqmlextensionplugin.h>

// A static build carries the app's QML modules as static plugins, which must be imported by name:
// one line per module. A shared build needs nothing here, since each module's library registers
// its types when it is loaded.
#ifdef KESTRO_STATIC_QML_MODULES
Q_IMPORT_QML_PLUGIN(Kestro_AppPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_PlayerPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_AccountsPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_TracksPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_AlbumsPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_DiscoveryPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_AppleMusicPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_UploadPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_StudioPlugin)
Q_IMPORT_QML_PLUGIN(Kestro_ReviewsPlugin)
#endif

namespace kestro {

void registerQmlModules()
{
    // Calling this pulls this object file, and with it the imports above, into the executable.
}

} // namespace kestro
