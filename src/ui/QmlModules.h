#pragma once

namespace kestro {

// Links the app's static QML modules in. Call once before loading any Kestro QML.
void registerQmlModules();

} // namespace kestro
