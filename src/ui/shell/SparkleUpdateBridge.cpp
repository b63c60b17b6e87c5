/*
 * Turns the updater's end-of-check reports into the notifying properties the interface binds to. A
 * found update sets availability and its display version, and no update clears both. A user
 * check's answer is republished. Each private setter writes and emits only when the value differs,
 * so the clear-then-set of an answer is what makes a repeated answer notify again.
 */
#include "ui/shell/SparkleUpdateBridge.h"

namespace kestro {

SparkleUpdateBridge::SparkleUpdateBridge(QObject *parent) : UpdaterDelegate(parent) {}

void SparkleUpdateBridge::setCheckForUpdatesHandler(Handler handler)
{
    m_checkForUpdatesHandler = std::move(handler);
    emit checkForUpdatesHandlerChanged();
}

void SparkleUpdateBridge::didFindValidUpdate(const QString &displayVersion)
{
    // Availability changes before the version, so a handler of isUpdateAvailableChanged still
    // reads the previous version at that moment.
    setUpdateAvailable(true);
    setAvailableVersion(displayVersion);
}

void SparkleUpdateBridge::didNotFindUpdate()
{
    setUpdateAvailable(false);
    // With nullopt, hasAvailableVersion turns false and the availableVersion property reads as an
    // empty string.
    setAvailableVersion(std::nullopt);
}

void SparkleUpdateBridge::updaterDidFindValidUpdate(const AppcastItem &item)
{
    didFindValidUpdate(item.displayVersion);
}

void SparkleUpdateBridge::updaterDidNotFindUpdate()
{
    didNotFindUpdate();
}

void SparkleUpdateBridge::updaterDidAnswerUserCheck(const QString &answer)
{
    // An answer equal to the last one is still news: it is announced again.
    setCheckAnswer(QString());
    setCheckAnswer(answer);
}

void SparkleUpdateBridge::checkForUpdates()
{
    setCheckAnswer(QString());
    // Copied first: the action may install a new handler while it runs.
    const Handler handler = m_checkForUpdatesHandler;
    // With no action installed, the call only clears the last answer.
    if (handler)
        handler();
}

void SparkleUpdateBridge::setUpdateAvailable(bool available)
{
    if (m_isUpdateAvailable == available)
        return;
    m_isUpdateAvailable = available;
    emit isUpdateAvailableChanged();
}

void SparkleUpdateBridge::setAvailableVersion(std::optional<QString> version)
{
    if (m_availableVersion == version)
        return;
    m_availableVersion = std::move(version);
    emit availableVersionChanged();
}

void SparkleUpdateBridge::setCheckAnswer(const QString &answer)
{
    if (m_checkAnswer == answer)
        return;
    m_checkAnswer = answer;
    emit checkAnswerChanged();
}

} // namespace kestro
