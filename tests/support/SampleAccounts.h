#pragma once

// The local backend's sample accounts that the tests sign in as.

#include <QString>
#include <QUuid>

namespace kestro::test {

inline const QString kDemoEmail = QStringLiteral("demo@kestro.app");
inline const QString kDemoPassword = QStringLiteral("kestro-demo");
inline const QUuid kDemoProfile(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));
// The second sample account: nothing of the demo's is its own.
inline const QString kNextEmail = QStringLiteral("groove@kestro.app");
inline const QString kNextPassword = QStringLiteral("groove-sample");
inline const QUuid kNextProfile(QStringLiteral("775fbedd-0e4a-5c37-b4df-a4e96fc4a234"));

} // namespace kestro::test
