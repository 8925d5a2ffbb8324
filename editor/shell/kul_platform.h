// What the editor asks of the platform. On Linux, as on Windows, there is no system colour
// scheme the editor follows, so "Automatic" appearance means light and the Appearance menu
// offers no "Automatic" entry.
#pragma once

#include <functional>

// Called once by the editor window after its child components exist.
void KULOnLoad();
// The system's colour-scheme mode (0 light, 1 dark); meaningful only when supported.
int KULSystemColourSchemeMode();
// Non-zero when the platform reports a system colour scheme.
int KULSupportsSystemColourSchemeMode();

// The standalone program's audio and MIDI settings dialog; `done` runs with its result when it
// closes. The dialog itself belongs to the standalone program's own code; where it is not
// shown (in the plug-in, and until the standalone program provides it) `done` runs at once
// with 0, so that nothing waits for a dialog that never opened.
void KULOpenAudioSettingsDialog(std::function<void(int)> done);

// Closes the standalone program's main window as its close button does (its state saved, then
// the program quits); does nothing in the plug-in.
void KULCloseWindow();
