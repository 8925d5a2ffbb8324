// A source of per-note detune from outside the engine (an external tuning service).
#pragma once

// Implemented by the processor while external tuning is on; the voice renderer asks it once
// per voice and block with the voice's current note. It must not block: it is called on the
// audio thread.
class ZornaExternalTuner {
public:
    // Detune of MIDI note `note` in hundredths of a semitone (0 when no tuning source is
    // connected).
    virtual short ZornaExternalTunerDetuned(unsigned char note) const = 0;
};
