#pragma once

#include <QList>
#include <QString>

class QQuickItem;

namespace kestro::test {

// What a person with a keyboard or a screen reader cannot use on a screen: each visible, enabled
// interactive item under `root` (a button, a text field, a slider, or an item driven by a clicked
// MouseArea or a tapped TapHandler) must take focus by Tab (or be a row of a list or grid that Tab
// reaches and the arrow keys walk) and carry an accessible name, itself or (for the mouse-driven
// ones) through the nearest focusable item around it. Answers one line per
// offender, naming it by its class and object names up the tree.
QStringList a11yOffenders(QQuickItem *root);

// The accessible name of `item` as a screen reader gets it: its Accessible.name, else what a Qt
// Quick control reports on its own (a button's text, a field's placeholder).
QString accessibleName(QQuickItem *item);

// An item as a failure message names it: its class and object names up the tree.
QString describeItem(const QQuickItem *item);

} // namespace kestro::test
