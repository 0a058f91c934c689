// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowKeys.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

namespace runvela {

namespace {

// Name of the dynamic property that ties the two halves of the code together:
// AddCloseButtonAndKeys sets it on a window, and SecondaryWindowInterface looks for it when Qt
// asks for that window's accessible interface. A widget without the property yields an invalid
// QVariant, which reads as false.
const char* const secondaryWindow = "runvelaSecondaryWindow";

// A window of its own reads as a frame to a screen reader, not as a filler in the application.
QAccessibleInterface* SecondaryWindowInterface(const QString& /*className*/, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Null declines the object, so that Qt goes on to its other factories; child widgets and
    // unmarked windows keep their usual interface.
    if (widget == nullptr || !widget->isWindow() || !widget->property(secondaryWindow).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

// The application as a screen reader walks it: its windows on screen. Qt's own lists every
// top-level window it has made, so a closed window's buttons could still be pressed through it.
class ShownWindowsInterface : public QAccessibleObject {
public:
    ShownWindowsInterface() : QAccessibleObject(qApp) {}

    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return static_cast<int>(shown().size()); }
    // The list is built afresh at each call, so an index from an earlier childCount() may have
    // gone stale when a window closed; out of range gives null.
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> windows = shown();
        return index >= 0 && index < windows.size() ? windows.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The cast only satisfies QList's element type, as the pointers are merely compared; a
        // window not on screen gives -1.
        return static_cast<int>(shown().indexOf(const_cast<QAccessibleInterface*>(child)));
    }
    QAccessibleInterface* focusChild() const override {
        QWindow* focus = QGuiApplication::focusWindow();
        return focus != nullptr ? focus->accessibleRoot() : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return QGuiApplication::applicationName();
        if (t == QAccessible::Description)
            return QGuiApplication::applicationFilePath();
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }

private:
    static QList<QAccessibleInterface*> shown() {
        QList<QAccessibleInterface*> windows;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->type() == Qt::Popup || w->type() == Qt::Desktop || !w->isVisible())
                continue;
            // A window may have no accessible root, or one whose object is already gone; neither
            // is listed.
            if (QAccessibleInterface* root = w->accessibleRoot(); root != nullptr && root->object())
                windows.append(root);
        }
        return windows;
    }
};

// Qt keeps and later deletes the interface returned here, so it is made with new and not held on
// to.
QAccessibleInterface* ApplicationInterface(const QString& /*className*/, QObject* object) {
    return object != nullptr && object == qApp ? new ShownWindowsInterface : nullptr;
}

// Before anything asks for the application's interface, which is made once.
void InstallInterfaces() {
    QAccessible::installFactory(ApplicationInterface);
    QAccessible::installFactory(SecondaryWindowInterface);
}
// Registers the function to run as the application object is constructed, ahead of any window made
// after it.
Q_COREAPP_STARTUP_FUNCTION(InstallInterfaces)

} // namespace

QPushButton* AddCloseButtonAndKeys(QWidget* window, QBoxLayout* buttons) {
    // Must be set before the window's interface is first asked for, since Qt caches the interface
    // it gets.
    window->setProperty(secondaryWindow, true);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);

    auto* keys = new QAction(QStringLiteral("Close"), window);
    keys->setObjectName(QStringLiteral("closeAction"));
    keys->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    // The keys work whichever child of the window has the focus; the action must also be added to
    // the window, or its shortcuts would never fire.
    keys->setShortcutContext(Qt::WindowShortcut);
    window->addAction(keys);
    QObject::connect(keys, &QAction::triggered, window, &QWidget::close);
    return close;
}

QPushButton* ButtonFor(QAction* action, QWidget* parent) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    // The signal below reports only later changes, so the present state is copied first. The text
    // is copied once and does not follow the action.
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    return button;
}

void OpenContextMenuFromKeyboard(QAbstractItemView* view) {
    for (QAction* action : view->actions())
        action->setShortcutVisibleInContextMenu(true);
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), view);
    // Only while the view itself has the focus, not a cell's editor or another widget.
    menuKey->setContext(Qt::WidgetShortcut);
    QObject::connect(menuKey, &QShortcut::activated, view, [view] {
        // Below the current cell's top left corner, or at the top left of the cells without one.
        QWidget* cells = view->viewport();
        const QRect current = view->visualRect(view->currentIndex());
        // A current cell scrolled out of sight counts as none. A visible cell at (40, 48) that is
        // 24 high gives (40, 60).
        const QPoint at = current.isValid() && cells->rect().intersects(current)
                              ? current.topLeft() + QPoint(0, current.height() / 2)
                              : QPoint(0, 0);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, cells->mapToGlobal(at));
        // Delivered before the call returns, so the event can live on the stack. It goes to the
        // viewport, whose coordinates `at` is in.
        QCoreApplication::sendEvent(cells, &event);
    });
}

} // namespace runvela
