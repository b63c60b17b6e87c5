#pragma once

#include "base/VariantList.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

namespace kestro::discovery {

// The values the discovery view models hand to QML.

using kestro::variantList;

// Profile ids as text, sorted so a binding sees the same list for the same set.
QStringList idTexts(const QSet<QUuid> &ids);

} // namespace kestro::discovery
