#pragma once

#include "base/UserDefaults.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The two choices of the shell that outlive the window, kept in the user defaults: whether the
// sidebar is expanded ("kestro.sidebar.expanded", expanded while absent) and whether the user has
// closed the sidebar's upload card ("kestro.dismissedUploadPromo", false while absent; only ever
// set). A change is written at once.
class ShellPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool sidebarExpanded READ sidebarExpanded WRITE setSidebarExpanded NOTIFY sidebarExpandedChanged)
    Q_PROPERTY(bool dismissedUploadPromo READ dismissedUploadPromo NOTIFY dismissedUploadPromoChanged)

public:
    explicit ShellPreferences(QObject *parent = nullptr);

    bool sidebarExpanded() const { return m_sidebarExpanded; }
    void setSidebarExpanded(bool expanded);
    bool dismissedUploadPromo() const { return m_dismissedUploadPromo; }

    Q_INVOKABLE void toggleSidebar() { setSidebarExpanded(!m_sidebarExpanded); }
    // Closes the upload card for good.
    Q_INVOKABLE void dismissUploadPromo();

signals:
    void sidebarExpandedChanged();
    void dismissedUploadPromoChanged();

private:
    UserDefaults m_defaults;
    bool m_sidebarExpanded;
    bool m_dismissedUploadPromo;
};

} // namespace kestro
