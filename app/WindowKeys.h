// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard in the windows Runvela adds beside the main one: each closes with a button, Esc and
// Ctrl+W, and a table's context menu opens from the keyboard as well as with the mouse.

class QAbstractItemView;
class QAction;
class QBoxLayout;
class QPushButton;
class QWidget;

namespace runvela {

// Puts a "Close" button at the end of `buttons` and lets Esc and Ctrl+W close `window` as it does.
// The window reads as a frame to a screen reader.
QPushButton* AddCloseButtonAndKeys(QWidget* window, QBoxLayout* buttons);

// A button that triggers `action`, named after it ("CopyTableButton"), enabled as it is.
QPushButton* ButtonFor(QAction* action, QWidget* parent);

// Shift+F10 opens the view's context menu at its current cell, as the Menu key does, for keyboards
// without that key; each item of the menu shows its shortcut. Call it once the menu's actions are
// added.
void OpenContextMenuFromKeyboard(QAbstractItemView* view);

} // namespace runvela
