// SPDX-License-Identifier: GPL-3.0-or-later
#include "Config.h"
#include "Error.h"
#include "Info.h"
#include "about.h"
#include "icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace runvela;

using DialogFactory = std::function<std::unique_ptr<QDialog>()>;

// Yields a maker rather than a dialog, so a table row can name a dialog type and the loop builds a
// fresh instance when it reaches that row. The tables below pair such makers with expected values,
// and no state left by one row's dialog reaches the next. The type must have a default constructor
// and derive from QDialog, because the unique_ptr is converted to one holding the base class.
template <typename Dialog> DialogFactory factory() {
    return [] { return std::make_unique<Dialog>(); };
}

// Gives a std::string so that the name can be joined with + to the other parts of a trace message.
std::string nameOf(const QObject* object) {
    return object->objectName().toStdString();
}

// Clicked, or focused and pressed with Enter, Return or Space, a button closes with its result.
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
    enum class Press { click, enter, returnKey, space };
    for (const Case& c : cases) {
        // The five rows and four ways of pressing make 20 rounds, each with its own dialog, since
        // a successful press closes it.
        for (const Press press : {Press::click, Press::enter, Press::returnKey, Press::space}) {
            const auto dialog = c.make();
            SCOPED_TRACE(nameOf(dialog.get()) + "." + c.button + " " +
                         std::to_string(static_cast<int>(press)));
            // The lookup goes by object name and type together, so a control of that name that is
            // not a QPushButton also gives null.
            auto* button = dialog->findChild<QPushButton*>(QLatin1String(c.button));
            ASSERT_NE(button, nullptr);
            // A new QDialog already has the result 0, which equals Rejected, so an untouched
            // dialog would pass the Cancel row. With -1, which is neither code, the final check
            // proves that the press set the result.
            dialog->setResult(-1);
            dialog->show();
            QApplication::setActiveWindow(dialog.get());
            // Keyboard focus takes effect only in an active window, and activation arrives through
            // the event loop. Without this wait, setFocus below might not yet have given the
            // button the focus.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            button->setFocus();
            switch (press) {
            case Press::click:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            case Press::enter:
                // Key_Enter is the key on the numeric pad, whose real presses carry this modifier;
                // Key_Return in the next case is the main keyboard's key.
                QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
                break;
            case Press::returnKey:
                QTest::keyClick(button, Qt::Key_Return);
                break;
            case Press::space:
                // QPushButton acts on Space when the key is released, so the press and release
                // that keyClick sends are both needed.
                QTest::keyClick(button, Qt::Key_Space);
                break;
            }
            EXPECT_FALSE(dialog->isVisible());
            // Closing only hides the dialog; the unique_ptr still owns it, so the result can be
            // read here.
            EXPECT_EQ(dialog->result(), c.result);
        }
    }
}

// Every secondary window is painted in button face, whatever the style's own window colour.
TEST(Boxes, BackgroundIsButtonFace) {
    const QColor btnFace(0xF0, 0xF0, 0xF0);
    for (const DialogFactory& make : {factory<TAboutBox>(), factory<TConfigForm>(),
                                      factory<TInfoForm>(), factory<TErrorForm>()}) {
        const auto dialog = make();
        SCOPED_TRACE(nameOf(dialog.get()));
        // The palette tells which colour is asked for; the pixel check below tells which one is
        // really drawn, as a style may paint something else.
        EXPECT_EQ(dialog->palette().color(QPalette::Window), btnFace);
        // A corner no control covers, as painted.
        const QImage image = dialog->grab().toImage();
        // Taken one pixel in from the last column and row: for an image of 218 by 120 this is the
        // pixel (216, 118). The image's own size is used, so the point stays in the corner when
        // the screen scales its pixels.
        EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), btnFace);
    }
}

