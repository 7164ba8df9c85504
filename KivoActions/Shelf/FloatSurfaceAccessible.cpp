/*
 * Gives assistive technologies a tree of the shelf's surface: the buttons of the current state
 * and, while expanded, an element for each file. An element keeps just a guarded surface pointer
 * and its file's URL and looks the rest up when asked, so it can outlive both. children() prunes
 * and fills a cache of registered elements, and counting, lookup and indexing all go through it.
 * install() has to run before Qt first asks for a surface's interface, as Qt keeps the one it
 * made.
 */
#include "KivoActions/Shelf/FloatSurfaceAccessible.h"

#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoActions/Shelf/FloatSurface.h"
#include "KivoActions/ActionsText.h"

#include <QtWidgets/QPushButton>

namespace kivo {

ShelfFileAccessibilityElement::ShelfFileAccessibilityElement(FloatSurface* surface, QUrl url)
    : m_surface(surface)
    , m_url(std::move(url))
{
}

bool ShelfFileAccessibilityElement::isValid() const
{
    return !m_surface.isNull();
}

QWindow* ShelfFileAccessibilityElement::window() const
{
    return m_surface ? m_surface->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ShelfFileAccessibilityElement::parent() const
{
    return m_surface ? QAccessible::queryAccessibleInterface(m_surface.data()) : nullptr;
}

QString ShelfFileAccessibilityElement::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name)
        return lastPathComponent(m_url);
    // The folder is the URL without its file name: /home/a/Docs/x.pdf gives /home/a/Docs.
    if (kind == QAccessible::Description || kind == QAccessible::Help)
        return QUrl(m_url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)).toLocalFile();
    return {};
}

QRect ShelfFileAccessibilityElement::rect() const
{
    if (!m_surface)
        return {};
    // Looked up by URL on each call, since indexes shift as files come and go. The surface's local
    // frame is mapped to the screen coordinates Qt expects; a file that has left gives an empty
    // rectangle.
    const auto& items = m_surface->shelf().items();
    for (int i = 0; i < int(items.size()); ++i) {
        if (items[i].url == m_url) {
            const QRect frame = m_surface->itemRect(i);
            return QRect(m_surface->mapToGlobal(frame.topLeft()), frame.size());
        }
    }
    return {};
}

QAccessible::State ShelfFileAccessibilityElement::state() const
{
    QAccessible::State state;
    state.selectable = true;
    state.selected = m_surface && m_surface->shelf().state().selection.count(m_url) != 0;
    state.invalid = !m_surface;
    return state;
}

void* ShelfFileAccessibilityElement::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the pointer turns into void*: the action interface is a second
    // base class, so its address can differ from the element's.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QString ShelfFileAccessibilityElement::removeActionName()
{
    return QString::fromStdString(actionsShelfText("Remove from shelf"));
}

QStringList ShelfFileAccessibilityElement::actionNames() const
{
    return { pressAction(), removeActionName() };
}

void ShelfFileAccessibilityElement::doAction(const QString& actionName)
{
    if (!m_surface)
        return;
    // Compared with the same strings actionNames() hands out, so both must take them from the same
    // functions; an unknown name does nothing.
    if (actionName == pressAction())
        m_surface->toggleSelection(m_url);
    else if (actionName == removeActionName())
        m_surface->removeFromShelf(m_url);
}

FloatSurfaceAccessible::FloatSurfaceAccessible(FloatSurface* surface)
    : QAccessibleWidget(surface, QAccessible::Grouping, surface->accessibleName())
{
}

FloatSurfaceAccessible::~FloatSurfaceAccessible()
{
    for (const auto& [url, id] : m_fileElements)
        QAccessible::deleteAccessibleInterface(id);
}

FloatSurface* FloatSurfaceAccessible::surface() const
{
    return static_cast<FloatSurface*>(widget());
}

std::vector<QAccessibleInterface*> FloatSurfaceAccessible::children() const
{
    FloatSurface* view = surface();
    auto of = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); };
    if (view->shelf().state().isCollapsed)
        return { of(view->expandButton()) };
    // Elements of files that left the shelf go; the others are kept.
    const auto& items = view->shelf().items();
    for (auto it = m_fileElements.begin(); it != m_fileElements.end();) {
        bool present = std::any_of(items.begin(), items.end(), [&](const FileItem& item) { return item.url == it->first; });
        if (present) {
            ++it;
        } else {
            // Deleting by id also drops Qt's cache entry; pointers to this element handed out
            // earlier are dead from here on.
            QAccessible::deleteAccessibleInterface(it->second);
            it = m_fileElements.erase(it);
        }
    }
    // The order here is the child index: with two files, grid, list and collapse are 0 to 2, the
    // files 3 and 4, actions 5 and clear 6.
    std::vector<QAccessibleInterface*> list { of(view->gridButton()), of(view->listButton()), of(view->collapseButton()) };
    for (const FileItem& item : items) {
        auto found = m_fileElements.find(item.url);
        // Reusing the registered element keeps its address the same across calls, which
        // indexOfChild() relies on when it compares pointers.
        if (found == m_fileElements.end())
            found = m_fileElements.emplace(item.url, QAccessible::registerAccessibleInterface(new ShelfFileAccessibilityElement(view, item.url))).first;
        list.push_back(QAccessible::accessibleInterface(found->second));
    }
    list.push_back(of(view->actionsButton()));
    list.push_back(of(view->clearButton()));
    return list;
}

int FloatSurfaceAccessible::childCount() const
{
    return int(children().size());
}

QAccessibleInterface* FloatSurfaceAccessible::child(int index) const
{
    const auto list = children();
    return index >= 0 && index < int(list.size()) ? list[index] : nullptr;
}

int FloatSurfaceAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto list = children();
    auto found = std::find(list.begin(), list.end(), child);
    return found == list.end() ? -1 : int(found - list.begin());
}

void FloatSurfaceAccessible::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
        // Qt passes the class name with its namespace, so the literal has to follow any rename;
        // null leaves other objects to other factories.
        if (className == QLatin1String("kivo::FloatSurface") && object && object->isWidgetType())
            return new FloatSurfaceAccessible(static_cast<FloatSurface*>(object));
        return nullptr;
    });
}

}
