// Loads the VST3 bundle the way a host does (dlopen, ModuleEntry, GetPluginFactory) and checks
// what its factory tells hosts: vendor, the two classes with their names, categories, version,
// subcategories and never-changing class ids, and the buses of the processor component.
//
//   test_vst3_factory "<path>/Zorna Q.vst3"
#define INIT_CLASS_IID
#include "pluginterfaces/base/funknown.cpp"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace {

// Running count of failed checks. It is printed at the end and decides the exit status, so a check
// that bypasses check() would not fail the run.
int failures = 0;

// Records the result and carries on, so one run reports as many mismatches as possible. It doesn't
// stop the caller: where later lines need a pointer, main tests it again and returns.
void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// Two uppercase hex digits per byte, in memory order. Each snprintf also writes a terminator,
// which the next one overwrites; the last lands in text[32]. The cast matters where char is
// signed: byte AB would otherwise widen to FFFFFFAB and be cut to "FF".
std::string cid_text(const TUID cid) {
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", (unsigned char)cid[i]);
    return text;
}

// Stops at the terminator or after 128 units, whichever comes first. Each 16-bit unit is narrowed
// to a char, so only ASCII names come through unchanged.
std::string bus_name(const Vst::String128 name) {
    std::string out;
    for (int i = 0; i < 128 && name[i] != 0; ++i) out += (char)name[i];
    return out;
}

// The class ids that hosts have stored in their projects since the first release.
constexpr const char* kProcessorClassId = "ABCDEF019182FAEB42726C6B5A726E71";
// Compared as text with cid_text's result, so the digits must stay uppercase.
constexpr const char* kControllerClassId = "ABCDEF011234ABCD42726C6B5A726E71";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bundle.vst3>\n", argv[0]);
        return 2;
    }
    const std::string bundle = argv[1];
    // The 6 is the slash plus the five characters of ".vst3": for "/x/Zorna Q.vst3", 15 - 2 - 6 =
    // 7 characters from index 3 give "Zorna Q". The path must end in ".vst3", without a trailing
    // slash.
    const std::string stem = bundle.substr(bundle.find_last_of('/') + 1, bundle.size() - bundle.find_last_of('/') - 6);
    const std::string library = bundle + "/Contents/x86_64-linux/" + stem + ".so";

    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // instead of a later call.
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    check(module != nullptr, "bundle library loads: " + library);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(module, "ModuleEntry"));
    // From here on, exit in this function means the module's ModuleExit, not the C library's exit.
    auto exit = reinterpret_cast<ExitFn>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module, "GetPluginFactory"));
    check(entry != nullptr && exit != nullptr && getFactory != nullptr, "exports ModuleEntry, ModuleExit, GetPluginFactory");
    if (entry == nullptr || exit == nullptr || getFactory == nullptr) return 1;
    // Must run before the factory is asked for; it receives the dlopen handle.
    check(entry(module), "ModuleEntry succeeds");

    IPluginFactory* factory = getFactory();
    check(factory != nullptr, "factory exists");
    if (factory == nullptr) return 1;

    PFactoryInfo info;
    check(factory->getFactoryInfo(&info) == kResultOk, "factory info");
    check(std::strcmp(info.vendor, "Brelk Instruments") == 0, std::string("factory vendor \"") + info.vendor + "\"");

    // A successful query adds a reference, released separately at the end. If it fails, the class
    // loop is skipped and the two class counts fail as well.
    IPluginFactory2* factory2 = nullptr;
    check(factory->queryInterface(IPluginFactory2::iid, (void**)&factory2) == kResultOk && factory2 != nullptr,
          "factory gives class details (IPluginFactory2)");

    int processors = 0, controllers = 0;
    // Filled by the loop and used only when exactly one processor class was found.
    TUID processorCid{};
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count && factory2 != nullptr; ++i) {
        PClassInfo2 c;
        if (factory2->getClassInfo2(i, &c) != kResultOk) continue;
        const std::string category = c.category;
        const std::string where = std::string("class \"") + c.name + "\" (" + category + ")";
        check(std::strcmp(c.name, "Zorna Q") == 0, where + " is named \"Zorna Q\"");
        check(std::strcmp(c.vendor, "Brelk Instruments") == 0, where + " vendor \"" + c.vendor + "\"");
        check(std::strcmp(c.version, "1.3.1") == 0, where + " version \"" + c.version + "\"");
        if (category == kVstAudioEffectClass) {
            ++processors;
            // A TUID is an array, so it is copied bytewise; c is gone after this pass.
            std::memcpy(processorCid, c.cid, sizeof(TUID));
            check(std::strcmp(c.subCategories, "Instrument|Synth|Fx") == 0,
                  std::string("subcategories \"") + c.subCategories + "\"");
            check(cid_text(c.cid) == kProcessorClassId, "processor class id " + cid_text(c.cid));
        } else if (category == kVstComponentControllerClass) {
            ++controllers;
            check(cid_text(c.cid) == kControllerClassId, "controller class id " + cid_text(c.cid));
        }
    }
    check(processors == 1, "one \"Audio Module Class\"");
    check(controllers == 1, "one \"Component Controller Class\"");

    Vst::IComponent* component = nullptr;
    if (processors == 1 &&
        factory->createInstance(processorCid, Vst::IComponent::iid, (void**)&component) == kResultOk &&
        component != nullptr) {
        // The buses are queried only after initialize, which gets no host context here.
        check(component->initialize(nullptr) == kResultOk, "processor component initialises");
        check(component->getBusCount(Vst::kEvent, Vst::kInput) == 1, "one MIDI (event) input bus");
        check(component->getBusCount(Vst::kEvent, Vst::kOutput) == 0, "no MIDI output bus");
        check(component->getBusCount(Vst::kAudio, Vst::kInput) == 1, "one audio input bus");
        check(component->getBusCount(Vst::kAudio, Vst::kOutput) == 1, "one audio output bus");
        Vst::BusInfo bus;
        if (component->getBusInfo(Vst::kAudio, Vst::kInput, 0, bus) == kResultOk)
            check(bus_name(bus.name) == "Input" && bus.channelCount == 2,
                  "input bus \"" + bus_name(bus.name) + "\" with " + std::to_string(bus.channelCount) + " channels");
        if (component->getBusInfo(Vst::kAudio, Vst::kOutput, 0, bus) == kResultOk)
            check(bus_name(bus.name) == "Output" && bus.channelCount == 2,
                  "output bus \"" + bus_name(bus.name) + "\" with " + std::to_string(bus.channelCount) + " channels");
        // Undoes initialize, and has to come before the last reference is dropped.
        component->terminate();
        component->release();
    } else {
        check(false, "processor component can be created");
    }

    // The objects' code lives in the library, so every reference goes before ModuleExit, and
    // dlclose comes last.
    if (factory2 != nullptr) factory2->release();
    factory->release();
    check(exit(), "ModuleExit succeeds");
    dlclose(module);
    std::printf("%d failure(s)\n", failures);
    // Status 1 also covers the early returns above; 2 is kept for wrong usage.
    return failures == 0 ? 0 : 1;
}
