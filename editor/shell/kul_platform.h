// What the editor asks of the platform. On Linux, as on Windows, there is no system colour
// scheme the editor follows, so "Automatic" appearance means light and the Appearance menu
// offers no "Automatic" entry.
#pragma once

// Called once by the editor window after its child components exist.
void KULOnLoad();
// The system's colour-scheme mode (0 light, 1 dark); meaningful only when supported.
int KULSystemColourSchemeMode();
// Non-zero when the platform reports a system colour scheme.
int KULSupportsSystemColourSchemeMode();
