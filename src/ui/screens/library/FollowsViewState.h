#pragma once

#include "base/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestro {

class AppEnvironment;
class FollowsViewModel;

// What the following and followers screen keeps and starts: its FollowsViewModel, made once from
// the environment's follows service, the load for the signed-in profile each time the screen
// shows, the tab choice and each row's follow toggle. Main thread only.
class FollowsViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // Null until the environment is set.
    Q_PROPERTY(kestro::FollowsViewModel *viewModel READ viewModel NOTIFY viewModelChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("services/library/FollowsViewModel.h")

public:
    explicit FollowsViewState(QObject *parent = nullptr);
    ~FollowsViewState() override;

    AppEnvironment *environment() const;
    // The first environment makes the view model; it stays for the life of the screen.
    void setEnvironment(AppEnvironment *environment);
    FollowsViewModel *viewModel() const { return m_viewModel.get(); }

    // Loads for the profile signed in now (none asks for a sign-in); a newer load cancels the
    // one still running.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();
    // Shows tab `index` (0 following, 1 followers); any other index changes nothing.
    Q_INVOKABLE void selectTab(int index);
    // Follows or unfollows the creator for the signed-in profile; nothing when nobody is signed in.
    Q_INVOKABLE void toggle(const QString &creatorId);

signals:
    void environmentChanged();
    void viewModelChanged();

private:
    QPointer<AppEnvironment> m_environment;
    std::unique_ptr<FollowsViewModel> m_viewModel;
    std::unique_ptr<CancellationSource> m_screenLoad;
};

} // namespace kestro
