// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four secondary windows: created hidden at start-up, one process-wide reference each, kept
// until the program ends. The program itself never shows them.

#include "Config.h"
#include "Error.h"
#include "Info.h"
#include "about.h"

namespace runvela {

extern TAboutBox* AboutBox;
extern TConfigForm* ConfigForm;
extern TInfoForm* InfoForm;
extern TErrorForm* ErrorForm;

// Creates the About box, the configuration dialog, the warning box and the error box, in that
// order, all hidden. Call once, after the main window is created.
void CreateSecondaryWindows();

// Deletes them in the reverse order and clears the references; call after the event loop ends,
// while the application object still exists.
void DestroySecondaryWindows();

} // namespace runvela
