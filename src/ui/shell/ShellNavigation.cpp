#include "ui/shell/ShellNavigation.h"

#include "RowListModel.h"

namespace kestro {

ShellNavigation::ShellNavigation(QObject *parent)
    : QObject(parent)
    , m_sidebarSections(new RowListModel({"section", "sectionTitle", "sectionIcon"}, this))
{
    QList<RowListModel::Row> rows;
    for (const AppSection section : appSection::sidebarCases()) {
        rows.append({{"section", static_cast<int>(section)},
                     {"sectionTitle", appSection::title(section)},
                     {"sectionIcon", appSection::icon(section)}});
    }
    m_sidebarSections->setRows(rows);
}

ShellNavigation::~ShellNavigation() = default;

QStringList ShellNavigation::pathKeys() const
{
    QStringList keys;
    keys.reserve(m_path.size());
    for (const auto &destination : m_path)
        keys.append(destination.key());
    return keys;
}

void ShellNavigation::setSearchFocused(bool focused)
{
    if (m_searchFocused == focused)
        return;
    m_searchFocused = focused;
    emit searchFocusedChanged();
}

void ShellNavigation::push(const AppDestination &destination)
{
    auto path = m_path;
    path.append(destination);
    setPath(std::move(path));
}

void ShellNavigation::goBack()
{
    if (m_path.isEmpty())
        return;
    auto path = m_path;
    const AppDestination left = path.takeLast();
    setPath(std::move(path));
    auto forward = m_forwardStack;
    forward.append(left);
    setForwardStack(std::move(forward));
}

void ShellNavigation::goForward()
{
    if (m_forwardStack.isEmpty())
        return;
    auto forward = m_forwardStack;
    const AppDestination next = forward.takeLast();
    setForwardStack(std::move(forward));
    // Raised before the append so the path setter can tell this growth from a push.
    setIsNavigatingForward(true);
    auto path = m_path;
    path.append(next);
    setPath(std::move(path));
}

void ShellNavigation::goHome()
{
    selectSection(AppSection::Home);
    // Unlike selecting the current section, the home button always starts over.
    setPath({});
    setForwardStack({});
    setSearchFocused(false);
}

void ShellNavigation::selectSection(AppSection section)
{
    if (m_section == section)
        return;
    m_section = section;
    // A new section starts at its root screen with no history either way.
    setPath({});
    setForwardStack({});
    setSearchFocused(false);
    emit sectionChanged();
}

void ShellNavigation::popToRoot()
{
    setPath({});
}

void ShellNavigation::pushArticle(const QString &kind, qint64 articleId)
{
    if (kind == QLatin1String("album"))
        push(AppDestination::albumArticle(articleId));
    else if (kind == QLatin1String("playlist"))
        push(AppDestination::playlistArticle(articleId));
}

void ShellNavigation::setPath(QList<AppDestination> path)
{
    if (m_path == path)
        return;
    const bool grew = path.size() > m_path.size();
    m_path = std::move(path);
    // A push invalidates the forward history, as in a browser; a forward step's own growth does not.
    if (grew && !m_isNavigatingForward)
        setForwardStack({});
    setIsNavigatingForward(false);
    // Any move elsewhere ends the search field's focus, which closes the search overlay.
    setSearchFocused(false);
    emit pathChanged();
}

void ShellNavigation::setForwardStack(QList<AppDestination> stack)
{
    if (m_forwardStack == stack)
        return;
    m_forwardStack = std::move(stack);
    emit forwardStackChanged();
}

void ShellNavigation::setIsNavigatingForward(bool navigating)
{
    if (m_isNavigatingForward == navigating)
        return;
    m_isNavigatingForward = navigating;
    emit isNavigatingForwardChanged();
}

double ShellNavigation::integerPayloadAt(int index) const
{
    if (index < 0 || index >= m_path.size() || !m_path.at(index).hasIntegerPayload())
        return 0;
    return double(m_path.at(index).integerPayload());
}

QString ShellNavigation::textPayloadAt(int index) const
{
    if (index < 0 || index >= m_path.size() || m_path.at(index).hasIntegerPayload())
        return {};
    // A buffer of its own: see the header.
    const QString text = m_path.at(index).textPayload();
    return QString(text.constData(), text.size());
}

QVariantList ShellNavigation::pathForQml() const
{
    QVariantList list;
    list.reserve(m_path.size());
    for (const auto &destination : m_path)
        list.append(QVariant::fromValue(destination));
    return list;
}

} // namespace kestro
