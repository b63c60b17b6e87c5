#pragma once

#include "ui/shell/AppDestination.h"
#include "ui/shell/AppSection.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestro {

class RowListModel;

// The main window's place and history: the current section, the destinations pushed on its root
// screen, and the forward history that makes "forward" behave like a browser's.
//
// What the shell would do in observers of `section` and `path` happens here in the setters, so
// every way of changing them (QML, screens' callbacks, tests) keeps the history consistent.
class ShellNavigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppSections::AppSection section READ section WRITE selectSection NOTIFY sectionChanged)
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList path READ pathForQml NOTIFY pathChanged)
    Q_PROPERTY(QStringList pathKeys READ pathKeys NOTIFY pathChanged)
    Q_PROPERTY(int depth READ depth NOTIFY pathChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY pathChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY forwardStackChanged)
    Q_PROPERTY(bool isNavigatingForward READ isNavigatingForward NOTIFY isNavigatingForwardChanged)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused NOTIFY searchFocusedChanged)
    // The sections the sidebar lists, as rows: section, sectionTitle, sectionIcon.
    Q_PROPERTY(kestro::RowListModel *sidebarSections READ sidebarSections CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit ShellNavigation(QObject *parent = nullptr);
    ~ShellNavigation() override;

    AppSection section() const { return m_section; }
    QString sectionTitle() const { return appSection::title(m_section); }
    const QList<AppDestination> &path() const { return m_path; }
    const QList<AppDestination> &forwardStack() const { return m_forwardStack; }
    QStringList pathKeys() const;
    // The payload of the destination at `index` of the path, by its kind: an integer id (0 for a
    // text payload or no destination) or a text (empty for an integer payload), as plain values for
    // the pages. A page that read the destination's own text through QML (a variant sharing its
    // buffer) had that buffer freed twice when the engine went (Qt 6.4, seen under
    // AddressSanitizer); the text here is a copy of its own.
    Q_INVOKABLE double integerPayloadAt(int index) const;
    Q_INVOKABLE QString textPayloadAt(int index) const;
    int depth() const { return int(m_path.size()); }
    bool canGoBack() const { return !m_path.isEmpty(); }
    bool canGoForward() const { return !m_forwardStack.isEmpty(); }
    bool isNavigatingForward() const { return m_isNavigatingForward; }
    bool searchFocused() const { return m_searchFocused; }
    void setSearchFocused(bool focused);

    void push(const AppDestination &destination);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    Q_INVOKABLE void goHome();
    Q_INVOKABLE void selectSection(kestro::AppSections::AppSection section);
    Q_INVOKABLE void popToRoot();
    RowListModel *sidebarSections() const { return m_sidebarSections; }

    // The pushes screens' callbacks are bound to.
    Q_INVOKABLE void pushTrack(qint64 trackId) { push(AppDestination::track(trackId)); }
    Q_INVOKABLE void pushAppleMusic(const QString &catalogId) { push(AppDestination::appleMusic(catalogId)); }
    Q_INVOKABLE void pushPlaylist(const QString &playlistId) { push(AppDestination::playlist(playlistId)); }
    Q_INVOKABLE void pushAlbum(qint64 albumId) { push(AppDestination::album(albumId)); }
    Q_INVOKABLE void pushReviewer(const QString &handle) { push(AppDestination::reviewer(handle)); }
    Q_INVOKABLE void pushRoom(const QString &roomId) { push(AppDestination::room(roomId)); }
    Q_INVOKABLE void pushStudioEdit(qint64 trackId) { push(AppDestination::studioEdit(trackId)); }
    // The articles screen reports an article's kind ("album" or "playlist") with its id.
    Q_INVOKABLE void pushArticle(const QString &kind, qint64 articleId);

    Q_INVOKABLE QString titleOf(kestro::AppSections::AppSection section) const { return appSection::title(section); }
    Q_INVOKABLE QString iconOf(kestro::AppSections::AppSection section) const { return appSection::icon(section); }

signals:
    void sectionChanged();
    void pathChanged();
    void forwardStackChanged();
    void isNavigatingForwardChanged();
    void searchFocusedChanged();

private:
    void setPath(QList<AppDestination> path);
    void setForwardStack(QList<AppDestination> stack);
    void setIsNavigatingForward(bool navigating);
    QVariantList pathForQml() const;

    AppSection m_section = AppSection::Home;
    QList<AppDestination> m_path;
    QList<AppDestination> m_forwardStack;
    bool m_isNavigatingForward = false;
    bool m_searchFocused = false;
    RowListModel *m_sidebarSections;
};

} // namespace kestro
