#pragma once

// The hosted project's schema as the app uses it, its row access rules, and the sample content of
// `kestro-localbackend --sample-data` (the fixture sample-data.json, built into the library).

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace kestro::localbackend {

class LocalBackend;

// Declares the tables, keys, defaults and buckets. Tests may call it to get the real shapes.
void defineSampleSchema(LocalBackend &backend);

// The hosted project's row policies on the tables of the schema (LocalTables::setAccessRule):
// what anonymous and signed-in callers may read and which rows they may write.
void defineAccessRules(LocalBackend &backend);

// The sample fixture as shipped.
QJsonObject sampleFixture();

// Writes the fixture's accounts, rows and audio into the backend (as the service, no rules).
// `appleMusicApiUrl` expands the "@applemusic/" prefix of stored addresses.
void writeSampleRows(LocalBackend &backend, const QJsonObject &fixture, const QUrl &appleMusicApiUrl);

// The demo account of the fixture: e-mail and password (empty when it has none).
QPair<QString, QString> demoAccount(const QJsonObject &fixture);

// Everything the app needs offline on one started backend: schema, access rules, the unique keys
// on likes, follows and playlist songs, procedures, the Apple Music stand-in, the derived values
// kept from here on (DerivedValues.h) and, when `writeRows`, the sample rows. Returns the Apple
// Music API base.
QUrl serveSample(LocalBackend &backend, bool writeRows);

// defineSampleSchema, then serveSample with rows, for tests and benchmarks that want the offline
// app's data in an in-memory backend. Starts the backend (any free port) if it is not listening,
// since the sample's Apple Music addresses name its port.
void loadSampleData(LocalBackend &backend);

} // namespace kestro::localbackend
