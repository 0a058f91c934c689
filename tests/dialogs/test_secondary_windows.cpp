// SPDX-License-Identifier: GPL-3.0-or-later
#include "secondary_windows.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace runvela;

// Notes every window as it is created: a widget gets its Create event while it is being built.
class WindowCreationLog : public QObject {
public:
    // Addresses in the order of creation, which the test only compares.
    std::vector<QObject*> windows;

    // A filter on the application sees the events of objects that do not exist yet, so no window
    // need be known beforehand.
    WindowCreationLog() { qApp->installEventFilter(this); }
    ~WindowCreationLog() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast holds only for a widget, so isWidgetType() must come first; Qt::Dialog leaves
        // out plain child widgets.
        if (event->type() == QEvent::Create && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->windowType() == Qt::Dialog) {
            windows.push_back(watched);
        }
        // True would swallow the event before it reached the window.
        return false;
    }
};

TEST(SecondaryWindows, CreatedHiddenInOrderAndDestroyedAtExit) {
    std::vector<QObject*> created;
    {
        WindowCreationLog log;
        CreateSecondaryWindows();
        created = log.windows;
    }

    const std::vector<QObject*> expected{AboutBox, ConfigForm, InfoForm, ErrorForm};
    EXPECT_EQ(created, expected);
    for (QWidget* window : std::vector<QWidget*>{AboutBox, ConfigForm, InfoForm, ErrorForm}) {
        // An assertion, since the next lines dereference the pointer.
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isWindow()) << window->objectName().toStdString();
        EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
    }

    // A QPointer turns null when its object is deleted. These must be taken before the call: null
    // globals alone would not prove that the windows are gone.
    const std::vector<QPointer<QObject>> windows(expected.begin(), expected.end());
    DestroySecondaryWindows();
    for (const QPointer<QObject>& window : windows) {
        EXPECT_TRUE(window.isNull());
    }
    EXPECT_EQ(AboutBox, nullptr);
    EXPECT_EQ(ConfigForm, nullptr);
    EXPECT_EQ(InfoForm, nullptr);
    EXPECT_EQ(ErrorForm, nullptr);
}

} // namespace
