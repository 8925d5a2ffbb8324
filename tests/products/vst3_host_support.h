// What the console VST3 host tests share: loading the freshly built bundle, running the host's
// message loop, reading the plug-in's document out of the host's saved state, and looking at
// and clicking the plug-in's editor on the display.
#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zorna_host {

inline juce::PluginDescription describe() {
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, ZORNA_VST3_BUNDLE);
    EXPECT_EQ(found.size(), 1) << ZORNA_VST3_BUNDLE;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> load(double rate, int block) {
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(describe(), rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// Runs the host's message loop: the plug-in's timer and the host's deferred calls.
inline void pump(int ms = 60) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
// The plug-in's own state document inside the host's saved state of an instance: the host
// keeps the component's state as Base64, and the component's state starts with the plug-in's
// block (the framework's wrapping of the document), followed by the wrapper's own data.
inline std::unique_ptr<juce::XmlElement> zorna_document(juce::AudioPluginInstance& plugin) {
    juce::MemoryBlock saved;
    plugin.getStateInformation(saved);
    const auto host = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
    if (host == nullptr) return nullptr;
    const auto* component = host->getChildByName("IComponent");
    if (component == nullptr) return nullptr;
    juce::MemoryBlock stream;
    if (!stream.fromBase64Encoding(component->getAllSubText().trim())) return nullptr;
    const char* bytes = static_cast<const char*>(stream.getData());
    for (size_t i = 0; i + 8 < stream.getSize(); ++i)
        if (std::memcmp(bytes + i, "VC2!", 4) == 0)
            return juce::AudioProcessor::getXmlFromBinary(bytes + i, (int)(stream.getSize() - i));
    return nullptr;
}

// The document as text, without the internal clock (which every save moves on).
inline juce::String without_clock(const juce::XmlElement& document) {
    juce::XmlElement copy(document);
    copy.removeAttribute("internalClock");
    return copy.toString();
}
// A prepared instance that renders host blocks of 512 frames.
struct PlayingInstance {
    std::unique_ptr<juce::AudioPluginInstance> plugin = load(48000.0, 512);
    juce::AudioBuffer<float> buffer{2, 512};
    juce::MidiBuffer midi;
    PlayingInstance() {
        if (plugin == nullptr) return;
        plugin->enableAllBuses();
        plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
        plugin->prepareToPlay(48000.0, 512);
    }
    ~PlayingInstance() {
        if (plugin != nullptr) plugin->releaseResources();
    }
    void blocks(int n) {
        for (int k = 0; k < n; ++k) {
            buffer.clear();
            plugin->processBlock(buffer, midi);
            midi.clear();
        }
        pump(30);
    }
    juce::AudioProcessorParameter* programParameter() {
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName(64) == "Program") return parameter;
        return nullptr;
    }
};
// The settings file that the plug-in reads, written before an instance is loaded: the
// software renderer, or the default OpenGL one.
inline void writeSettings(bool softwareRenderer) {
    const juce::File folder = juce::File(juce::String::fromUTF8(std::getenv("XDG_CONFIG_HOME"))).getChildFile("Zorna Q");
    ASSERT_TRUE(folder.createDirectory());
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    if (softwareRenderer) xml << "  <VALUE name=\"UseSoftwareRenderer\" val=\"1\"/>\n";
    xml << "</PROPERTIES>\n";
    ASSERT_TRUE(folder.getChildFile("ZornaQ.xml").replaceWithText(xml));
}

// What the display shows of a window of ours, the plug-in's embedded window included.
inline juce::Image grab(juce::Component& window) {
    auto* peer = window.getPeer();
    if (peer == nullptr) return {};
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return {};
    const auto w = (unsigned)window.getWidth(), h = (unsigned)window.getHeight();
    XImage* x = XGetImage(d, (Window)(juce::pointer_sized_uint)peer->getNativeHandle(), 0, 0, w, h, AllPlanes, ZPixmap);
    juce::Image image;
    if (x != nullptr) {
        image = juce::Image(juce::Image::RGB, (int)w, (int)h, false);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned i = 0; i < w; ++i) {
                const unsigned long p = XGetPixel(x, (int)i, (int)y);
                image.setPixelAt((int)i, (int)y, juce::Colour((juce::uint8)(p >> 16), (juce::uint8)(p >> 8), (juce::uint8)p));
            }
        XDestroyImage(x);
    }
    XCloseDisplay(d);
    return image;
}

// Whether every pixel of `r` is the colour of its first pixel.
inline bool isUniform(const juce::Image& image, juce::Rectangle<int> r) {
    const auto first = image.getPixelAt(r.getX(), r.getY());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt(x, y) != first) return false;
    return true;
}

// The pointer to a point of the display, then a left press and release there.
inline void pressAndRelease(Display* d, juce::Point<int> at) {
    XTestFakeMotionEvent(d, DefaultScreen(d), at.x, at.y, CurrentTime);
    XFlush(d);
    pump(150);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    pump(80);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

// A left click at a point of the display (a window that is not ours, such as a chooser).
inline void clickOnDisplay(juce::Point<int> at) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    pressAndRelease(d, at);
    XCloseDisplay(d);
    pump(400);
}

// A left click on the display at a point of a window of ours, then the pointer out of the way.
inline void clickAt(juce::Component& window, juce::Point<int> local) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const int screen = DefaultScreen(d);
    pressAndRelease(d, window.localPointToGlobal(local));
    pump(150);
    XTestFakeMotionEvent(d, screen, DisplayWidth(d, screen) - 1, DisplayHeight(d, screen) - 1, CurrentTime);
    XCloseDisplay(d);
    pump(600);
}

inline bool sameRegion(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r) {
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

}  // namespace zorna_host
