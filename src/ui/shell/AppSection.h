#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

// The main window's sections. Each enumerator's raw value is its title, so a section read back
// from text (a stored choice, a link) must match one of the eleven titles exactly.
namespace AppSections {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppSection)

enum class AppSection {
    Home,
    Discover,
    Rooms,
    Albums,
    Articles,
    Chart,
    Reviewers,
    Library,
    Follows,
    Upload,
    Studio,
};
Q_ENUM_NS(AppSection)

} // namespace AppSections

using AppSection = AppSections::AppSection;

namespace appSection {
// Declaration order, which is also the order of every list of sections.
QList<AppSection> allCases();
// The nine sections the sidebar lists; upload and studio are reached from elsewhere.
QList<AppSection> sidebarCases();
QString title(AppSection section);
QString rawValue(AppSection section);
// The symbol name; the design system's icon table maps it to a glyph.
QString icon(AppSection section);
std::optional<AppSection> fromRawValue(const QString &rawValue);
} // namespace appSection

} // namespace kestro
