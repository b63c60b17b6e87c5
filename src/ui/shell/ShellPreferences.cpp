/*
 * Keeps whether the sidebar is expanded and whether the upload card was dismissed, starting from
 * the user defaults. Each real change is written back and synced before its change signal is
 * emitted.
 */
#include "ui/shell/ShellPreferences.h"

namespace kestro {

ShellPreferences::ShellPreferences(QObject *parent)
    : QObject(parent)
    , m_sidebarExpanded(m_defaults.sidebarExpanded())
    , m_dismissedUploadPromo(m_defaults.dismissedUploadPromo())
{
}

void ShellPreferences::setSidebarExpanded(bool expanded)
{
    if (m_sidebarExpanded == expanded)
        return;
    m_sidebarExpanded = expanded;
    m_defaults.setSidebarExpanded(expanded);
    m_defaults.sync();
    emit sidebarExpandedChanged();
}

void ShellPreferences::dismissUploadPromo()
{
    if (m_dismissedUploadPromo)
        return;
    m_dismissedUploadPromo = true;
    m_defaults.setDismissedUploadPromo(true);
    m_defaults.sync();
    emit dismissedUploadPromoChanged();
}

} // namespace kestro
