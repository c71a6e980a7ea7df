/*
 * Loads QML into a shown window and drives it with synthetic input. A load sets the root and
 * window that the searches, clicks, keys and pictures then work on, so it has to succeed first.
 * Input calls run the event loop before they return, so a test can check their effects at once.
 * QML warnings and creation errors gather in one list that later loads add to.
 */
#include "qml_harness.h"

#include "await.h"

#include <QQmlComponent>
#include <QTest>

namespace test {

QStringList unnamedInteractive(QQuickItem *root)
{
    QStringList out;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        bool interactive = false;
        // The class name of a styled or QML-defined control is that of its most derived type, so
        // the base classes are searched too: a Button is recognised at QQuickAbstractButton.
        for (const QMetaObject *mo = item->metaObject(); mo && !interactive; mo = mo->superClass()) {
            const QByteArray name = mo->className();
            interactive = name == "QQuickAbstractButton" || name == "QQuickSlider" || name == "QQuickMouseArea";
        }
        if (interactive && item->objectName().isEmpty())
            out << QString::fromLatin1(item->metaObject()->className());
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return out;
}

QmlHarness::QmlHarness()
{
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&m_engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &warnings) {
        for (const auto &w : warnings)
            m_errors.append(w.toString());
    });
}

QmlHarness::~QmlHarness()
{
    // Runs before m_engine is destroyed, so an inline scene goes while its engine still exists.
    // After load() alone the pointer is null and the delete does nothing.
    delete m_ownedWindow;
}

bool QmlHarness::load(const QUrl &url)
{
    m_engine.load(url);
    if (m_engine.rootObjects().isEmpty())
        return false;
    m_root = m_engine.rootObjects().constFirst();
    m_window = qobject_cast<QQuickWindow *>(m_root);
    if (m_window) {
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window, kHangGuardMs);
    }
    // Reached only with a null window: a root that is not a window counts as a failed load,
    // although m_root stays set.
    return m_window != nullptr;
}

bool QmlHarness::loadModuleFile(const QString &relativePath)
{
    return load(QUrl(QStringLiteral("qrc:/Zelmora/") + relativePath));
}

bool QmlHarness::loadInline(const QByteArray &qml, const QVariantMap &properties)
{
    QQmlComponent component(&m_engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/Zelmora/test/Inline.qml")));
    QObject *obj = component.createWithInitialProperties(properties);
    if (!obj) {
        for (const auto &e : component.errors())
            m_errors.append(e.toString());
        return false;
    }
    m_root = obj;
    m_window = qobject_cast<QQuickWindow *>(obj);
    if (!m_window) {
        auto *item = qobject_cast<QQuickItem *>(obj);
        if (!item)
            return false;
        m_ownedWindow = new QQuickWindow;
        m_ownedWindow->resize(1280, 720);
        // The visual parent places the item in the scene but does not own it. The QObject parent
        // set below does, so deleting the window deletes the item as well.
        item->setParentItem(m_ownedWindow->contentItem());
        item->setSize(QSizeF(1280, 720));
        obj->setParent(m_ownedWindow);
        m_window = m_ownedWindow;
    } else {
        QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
        m_ownedWindow = m_window;
    }
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window, kHangGuardMs);
}

namespace {

// Views (ListView, Repeater) parent their delegates only as items, not as
// objects: walk both trees.
QObject *findIn(QObject *object, const QString &objectName)
{
    if (object->objectName() == objectName)
        return object;
    for (QObject *child : object->children())
        if (QObject *found = findIn(child, objectName))
            return found;
    // Children whose QObject parent is this item were already searched in the loop above. Skipping
    // them keeps nested subtrees from being walked again at every level.
    if (auto *item = qobject_cast<QQuickItem *>(object))
        for (QQuickItem *child : item->childItems())
            if (child->parent() != item)
                if (QObject *found = findIn(child, objectName))
                    return found;
    return nullptr;
}

} // namespace

QObject *QmlHarness::findObject(const QString &objectName) const
{
    if (!m_root)
        return nullptr;
    if (QObject *found = findIn(m_root, objectName))
        return found;
    // A window is not an item, so findIn() follows only its QObject children. Starting again at
    // the content item covers the visual tree.
    if (m_window && m_window->contentItem())
        return findIn(m_window->contentItem(), objectName);
    return nullptr;
}

QQuickItem *QmlHarness::find(const QString &objectName) const
{
    return qobject_cast<QQuickItem *>(findObject(objectName));
}

bool QmlHarness::click(const QString &objectName)
{
    QQuickItem *item = find(objectName);
    if (!item || !m_window || !item->isVisible())
        return false;
    // The click goes to a point in the window, not to the item, so whatever lies on top there
    // receives it. A true result means only that the event was sent.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    processEvents();
    return true;
}

void QmlHarness::keyClick(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, key, modifiers);
    processEvents();
}

void QmlHarness::typeText(const QString &text)
{
    // QTest::keyClicks is QWidget-only: one key event per character.
    for (QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
    processEvents();
}

bool QmlHarness::grab(const QString &path)
{
    return m_window && m_window->grabWindow().save(path);
}

} // namespace test