// The warning box's text: plain text, wrapped at a readable width; a long word or a very long
// line cannot push the box or its button off the screen; a short text keeps the box's own size.
TEST(Boxes, MessageGrowsTheBoxToHoldItsLinesAndNoMore) {
    struct Case {
        const char* name;
        QStringList lines;
        // True demands the exact design geometry at the end of the loop; false leaves the size
        // uncompared and does not demand that the box has grown.
        bool designSize;
    };
    // The long line is 300 times five characters, 1500 in all, with a space to break at after each
    // word; the long word is 10000 characters without a single space.
    const Case cases[] = {
        {"short", {QStringLiteral("Short.")}, true},
        {"markup", {QStringLiteral("<b>5</b> <img src=\"/etc/hostname\">")}, false},
        {"three lines",
         {QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.")},
         false},
        {"long line", {QStringLiteral("word ").repeated(300)}, false},
        {"long word", {QString(10000, QLatin1Char('x'))}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInfoForm box;
        box.setMessage(c.lines);
        box.show();
        const QRect screen = box.screen()->availableGeometry();
        // With automatic format detection, a QLabel would take the markup case for rich text and
        // interpret its tags instead of showing them.
        EXPECT_EQ(box.Text->textFormat(), Qt::PlainText);
        // Only the first ten characters are compared, so a change further along a long text does
        // not fail the check. For "Short." this is the whole line.
        EXPECT_TRUE(box.Text->text().startsWith(c.lines.first().left(10)));
        // The 80 is the label's left position in the box, the same one that CaptionsSizesAndTexts
        // expects, so the bound has to grow with it.
        EXPECT_LE(box.width(), TInfoForm::maxTextWidth + 80 + 24 + 1);
        EXPECT_LE(box.height(), screen.height());
        EXPECT_TRUE(box.rect().contains(box.Text->geometry()));
        EXPECT_TRUE(box.rect().contains(box.OKBtn->geometry()));
        // QRect::bottom() is the last row inside the label, so a button starting on the very next
        // row passes. At the design position, y = 64, the label may reach row 63 at most.
        EXPECT_GT(box.OKBtn->y(), box.Text->geometry().bottom());
        // The label shows all it holds: its width holds the widest line, its height every line.
        EXPECT_LE(box.Text->heightForWidth(box.Text->width()) > 0
                      ? box.Text->heightForWidth(box.Text->width())
                      : box.Text->sizeHint().height(),
                  box.Text->height());
        if (c.designSize) {
            EXPECT_EQ(box.size(), QSize(260, 135));
            EXPECT_EQ(box.OKBtn->geometry(), QRect(88, 64, 75, 25));
        }
    }
}

TEST(Boxes, CaptionsSizesAndTexts) {
    struct Window {
        DialogFactory make;
        const char* caption;
        QSize size;
    };
    const Window windows[] = {
        {factory<TAboutBox>(), "About", {218, 120}},
        {factory<TConfigForm>(), "Configuration", {482, 342}},
        {factory<TInfoForm>(), "Warning", {260, 135}},
        {factory<TErrorForm>(), "Error", {259, 135}},
    };
    for (const Window& w : windows) {
        const auto dialog = w.make();
        EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(w.caption));
        // The dialog has not been shown, so this is the size its constructor gave it.
        EXPECT_EQ(dialog->size(), w.size) << w.caption;
    }

    // window, control, text, position (left, top)
    struct Control {
        DialogFactory make;
        const char* name;
        const char* text;
        // An empty position means that it is not checked. QPoint counts as null only when both
        // coordinates are 0, so {0, 16} is still compared.
        QPoint position;
    };
    const Control controls[] = {
        {factory<TAboutBox>(), "Label1", "PELLAPP Test Program", {65, 16}},
        {factory<TAboutBox>(), "Label2", "Version 1.0", {65, 32}},
        {factory<TAboutBox>(), "OKButton", "OK", {70, 74}},
        {factory<TConfigForm>(), "OptionsGB", "Data", {0, 16}},
        {factory<TConfigForm>(), "FlowControlGB", "Handshaking", {167, 16}},
        {factory<TConfigForm>(), "SpecialCharsCB", "Special Chars", {344, 16}},
        {factory<TConfigForm>(), "TimeoutsGB", "Timeouts", {0, 162}},
        {factory<TConfigForm>(), "EventsGB", "Events", {167, 162}},
        {factory<TConfigForm>(), "RtsCB", "RTS: ", {}},
        {factory<TConfigForm>(), "DtrCB", "DTR:", {}},
        {factory<TConfigForm>(), "RxCharCB", "QV_EVENT_RXCHAR", {}},
        {factory<TConfigForm>(), "ModemStatCB", "QV_EVENT_MODEM_STAT", {}},
        {factory<TConfigForm>(), "ErrorCharCB", "ErrorCharCB", {}},
        {factory<TConfigForm>(), "EventCharLabel", "Event:", {}},
        {factory<TConfigForm>(), "ErrorCharLabel", "Error:", {}},
        {factory<TConfigForm>(), "Button1", "OK", {152, 272}},
        {factory<TConfigForm>(), "Button2", "Cancel", {272, 272}},
        {factory<TInfoForm>(), "Text", "Text", {80, 24}},
        {factory<TInfoForm>(), "OKBtn", "OK", {88, 64}},
        {factory<TErrorForm>(), "Text", "Text", {80, 24}},
        {factory<TErrorForm>(), "OKBtn", "OK", {88, 64}},
    };
    for (const Control& c : controls) {
        const auto dialog = c.make();
        // The search goes through all levels, so controls inside group boxes are found as well as
        // those placed directly on the dialog.
        const auto* widget = dialog->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        // Stays empty for a widget of none of the three kinds below, and the comparison then
        // fails, because no row expects an empty text. QAbstractButton covers both push buttons
        // and check boxes.
        QString text;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text();
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            text = group->title();
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.name;
        if (!c.position.isNull()) {
            // pos() is relative to the control's parent, not to the screen.
            EXPECT_EQ(widget->pos(), c.position) << c.name;
        }
    }

    const TConfigForm config;
    const auto checked = [&](const char* name) {
        return config.findChild<QCheckBox*>(QLatin1String(name))->isChecked();
    };
    EXPECT_TRUE(checked("RtsCB"));
    EXPECT_TRUE(checked("DtrCB"));
    EXPECT_FALSE(checked("RxCharCB"));
    EXPECT_FALSE(checked("ModemStatCB"));
    // The character boxes must start unchecked: CharacterBoxesSwitchTheirOwnEditAndLabel counts on
    // its first click to switch an edit on.
    EXPECT_FALSE(checked("EventCharCB"));
    EXPECT_FALSE(checked("ErrorCharCB"));
}

TEST(Boxes, AboutBoxIsCentredOnTheScreenAndReturnAcceptsIt) {
    TAboutBox about;
    about.show();
    const QPoint offset =
        about.frameGeometry().center() - about.screen()->availableGeometry().center();
    // Centres are whole pixels, so halving odd sizes may round each axis differently. One pixel
    // off in x and one in y gives a length of 2 and still passes.
    EXPECT_LE(offset.manhattanLength(), 2);

    about.setResult(-1);
    // The key goes to the dialog itself rather than to its button, so this tests the dialog's own
    // handling of Return.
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
            // Keeps the widgets whose parent is the dialog or a group box. The line edit inside a
            // combo box, for example, has the combo box as its parent and is skipped.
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
                // The 8 pixels are room beside the caption: in a button 75 wide, the text may take
                // up to 67.
                EXPECT_LE(metrics.horizontalAdvance(button->text()) + 8, button->width());
            } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
                EXPECT_LE(metrics.horizontalAdvance(group->title()) + 16, group->width());
            } else if (auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_LE(label->sizeHint().width(), label->width());
            }

            // Skipped only as the control under test; a group box still takes part below as the
            // other widget, so one that covers a plain control is reported.
            if (qobject_cast<QGroupBox*>(control)) {
                continue; // group boxes lie over each other's edges by design
            }
            // Positions are relative to different parents, so both rectangles are mapped to the
            // dialog before they are compared.
            const QRect area(control->mapTo(dialog.get(), QPoint(0, 0)), control->size());
            for (QWidget* other : dialog->findChildren<QWidget*>()) {
                const bool sibling = other != control && other->parentWidget() == parent;
                // Qt paints later children over earlier ones, so a group box that follows the
                // control's own in the dialog's list would cover it where they overlap. For a
                // control placed directly on the dialog, indexOf(parent) is -1, but such group
                // boxes are its siblings already.
                const bool groupAbove =
                    qobject_cast<QGroupBox*>(other) && other != parent &&
                    other->parentWidget() == dialog.get() &&
                    dialog->children().indexOf(other) > dialog->children().indexOf(parent);
                if (sibling || groupAbove) {
                    const QRect otherArea(other->mapTo(dialog.get(), QPoint(0, 0)), other->size());
                    // Rectangles that merely touch share no pixel and do not intersect.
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
        // A pixel that must lie on the white sign; it differs by icon because the two signs are
        // not white in the same places.
        QPoint glyph;
    };
    const Case cases[] = {
        {"information", InfoIcon(), {16, 20}},
        {"error", ErrorIcon(), {16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test on a wrong size, since the fixed coordinates below are only valid in an
        // image of 32 by 32.
        ASSERT_EQ(c.icon.size(), QSize(32, 32));
        const QImage image = c.icon.toImage();
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(c.glyph), QColor(Qt::white));
        // Left of the centre on the middle row: inside the disc but clear of the sign.
        const QColor disc = image.pixelColor(6, 16);
        EXPECT_EQ(disc.alpha(), 255);
        EXPECT_GT(disc.red(), 150);
        // Limits rather than an exact shade, so the red may be adjusted: (200, 0, 0) passes, while
        // white fails on its green.
        EXPECT_LT(disc.green(), 80);
    }
    const QList<QSize> sizes = ApplicationIcon().availableSizes();
    // These sizes must be present; further ones do not fail the test.
    for (const int size : {16, 32, 48, 64, 128}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
}

} // namespace
