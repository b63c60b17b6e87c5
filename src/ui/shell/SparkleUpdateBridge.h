#pragma once

#include "platform/updater/Updater.h"

#include <QNetworkReply> // completes the updater's reply pointer for moc and type registration

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestro {

// Update availability as the interface sees it. The bridge is the updater's delegate: the updater
// reports the outcome of each check through the two delegate calls (and holds the bridge weakly);
// the application installs the action that starts a check the user asked for. The bridge itself
// talks to no network and stores nothing.
class SparkleUpdateBridge : public UpdaterDelegate
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One bridge per process; the application hands it to the root view.")
    Q_PROPERTY(bool isUpdateAvailable READ isUpdateAvailable NOTIFY isUpdateAvailableChanged)
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableVersionChanged)
    Q_PROPERTY(bool hasAvailableVersion READ hasAvailableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY checkForUpdatesHandlerChanged)
    // The updater's answer to the last check the user asked for, when it found nothing newer;
    // empty from the start of each check the interface starts.
    Q_PROPERTY(QString checkAnswer READ checkAnswer NOTIFY checkAnswerChanged)

public:
    using Handler = std::function<void()>;

    explicit SparkleUpdateBridge(QObject *parent = nullptr);

    bool isUpdateAvailable() const { return m_isUpdateAvailable; }
    const std::optional<QString> &availableVersion() const { return m_availableVersion; }
    QString availableVersionText() const { return m_availableVersion.value_or(QString()); }
    bool hasAvailableVersion() const { return m_availableVersion.has_value(); }

    const Handler &checkForUpdatesHandler() const { return m_checkForUpdatesHandler; }
    bool canCheckForUpdates() const { return bool(m_checkForUpdatesHandler); }
    // Actions cannot be compared, so every write notifies.
    void setCheckForUpdatesHandler(Handler handler);

    // The updater's delegate calls, on the main thread at the end of a check.
    void didFindValidUpdate(const QString &displayVersion);
    void didNotFindUpdate();
    void updaterDidFindValidUpdate(const AppcastItem &item) override;
    void updaterDidNotFindUpdate() override;
    void updaterDidAnswerUserCheck(const QString &answer) override;
    const QString &checkAnswer() const { return m_checkAnswer; }

    // The banner's button: starts a user-initiated check when the action is installed.
    Q_INVOKABLE void checkForUpdates();

signals:
    void isUpdateAvailableChanged();
    void availableVersionChanged();
    void checkForUpdatesHandlerChanged();
    void checkAnswerChanged();

private:
    void setUpdateAvailable(bool available);
    void setAvailableVersion(std::optional<QString> version);
    void setCheckAnswer(const QString &answer);

    bool m_isUpdateAvailable = false;
    std::optional<QString> m_availableVersion;
    Handler m_checkForUpdatesHandler;
    QString m_checkAnswer;
};

} // namespace kestro
