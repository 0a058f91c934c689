// SPDX-License-Identifier: GPL-3.0-or-later
#include "Config.h"
#include "adapter_slots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace runvela;

// Holds one configuration form and finds its controls by object name. GoogleTest builds a new
// fixture for each test, so every test begins with an untouched form and may type or click without
// restoring it. Two tests read the starting values of lists and edits, and the others type, set
// text or click and then read the state back. Within one test the form is shared by all rows of
// its table, so a row must not depend on what an earlier one left behind.
class ConfigFormTest : public ::testing::Test {
protected:
    TConfigForm form;

    template <typename Control> Control* control(const char* name) {
        auto* found = form.findChild<Control*>(QLatin1String(name));
        // ASSERT_NE cannot be used in a function that returns a value, so a failed lookup is only
        // recorded and null is returned. Callers that go on to use the pointer need a check of
        // their own.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

struct ListCase {
    const char* name;
    // The order counts, because the lists are compared item by item and the index below is a
    // position in them.
    QStringList items;
    QString text;
    int index; // the slot's default index for this setting
};

TEST_F(ConfigFormTest, ListsOfferTheirItemsAndStartOnTheSlotDefaults) {
    const ListCase cases[] = {
        {"BaudRateCB",
         {"300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600",
          "115200", "230400", "460800", "921600"},
         "115200",
         slotDefaults::baudRateIndex},
        {"DataBitsCB", {"7 bits", "8 bits"}, "8 bits", slotDefaults::dataBitsIndex},
        {"StopBitsCB", {"1 bit", "2 bits"}, "1 bit", slotDefaults::stopBitsIndex},
        {"ParityCB", {"None", "Odd", "Even", "Mark", "Space"}, "None", slotDefaults::parityIndex},
        {"FlowControlCB",
         {"None", "RTS/CTS", "DTR/DSR", "XON/XOFF"},
         "None",
         slotDefaults::flowControlIndex},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* list = control<QComboBox>(c.name);
        ASSERT_NE(list, nullptr);
        // Also a condition for the check of lineEdit() below, which is null for a list that is not
        // editable.
        EXPECT_TRUE(list->isEditable());
        QStringList items;
        for (int i = 0; i < list->count(); ++i) {
            items << list->itemText(i);
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(list->currentText(), c.text);
        EXPECT_EQ(list->lineEdit()->text(), c.text);
        // The text of an editable list can differ from its selected item, so the index is checked
        // separately. "115200" is the eleventh baud rate, so its default index has to be 10.
        EXPECT_EQ(list->currentIndex(), c.index);
    }
}

TEST_F(ConfigFormTest, TypingIntoAListDoesNotAddToIt) {
    auto* list = control<QComboBox>("BaudRateCB");
    ASSERT_NE(list, nullptr);
    // Typing replaces the selected "115200"; otherwise the digits would be added to the text
    // already there.
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), "12345");
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(list->currentText(), "12345");
    // By default an editable QComboBox adds the typed text to its items on Return. "12345" is not
    // among the 14 rates, so an unchanged count shows that this is turned off.
    EXPECT_EQ(list->count(), 14);
}

TEST_F(ConfigFormTest, MaskedEditsStartWithTheirCharactersAndTimeouts) {
    struct Case {
        const char* name;
        QString text;
        // What the user sees, with the mask's blanks drawn: a timeout has six places, so "300" is
        // followed by three underscores, while text() leaves the blanks out.
        QString shown;
    };
    const Case cases[] = {
        {"XonME", "11", "11"},
        {"XoffME", "13", "13"},
        {"EventCharME", "00", "00"},
        {"ErrorCharME", "00", "00"},
        {"RxTimeoutME", "300", "300___"},
        {"TxTimeoutME", "300", "300___"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* edit = control<QLineEdit>(c.name);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), c.text);
        EXPECT_EQ(edit->displayText(), c.shown);
    }
}

// Character edits take exactly two letters or digits; a timeout takes one digit, then up to five
// more.
TEST_F(ConfigFormTest, MasksAcceptWhatTheyShouldAndNothingElse) {
    struct Case {
        const char* name;
        QString input;
        QString text;
        bool acceptable;
    };
    const Case cases[] = {
        {"XonME", "7F", "7F", true},
        {"XoffME", "aZ", "aZ", true},
        {"EventCharME", "123", "12", true},
        {"XonME", "7", "7", false},
        {"XonME", "", "", false},
        {"ErrorCharME", "1-", "1", false},
        {"ErrorCharME", " ", "", false},
        {"RxTimeoutME", "0", "0", true},
        {"RxTimeoutME", "300", "300", true},
        {"TxTimeoutME", "999999", "999999", true},
        {"TxTimeoutME", "1234567", "123456", true},
        {"RxTimeoutME", "", "", false},
        {"RxTimeoutME", "ab", "", false},
        {"TxTimeoutME", "-5", "5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " \"" + c.input.toStdString() + "\"");
        auto* edit = control<QLineEdit>(c.name);
        ASSERT_NE(edit, nullptr);
        // Replaces the whole content, so rows that use the same edit do not affect each other. The
        // mask filters the text on its way in: "-5" becomes "5", and "1234567" keeps its first six
        // digits.
        edit->setText(c.input);
        EXPECT_EQ(edit->text(), c.text);
        // Separate from the text, since a partial entry is kept but not accepted: "7" stays in
        // XonME although its second place is still empty.
        EXPECT_EQ(edit->hasAcceptableInput(), c.acceptable);
    }
}

// Each box switches its own character's edit and label, and only those.
TEST_F(ConfigFormTest, CharacterBoxesSwitchTheirOwnEditAndLabel) {
    struct Pair {
        const char* box;
        const char* edit;
        const char* label;
    };
    const Pair event{"EventCharCB", "EventCharME", "EventCharLabel"};
    const Pair error{"ErrorCharCB", "ErrorCharME", "ErrorCharLabel"};
    // Reports whether the edit is enabled and checks on the way that the label agrees, so each
    // call below covers both controls.
    const auto usable = [this](const Pair& pair) {
        const bool edit = control<QLineEdit>(pair.edit)->isEnabled();
        EXPECT_EQ(control<QLabel>(pair.label)->isEnabled(), edit) << pair.label;
        return edit;
    };
    const auto click = [this](const Pair& pair) {
        QTest::mouseClick(control<QCheckBox>(pair.box), Qt::LeftButton);
    };

    form.show();
    // Runs both orders on the same form. The four clicks take the pair through on/off, on/on,
    // off/on and off/off, so the second round starts with both boxes unchecked, as its first two
    // checks require.
    for (const auto& [first, second] : {std::pair{event, error}, std::pair{error, event}}) {
        SCOPED_TRACE(std::string("first ") + first.box);
        EXPECT_FALSE(usable(first));
        EXPECT_FALSE(usable(second));
        click(first);
        EXPECT_TRUE(usable(first));
        EXPECT_FALSE(usable(second));
        click(second);
        EXPECT_TRUE(usable(first));
        EXPECT_TRUE(usable(second));
        click(first);
        EXPECT_FALSE(usable(first));
        EXPECT_TRUE(usable(second));
        click(second);
        EXPECT_FALSE(usable(first));
        EXPECT_FALSE(usable(second));
    }
}

} // namespace
