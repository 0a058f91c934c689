// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowKeys.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QPushButton>
#include <QShortcut>

namespace runvela {

namespace {

const char* const secondaryWindow = "runvelaSecondaryWindow";

// A window of its own reads as a frame to a screen reader, not as a filler in the application.
QAccessibleInterface* SecondaryWindowInterface(const QString& /*className*/, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWindow() || !widget->property(secondaryWindow).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

QPushButton* AddCloseButtonAndKeys(QWidget* window, QBoxLayout* buttons) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(SecondaryWindowInterface);
        return true;
    }();
    (void)factoryInstalled;
    window->setProperty(secondaryWindow, true);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);

    auto* keys = new QAction(QStringLiteral("Close"), window);
    keys->setObjectName(QStringLiteral("closeAction"));
    keys->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    keys->setShortcutContext(Qt::WindowShortcut);
    window->addAction(keys);
    QObject::connect(keys, &QAction::triggered, window, &QWidget::close);
    return close;
}

void OpenContextMenuFromKeyboard(QAbstractItemView* view) {
    for (QAction* action : view->actions())
        action->setShortcutVisibleInContextMenu(true);
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), view);
    menuKey->setContext(Qt::WidgetShortcut);
    QObject::connect(menuKey, &QShortcut::activated, view, [view] {
        // Below the current cell's top left corner, or at the top left of the cells without one.
        QWidget* cells = view->viewport();
        const QRect current = view->visualRect(view->currentIndex());
        const QPoint at = current.isValid() && cells->rect().intersects(current)
                              ? current.topLeft() + QPoint(0, current.height() / 2)
                              : QPoint(0, 0);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, cells->mapToGlobal(at));
        QCoreApplication::sendEvent(cells, &event);
    });
}

} // namespace runvela
