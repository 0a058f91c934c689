#include "Config.h"
#include "Error.h"
#include "Info.h"
#include "about.h"
#include "icons.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace runvela;

using DialogFactory = std::function<std::unique_ptr<QDialog>()>;

template <typename Dialog> DialogFactory factory() {
    return [] { return std::make_unique<Dialog>(); };
}

std::string nameOf(const QObject* object) {
    return object->objectName().toStdString();
}

TEST(Boxes, ButtonsCloseWithTheirResult) {
    struct Case {
        DialogFactory make;
        const char* button;
        QDialog::DialogCode result;
    };
    const Case cases[] = {
        {factory<TAboutBox>(), "OKButton", QDialog::Accepted},
        {factory<TConfigForm>(), "Button1", QDialog::Accepted},
        {factory<TConfigForm>(), "Button2", QDialog::Rejected},
        {factory<TInfoForm>(), "OKBtn", QDialog::Accepted},
        {factory<TErrorForm>(), "OKBtn", QDialog::Accepted},
    };
    for (const Case& c : cases) {
        const auto dialog = c.make();
        SCOPED_TRACE(nameOf(dialog.get()) + "." + c.button);
        auto* button = dialog->findChild<QPushButton*>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr);
        dialog->setResult(-1);
        dialog->show();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), c.result);
    }
}

TEST(Boxes, AboutBoxIsCentredOnTheScreenAndReturnAcceptsIt) {
    TAboutBox about;
    about.show();
    const QPoint offset =
        about.frameGeometry().center() - about.screen()->availableGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);

    about.setResult(-1);
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// Each control sits where it can be seen whole: inside its parent, clear of the other controls
// and of any group box painted over it, its caption fitting in its width.
TEST(Boxes, EveryCaptionFitsAndNoControlIsCovered) {
    for (const DialogFactory& make : {factory<TAboutBox>(), factory<TConfigForm>(),
                                      factory<TInfoForm>(), factory<TErrorForm>()}) {
        const auto dialog = make();
        for (QWidget* control : dialog->findChildren<QWidget*>()) {
            QWidget* parent = control->parentWidget();
            if (control->isWindow() ||
                (parent != dialog.get() && !qobject_cast<QGroupBox*>(parent))) {
                continue; // a control's own parts
            }
            SCOPED_TRACE(nameOf(dialog.get()) + "." + nameOf(control));
            EXPECT_TRUE(parent->rect().contains(control->geometry()));

            const QFontMetrics metrics = control->fontMetrics();
            if (auto* box = qobject_cast<QCheckBox*>(control)) {
                if (box->objectName() != QLatin1String("ErrorCharCB")) { // hidden on purpose
                    EXPECT_LE(box->sizeHint().width(), box->width());
                }
            } else if (auto* button = qobject_cast<QPushButton*>(control)) {
                EXPECT_LE(metrics.horizontalAdvance(button->text()) + 8, button->width());
            } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
                EXPECT_LE(metrics.horizontalAdvance(group->title()) + 16, group->width());
            } else if (auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_LE(label->sizeHint().width(), label->width());
            }

            if (qobject_cast<QGroupBox*>(control)) {
                continue; // group boxes lie over each other's edges by design
            }
            const QRect area(control->mapTo(dialog.get(), QPoint(0, 0)), control->size());
            for (QWidget* other : dialog->findChildren<QWidget*>()) {
                const bool sibling = other != control && other->parentWidget() == parent;
                const bool groupAbove =
                    qobject_cast<QGroupBox*>(other) && other != parent &&
                    other->parentWidget() == dialog.get() &&
                    dialog->children().indexOf(other) > dialog->children().indexOf(parent);
                if (sibling || groupAbove) {
                    const QRect otherArea(other->mapTo(dialog.get(), QPoint(0, 0)), other->size());
                    EXPECT_FALSE(area.intersects(otherArea)) << "overlaps " << nameOf(other);
                }
            }
        }
    }
}

TEST(Icons, WhiteSignsOnRedDiscs) {
    struct Case {
        const char* name;
        QPixmap icon;
        QPoint glyph;
    };
    const Case cases[] = {
        {"information", InfoIcon(), {16, 20}},
        {"error", ErrorIcon(), {16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.icon.size(), QSize(32, 32));
        const QImage image = c.icon.toImage();
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(c.glyph), QColor(Qt::white));
        const QColor disc = image.pixelColor(6, 16);
        EXPECT_EQ(disc.alpha(), 255);
        EXPECT_GT(disc.red(), 150);
        EXPECT_LT(disc.green(), 80);
    }
    const QList<QSize> sizes = ApplicationIcon().availableSizes();
    for (const int size : {16, 32, 48, 64, 128}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
}

} // namespace
