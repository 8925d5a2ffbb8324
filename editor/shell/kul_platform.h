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

// The two window hooks have one signature in both products and come from different sources:
// the standalone program links its own (standalone/zorna_standalone_app.cpp), the plug-in and
// the test programs the inert ones of kul_plugin_hooks.cpp.
//
// The standalone program's audio and MIDI settings dialog: true when a dialog was opened; then
// `onClose` runs once with its result when it closes. False (nothing opened, `onClose` dropped
// and never called) in the plug-in and wherever the program's window is missing.
bool KULOpenAudioSettingsDialog(std::function<void(int)>&& onClose);

// Closes the standalone program's main window as its close button does (its state saved, then
// the program quits); does nothing in the plug-in.
void KULCloseWindow();
