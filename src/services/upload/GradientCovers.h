#pragma once

#include <QString>
#include <QStringList>

namespace kestro {

// Four two-colour gradient covers for an album, made from its prompt on the device: the same
// prompt and generation number always give the same four, and the four never share a palette
// pair or an angle. `generation` counts the generations the form made before this one. Empty
// for a prompt that is blank after trimming.
QStringList gradientCovers(const QString &prompt, qint64 generation);

} // namespace kestro
