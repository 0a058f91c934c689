// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's controls the run and the connect command use, and the status panel's colours.

namespace runvela {

enum class Control { Button1, Button2, Button3, GroupBox1, StringGrid1, CSpinEdit1, Edit1, Edit2, Edit3, Panel2 };

enum class PanelColour { BtnFace, White, Lime, Yellow, Red, Blue };

} // namespace runvela
