// The processor's own test programs are built without the editor window: their processors
// offer an editor (hasEditor() is true) but these programs never open it.
#include "processor/zorna_processor.h"

juce::AudioProcessorEditor* ZornaCreateEditor(ZornaProcessor*) { return nullptr; }
