// The editor window over a real processor: construction in both products, layout, lifetime
// with several editors and open dialogs, the edit road, live feedback, the monitor point and
// the dialogs.
#include <gtest/gtest.h>

#include "editor/components/font_awesome.h"
#include "editor/shell/zorna_processor_editor.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_sysex.h"
#include "patch/patch_transaction.h"
#include "processor/zorna_settings.h"
#include "support/fake_mts.h"
#include "editor/components/kul_popup_menus.h"
#include "probes.h"
#include "editor_window_fixture.h"
#include "test_window.h"

#if ZORNA_COUNTS_ALLOCATIONS
#include "support/allocation_counter.h"
#endif

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

using namespace zorna_test;

namespace {

// Selects the wrapper type a processor is constructed under. The editor's height, keyboard,
// settings button and first-run key all depend on it.
enum class Mode { plugin, standalone };

// Settings are forced before an editor can read them, so a test does not depend on values stored
// earlier. A feedbackSpeed of 0 gives a 30 ms snapshot timer, 1 gives 100 ms and 2 switches live
// feedback off.
std::unique_ptr<ZornaProcessor> makeProcessor(Mode mode = Mode::plugin, int feedbackSpeed = 0) {
    // Has to be in place before the processor is constructed on the next statement, since the
    // wrapper type is taken from it; it ends when this function returns.
    WrapperTypeScope scope(mode == Mode::standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                    : juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<ZornaProcessor>();
    auto* s = p->appProperties.getUserSettings();
    s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
    s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, feedbackSpeed);
    // Without the key, a standalone editor takes this for its first run and writes it again, which
    // the construction tests look for.
    s->removeValue(ZORNA_SETTING_DID_FIRST_RUN);
    return p;
}

// Returns the first match in table order. The search starts at type 1, so type 0 is never returned
// even if its count fits; with no match the result is null, which callers have to check.
const metapatch_module_t* typeWithParamCount(unsigned section, uint64_t n) {
    const auto& s = metapatch_section[section];
    for (unsigned t = 1; t < s.type_count; ++t)
        if (s.modules[t].param_count == n) return &s.modules[t];
    return nullptr;
}

// Same search with a lower bound. Asking for 5 parameters, for example, guarantees that indexes 3
// and 4 exist, which the edit tests write to.
const metapatch_module_t* typeWithAtLeast(unsigned section, uint64_t n) {
    const auto& s = metapatch_section[section];
    for (unsigned t = 1; t < s.type_count; ++t)
        if (s.modules[t].param_count >= n) return &s.modules[t];
    return nullptr;
}

// Puts a module of `type` into a slot of the processor's current patch, outside the editor.
void setSlotType(ZornaProcessor& p, unsigned section, unsigned slot, unsigned char type) {
    // Needed by the call below but then dropped: an editor that is already open is not told of
    // this change through it.
    patch_update_t u;
    patch_update_clear(u);
    // Parameter 0 of a slot is its type, so writing that one byte through the patch model puts the
    // module in place.
    const auto t = patch_transaction_set({(unsigned char)section, (unsigned char)slot, 0}, type);
    patch_transaction_process(p.state.currentPatch.sections, &t, 1, u);
    // Comes after the write, so that what is published already holds the new module.
    p.publishState();
}

// Gives every module the same change code. 0x20 means unchanged and 0x21 means the whole module; a
// smaller code is the index of the single parameter that changed.
patch_update_t filled(unsigned char v) {
    patch_update_t u;
    std::memset(u.modules, v, sizeof u.modules);
    return u;
}

// Reads a patch file: its system-exclusive messages through the patch model's reader.
bool decodePatchFile(juce::MemoryBlock const& bytes, patch_t& patch) {
    // One reader serves the whole file, so it can gather a patch that is spread over several
    // messages. The result is that of the last message, and a file without a message gives false.
    auto reader = std::make_unique<patch_sysex_reader>();
    const auto* b = static_cast<const unsigned char*>(bytes.getData());
    const size_t n = bytes.getSize();
    bool done = false;
    for (size_t i = 0; i < n; ++i) {
        // Bytes between messages are skipped.
        if (b[i] != 0xF0) continue;
        size_t end = i + 1;
        while (end < n && b[end] != 0xF7) ++end;
        // Rejects a message without its closing 0xF7 and one too short to carry data. With a start
        // at 0, the end has to be at 7 or later: six bytes of header and at least one of payload.
        if (end >= n || end - i < 7) return false;
        // Passes on what lies between the six leading bytes and the 0xF7. A message from 0 to 100
        // gives the 94 bytes at 6 to 99.
        done = reader->process(b + i + 6, end - (i + 6), patch);
        // Continues from the closing byte; the loop's increment then steps past it.
        i = end;
    }
    return done;
}

// The expected child order, which is also the order from left to right. The plug-in has 18
// entries; the standalone has 19, with the settings button just before the manual button.
std::vector<juce::Component*> toolbarOrder(ZornaProcessorEditor& e) {
    std::vector<juce::Component*> order = {&e.masterVolumeKnob, &e.previousPatchButton, &e.nextPatchButton,
                                           &e.saveButton, &e.viewButton, &e.undoButton, &e.redoButton,
                                           &e.copyPatchButton, &e.pastePatchButton, &e.resetPatchButton,
                                           &e.randomizePatchButton, &e.modeButton, &e.polyphonyButton,
                                           &e.tuningButton, &e.tempoButton, &e.monitorButton, &e.mappingsButton};
    if (e.isStandalone()) order.push_back(&e.settingsButton);
    order.push_back(&e.manualButton);
    return order;
}

}  // namespace

// --- Construction, layout, lifetime -------------------------------------------------------------

TEST(EditorWindow, IsBuiltAndLaidOutForEachProduct) {
    struct Case {
        Mode mode;
        int height;
        int childrenEnd;
        bool firstRunWritten;
    };
    // The standalone is 48 pixels taller for its keyboard (720 + 48 = 768), and its settings
    // button moves the end of the toolbar's children by 32 (818 + 32 = 850).
    const Case cases[] = {{Mode::plugin, 720, 818, false}, {Mode::standalone, 768, 850, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode == Mode::plugin ? "plug-in" : "standalone");
        auto p = makeProcessor(c.mode);
        ASSERT_TRUE(p->hasEditor());
        auto e = makeEditor(*p);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->isStandalone(), c.mode == Mode::standalone);
        EXPECT_EQ(e->getWidth(), 1250);
        EXPECT_EQ(e->getHeight(), c.height);
        EXPECT_EQ(e->keyboard != nullptr, c.mode == Mode::standalone);
        EXPECT_EQ(e->settingsButton.getParentComponent() != nullptr, c.mode == Mode::standalone);
        EXPECT_EQ(p->appProperties.getUserSettings()->containsKey(ZORNA_SETTING_DID_FIRST_RUN), c.firstRunWritten);
        EXPECT_FALSE(e->overlay.isShown()) << "no settings dialog is left waiting";

        // The bands meet without gaps: menu bar 0 to 24, toolbar to 56, content to 696, status bar
        // to 720. In the content, the bank list takes 194 and the scopes 200, which leaves 1250 -
        // 194 - 200 = 856 for the signal view; the pages get 1250 - 194 = 1056 by 696 - 136 = 560.
        // These numbers hold for both products, as the keyboard lies below them.
        EXPECT_EQ(e->menuBar.getBounds(), juce::Rectangle<int>(0, 0, 1250, 24));
        EXPECT_EQ(e->toolbar.getBounds(), juce::Rectangle<int>(0, 24, 1250, 32));
        EXPECT_EQ(e->statusBar.getBounds(), juce::Rectangle<int>(0, 696, 1250, 24));
        EXPECT_EQ(e->bankList.getBounds(), juce::Rectangle<int>(0, 56, 194, 640));
        EXPECT_EQ(e->signalView.getBounds(), juce::Rectangle<int>(194, 56, 856, 80));
        EXPECT_EQ(e->focusScope.getBounds(), juce::Rectangle<int>(1050, 56, 200, 40));
        EXPECT_EQ(e->expressionScope.getBounds(), juce::Rectangle<int>(1050, 96, 200, 40));
        EXPECT_EQ(e->pageContainer.getBounds(), juce::Rectangle<int>(194, 136, 1056, 560));
        EXPECT_EQ(e->simplePage.getBounds(), juce::Rectangle<int>(0, 0, 1056, 560));
        if (e->keyboard) EXPECT_EQ(e->keyboard->getBounds(), juce::Rectangle<int>(0, 720, 1250, 48));

        // Toolbar: its children in order, packed from the left; the logo fits beside them.
        const auto order = toolbarOrder(*e);
        // An assertion rather than an expectation, because the loop below reads the children by
        // index.
        ASSERT_EQ(e->toolbar.getNumChildComponents(), int(order.size()));
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(e->toolbar.getChildComponent(int(i)), order[i]) << i;
        EXPECT_EQ(e->toolbar.getChildrenEnd(), c.childrenEnd);
        ASSERT_NE(e->logo, nullptr);
        EXPECT_TRUE(e->logo->isVisible());
        const auto logoBox = e->logo->getBoundsInParent();
        // The logo has to stay within x 1160 to 1246, a 94 pixel strip at the right edge with a
        // margin of 4 on both sides; one pixel either way is allowed for rounding. The toolbar's
        // children end at 850 at most, so the two cannot overlap.
        EXPECT_LE(logoBox.getRight(), 1250 - 4 + 1);
        EXPECT_GE(logoBox.getX(), 1250 - 94 + 4 - 1);

        // Status bar from left to right: PB, V, A, B, C, D, the gap, the load gauge.
        std::vector<int> xs;
        for (auto& m : e->meters) xs.push_back(m->getX());
        for (size_t i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i - 1], xs[i]);
        EXPECT_EQ(e->meters[0]->getTitle(), "PB");
        EXPECT_EQ(e->meters[5]->getTitle(), "D");
        EXPECT_LT(e->meters[5]->getRight(), e->cpuLoad.getX());

        // The limits the corner resizer keeps to.
        auto* limits = e->getConstrainer();
        ASSERT_NE(limits, nullptr);
        // checkBounds corrects the rectangles in place. The flags say that the bottom and right
        // edges are being dragged, as with the corner resizer, so 900 x 500 grows to the minimum
        // and 5000 x 4000 shrinks to the maximum.
        juce::Rectangle<int> small(0, 0, 900, 500), large(0, 0, 5000, 4000);
        limits->checkBounds(small, e->getBounds(), {}, false, false, true, true);
        limits->checkBounds(large, e->getBounds(), {}, false, false, true, true);
        EXPECT_EQ(small.getWidth(), 1175);
        EXPECT_EQ(small.getHeight(), 650);
        EXPECT_EQ(large.getWidth(), 3120);
        EXPECT_EQ(large.getHeight(), 3120);
    }
}

TEST(EditorWindow, TheFirstStandaloneRunIsRecordedOnce) {
    auto p = makeProcessor(Mode::standalone);
    auto* s = p->appProperties.getUserSettings();
    // Building the editor is enough to record the run; it is closed again at once.
    makeEditor(*p).reset();
    EXPECT_TRUE(s->getBoolValue(ZORNA_SETTING_DID_FIRST_RUN, false));
    // A plug-in never reads or writes the key.
    auto plugin = makeProcessor(Mode::plugin);
    auto* ps = plugin->appProperties.getUserSettings();
    // A text that the editor would not write itself: a write by the plug-in would replace it, even
    // one that stored true.
    ps->setValue(ZORNA_SETTING_DID_FIRST_RUN, "untouched");
    makeEditor(*plugin).reset();
    EXPECT_EQ(ps->getValue(ZORNA_SETTING_DID_FIRST_RUN), "untouched");
}

// Each setSize restarts the layout timer, so a burst of five sizes ends in a single layout at the
// last one. The layout count tells one layout from several that give the same bounds.
TEST(EditorWindow, AResizeIsLaidOutOnceAfterItsPause) {
    auto p = makeProcessor();
    auto e = makeEditor(*p);
    // A layout still pending from construction would otherwise fire during the test and be counted
    // as one of its own.
    e->layoutTimer.stopTimer();  // the first layout's pause, however the machine is loaded
    const int before = e->layoutCount;
    for (int w = 1200; w <= 1600; w += 100) e->setSize(w, 800);
    EXPECT_EQ(e->layoutCount, before) << "no layout while the size is changing";
    EXPECT_TRUE(e->layoutTimer.isTimerRunning());
    // Waits for at most 100 pumps of 10 ms but leaves as soon as the layout has happened, so a
    // slow machine does not fail the test.
    for (int i = 0; i < 100 && e->layoutCount == before; ++i) pumpMessages(10);
    EXPECT_EQ(e->layoutCount, before + 1);
    // At 1600 x 800 the pages keep their corner at (194, 136) and take the rest: 1406 wide, and
    // 640 high above the status bar. The scope, 200 wide, moves to 1600 - 200 = 1400.
    EXPECT_EQ(e->pageContainer.getBounds(), juce::Rectangle<int>(194, 136, 1600 - 194, 800 - 136 - 24));
    EXPECT_EQ(e->focusScope.getX(), 1400);
    // Gives a second layout time to show itself, if the timer had not stopped after the first.
    pumpMessages(200);
    EXPECT_EQ(e->layoutCount, before + 1);
}

// The default look-and-feel and the icon font are shared by all editors in the process. Closing
// one editor must leave both usable for the other, in either order, and closing the last must give
// back what was there before.
TEST(EditorWindow, EditorsOfTwoProcessorsCloseInEitherOrder) {
    auto* defaultBefore = &juce::LookAndFeel::getDefaultLookAndFeel();
    for (bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first closes first" : "second closes first");
        auto pa = makeProcessor(), pb = makeProcessor();
        auto a = makeEditor(*pa);
        auto b = makeEditor(*pb);
        // The editor built last provides the default while both are open.
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), b->lookAndFeel.get());
        (void)FontAwesome::getInstance();
        // References to the owning pointers, so the resets below really close the editor chosen
        // for this round.
        auto& closing = firstClosesFirst ? a : b;
        auto& staying = firstClosesFirst ? b : a;
        closing.reset();
        // The other editor keeps a default look-and-feel of its own, and the icon font.
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), staying->lookAndFeel.get());
        EXPECT_TRUE(FontAwesome::hasInstance());
        // Draws the remaining editor after the other has gone: a font or look-and-feel released
        // too early would show here, as a missing icon or a failure while painting.
        TestWindow window(1250, 720, nullptr);
        window.place(*staying, {0, 0, 1250, 720});
        window.settle();
        const auto picture = window.snapshot(*staying);
        // The button's bounds are relative to the toolbar, which starts at y 24 in the editor,
        // hence the shift.
        EXPECT_TRUE(hasInk(picture, staying->saveButton.getBoundsInParent().translated(0, 24),
                           staying->findColour(panelBackgroundColourId)));
        // The last editor restores the default found at the start and releases the icon font.
        staying.reset();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), defaultBefore);
        EXPECT_FALSE(FontAwesome::hasInstance());
    }
}

TEST(EditorWindow, ClosingWithDialogsAndMenusOpenLeavesNothingBehind) {
    auto p = makeProcessor();
    auto e = makeEditor(*p);
    TestWindow window(1250, 720, nullptr);
    window.place(*e, {0, 0, 1250, 720});
    bool called = false;
    auto* alert = new KULAlertWindow("Title", "Message", e.get());
    alert->addButton("OK", 1);
    // Turns null when the dialog is deleted, which is how the test can ask about it after the
    // editor has closed.
    juce::Component::SafePointer<KULAlertWindow> watch(alert);
    // The window is handed over here and is not deleted by the test. The callback refers to a
    // local, and must not be called once the editor is gone.
    e->showModalAboveOverlay(alert, [&called](KULAlertWindow&, int) { called = true; });
    // Only posted at this point, so the editor closes with this message still waiting in the
    // queue.
    e->showModalAboveOverlay("Later", "A message posted before the editor closed");
    ASSERT_TRUE(alert->isCurrentlyModal());
    e.reset();
    EXPECT_EQ(watch, nullptr) << "the open dialog goes with the editor";
    // Lets posted messages and modal callbacks run, as the late ones would come only now.
    pumpMessages(100);
    EXPECT_FALSE(called);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The processor outlives the editor, so a callback left in place would call into a deleted
    // object at the next automation.
    EXPECT_FALSE(p->onHostParameterChange);
}

// --- The edit road -----------------------------------------------------------------------------

class EditRoad : public ::testing::Test {
protected:
    // The oscillator is put in place before the editor is built, so it is part of the patch the
    // editor starts with. The two ticks then carry out the refreshes still due, and the delivery
    // count taken last is the settled base that tests add to.
    void SetUp() override {
        p = makeProcessor();
        osc = typeWithAtLeast(1, 5);
        ASSERT_NE(osc, nullptr);
        setSlotType(*p, 1, 1, osc->type_index);
        e = makeEditor(*p);
        e->refreshTimerDidTick();
        e->bankTimerDidTick();
        deliveries = e->deliveryCount;
    }

    // Edits through the editor, so undo steps, merging and the delivery timer all take part,
    // unlike setSlotType.
    void push(unsigned char section, unsigned char slot, unsigned char param, unsigned char value) {
        e->pushTransaction(patch_transaction_set({section, slot, param}, value));
    }

    // The order matters at the end of a test: members are destroyed in reverse, so the editor goes
    // before the processor it refers to.
    std::unique_ptr<ZornaProcessor> p;
    std::unique_ptr<ZornaProcessorEditor> e;
    const metapatch_module_t* osc = nullptr;
    int deliveries = 0;
    // Reference values for comparing a complete update at once: nothing changed, and every module
    // changed as a whole.
    const patch_update_t unchanged = filled(0x20);
    const patch_update_t whole = filled(0x21);
};

// A delivery carries one code for each module. Repeated edits of one parameter keep that
// parameter's index; a second parameter turns the code into 0x21, and the first one coming again
// does not turn it back. Only the whole-module code moves the focus.
TEST_F(EditRoad, EditsOfABurstAreMergedIntoOneDelivery) {
    struct Case {
        const char* what;
        std::vector<unsigned char> params;  // of oscillator slot 2 (module 9), one edit each
        unsigned char expected;
        bool focusMoves;
    };
    const Case cases[] = {
        {"one parameter twice", {3, 3}, 0x03, false},
        {"two parameters", {3, 4}, 0x21, true},
        {"one parameter, another, the first again", {3, 4, 3}, 0x21, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have moved the focus and brought the advanced page up, so both are
        // put back first.
        p->state.inAdvancedView = false;
        e->onViewChanged();
        e->focusedModule = {0, 0};
        const uint64_t undoBefore = p->undoHistory.position;
        const int before = e->deliveryCount;
        // Every edit changes its byte (to 1 from 0, else to 0).
        for (unsigned char param : c.params) push(1, 1, param, e->currentPatch()[128 + 20 + param] == 0 ? 1 : 0);
        // Merging concerns only what the displays are told; the history keeps each edit, so three
        // edits give three steps although one delivery follows.
        EXPECT_EQ(p->undoHistory.position, undoBefore + c.params.size()) << "an undo step per edit";
        EXPECT_TRUE(e->transactionTimer.isTimerRunning());
        EXPECT_EQ(e->deliveryCount, before) << "nothing is delivered inside pushTransaction";
        // Runs the timer's work by hand, so the case does not depend on the clock.
        e->transactionTimerDidTick();
        EXPECT_EQ(e->deliveryCount, before + 1);
        EXPECT_FALSE(e->transactionTimer.isTimerRunning());
        // Modules are numbered across the sections. The oscillators start at 8, so slot 1 is
        // module 9; its parameters start at byte 128 + 20 = 148 of the patch, which puts parameter
        // 3 at 151.
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(e->lastDelivered.modules[i], i == 9 ? c.expected : 0x20) << "module " << i;
        // The delivery must empty the pending update, or the next one would report these edits
        // again.
        EXPECT_EQ(std::memcmp(&e->pendingUpdate, &unchanged, sizeof e->pendingUpdate), 0);
        EXPECT_EQ(e->focusedModule.section, c.focusMoves ? 1 : 0);
        EXPECT_EQ(e->focusedModule.slot, c.focusMoves ? 1 : 0);
        // A module that takes the focus brings the advanced page up.
        EXPECT_EQ(p->state.inAdvancedView, c.focusMoves);
        EXPECT_EQ(&e->pageOnShowComponent(),
                  c.focusMoves ? static_cast<juce::Component*>(&e->advancedPage) : &e->simplePage);
        EXPECT_EQ(e->advancedPage.isVisible(), c.focusMoves);
        EXPECT_EQ(e->simplePage.isVisible(), !c.focusMoves);
    }
}

// A widget that opens coalescence has pushed its own undo step, so the edits of its gesture add
// none. Setting the flag again, before or between edits, changes nothing.
TEST_F(EditRoad, CoalescedEditsPushOneUndoStepAndAReplacementEndsCoalescence) {
    const uint64_t before = p->undoHistory.position;
    e->setTransactionCoalescence(true);
    e->setTransactionCoalescence(true);
    push(1, 1, 3, 20);
    e->setTransactionCoalescence(true);
    push(1, 1, 3, 21);
    push(1, 1, 3, 22);
    EXPECT_EQ(p->undoHistory.position, before) << "the widget pushed its step itself";
    // Calls the listener directly, as the broadcaster would after a patch was replaced.
    // Coalescence must end there: the edit of 23 belongs to a new patch and needs its own step.
    e->changeListenerCallback(&p->currentPatchBroadcaster);
    EXPECT_FALSE(e->transactionCoalescence);
    push(1, 1, 3, 23);
    EXPECT_EQ(p->undoHistory.position, before + 1);
}

TEST_F(EditRoad, AReplacedPatchDropsPendingEditsAndIsShownWhole) {
    // Leaves an edit pending that belongs to the patch about to be replaced.
    push(1, 1, 3, 40);
    // Moves the focus away from where it started, to show that replacing the patch keeps it.
    e->focusOnModule({3, 2});
    p->setPatchIndex(5);
    // Called directly, so the result can be checked without waiting for the broadcaster's message.
    e->changeListenerCallback(&p->currentPatchBroadcaster);
    EXPECT_FALSE(e->transactionTimer.isTimerRunning());
    EXPECT_EQ(std::memcmp(&e->pendingUpdate, &unchanged, sizeof e->pendingUpdate), 0);
    EXPECT_TRUE(e->refreshTimer.isTimerRunning());
    e->refreshTimerDidTick();
    // One delivery more than at set-up: the whole refresh alone. Delivering the dropped edit as
    // well would make it two.
    EXPECT_EQ(e->deliveryCount, deliveries + 1) << "the pending edit was not delivered";
    EXPECT_EQ(std::memcmp(&e->lastDelivered, &whole, sizeof e->lastDelivered), 0);
    EXPECT_EQ(e->focusedModule.section, 3);
    EXPECT_EQ(e->focusedModule.slot, 2);
    EXPECT_FALSE(e->refreshTimer.isTimerRunning());
    EXPECT_EQ(e->currentPatchNumber(), 5);
}

// Here the real timers run, where the other tests call the ticks themselves. Delays are checked
// from below only, because a loaded machine may deliver late but never early.
TEST_F(EditRoad, DeliveriesWaitForTheirDelayInTheMessageLoop) {
    // Lets timers left from set-up run out before the count is taken.
    pumpMessages(100);
    const int before = e->deliveryCount;
    const double start = juce::Time::getMillisecondCounterHiRes();
    push(1, 1, 3, 50);
    push(1, 1, 4, 51);
    double deliveredAt = 0;
    // Pumps in steps of 1 ms so that the time is taken close to the delivery, and gives up after
    // 400 steps; the assertion below then fails before the unset time is used.
    for (int i = 0; i < 400 && e->deliveryCount == before; ++i) {
        pumpMessages(1);
        if (e->deliveryCount != before) deliveredAt = juce::Time::getMillisecondCounterHiRes();
    }
    ASSERT_EQ(e->deliveryCount, before + 1);
    EXPECT_GE(deliveredAt - start, 30.0) << "never before the delay";
    EXPECT_EQ(e->lastDelivered.modules[9], 0x21);
    pumpMessages(100);
    EXPECT_EQ(e->deliveryCount, before + 1);

    // Bank changes: one refresh of the list for a burst, 200 ms after the last.
    const int refreshes = e->bankRefreshCount;
    // Moves 10 to 20, 11 to 21 and 12 to 22. Each move restarts the pause, and three short pumps
    // are far below it, so no refresh is due when the loop ends.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(p->bankMovePatch(uint64_t(10 + i), uint64_t(20 + i)));
        pumpMessages(1);  // each notification is delivered on its own
    }
    EXPECT_EQ(e->bankRefreshCount, refreshes);
    for (int i = 0; i < 100 && e->bankRefreshCount == refreshes; ++i) pumpMessages(10);
    EXPECT_EQ(e->bankRefreshCount, refreshes + 1);
    // Longer than the 200 ms pause, so a second refresh would have come by now.
    pumpMessages(300);
    EXPECT_EQ(e->bankRefreshCount, refreshes + 1);
}

// The host's changes skip the pending update and its timer: the callback delivers before it
// returns, and leaves the undo history alone.
TEST_F(EditRoad, HostAutomationIsShownAtOnceWithoutAnUndoStep) {
    // Teal differs from the colour the patch is given next, so an accent that was refreshed
    // without need would show.
    e->setColourSchemeColor(KULColourSchemeColorTeal);
    p->state.currentPatch.sections[1] = 2;  // a patch colour the accent does not follow yet
    const uint64_t undo = p->undoHistory.position;
    ASSERT_TRUE(p->onHostParameterChange);
    // Called as the processor calls it. Parameter 7 of module 0 gives the code 0x07 and leaves the
    // other 63 modules unchanged.
    p->onHostParameterChange({0, 0, 7});
    EXPECT_EQ(e->deliveryCount, deliveries + 1);
    EXPECT_EQ(e->lastDelivered.modules[0], 0x07);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(e->lastDelivered.modules[i], 0x20);
    EXPECT_EQ(p->undoHistory.position, undo);
    EXPECT_EQ(e->accentColour, KULColourSchemeColorTeal) << "only the mode text was refreshed";
    EXPECT_FALSE(e->transactionTimer.isTimerRunning());

    // The colour parameter moves the accent; a colour outside the table gives grey.
    p->onHostParameterChange({0, 0, 1});
    // The colour byte is still 2 from above; only now, with parameter 1 reported, is it read.
    EXPECT_EQ(e->accentColour, KULColourSchemeColorOrange);
    p->state.currentPatch.sections[1] = 100;
    p->onHostParameterChange({0, 0, 1});
    EXPECT_EQ(e->accentColour, KULColourSchemeColorGrey);

    // Coordinates outside the patch are ignored.
    const int count = e->deliveryCount;
    // First a section that does not exist, then a parameter index past a module's end. Neither may
    // reach the update, which would be written out of range or with a false code.
    p->onHostParameterChange({9, 0, 1});
    p->onHostParameterChange({0, 0, 0x40});
    EXPECT_EQ(e->deliveryCount, count);
}

TEST_F(EditRoad, AModuleIsCopiedAndPastedWithAnUndoStepPerByte) {
    // Exactly 12 parameters, so the clipboard's length and the number of undo steps are known in
    // advance.
    const metapatch_module_t* fx = typeWithParamCount(2, 12);
    ASSERT_NE(fx, nullptr);
    setSlotType(*p, 2, 0, fx->type_index);
    // A value to recognise at the target: parameter 3 is expected to be 77 there after the paste.
    push(2, 0, 3, 77);
    // Delivers this edit now, so it cannot be merged into the delivery counted after the paste.
    e->transactionTimerDidTick();
    EXPECT_FALSE(e->canPasteToModule({2, 2})) << "the clipboard starts empty";

    e->copyModule({0, 1});
    EXPECT_FALSE(e->moduleClipboard.valid) << "general modules are not copied";
    e->copyModule({2, 0});
    ASSERT_TRUE(e->moduleClipboard.valid);
    EXPECT_EQ(e->moduleClipboard.length, 12);
    // Any slot of the same section accepts the module, the one it was copied from included; the
    // loop below shows that other sections refuse it.
    for (unsigned char slot = 0; slot < 5; ++slot) EXPECT_TRUE(e->canPasteToModule({2, slot}));
    for (auto c : std::vector<metapatch_module_coords_t>{{0, 0}, {1, 0}, {3, 0}, {4, 0}, {5, 0}})
        EXPECT_FALSE(e->canPasteToModule(c)) << int(c.section);

    const uint64_t undo = p->undoHistory.position;
    const int before = e->deliveryCount;
    ASSERT_TRUE(e->pasteToModule({2, 2}));
    // Each of the 12 bytes is an edit of its own, so taking the paste back completely needs 12
    // undos.
    EXPECT_EQ(p->undoHistory.position, undo + 12);
    EXPECT_EQ(e->deliveryCount, before);
    e->transactionTimerDidTick();
    EXPECT_EQ(e->deliveryCount, before + 1);
    // The effects start at module 11, so slot 2 is module 13. Several parameters changed, which
    // merges to the whole-module code and moves the focus to the target.
    EXPECT_EQ(e->lastDelivered.modules[11 + 2], 0x21);
    EXPECT_EQ(e->focusedModule.section, 2);
    EXPECT_EQ(e->focusedModule.slot, 2);
    const unsigned char* patch = e->currentPatch();
    // Slots in this section are 20 bytes apart from byte 188: the target starts at 228. Only the
    // 12 bytes the module uses are compared, and the marker is found at 228 + 3 = 231.
    EXPECT_EQ(std::memcmp(patch + 188 + 2 * 20, patch + 188, 12), 0);
    EXPECT_EQ(patch[188 + 2 * 20 + 3], 77);

    // A mapping copies its 11 bytes and pastes onto any mapping slot.
    e->copyModule({4, 0});
    EXPECT_EQ(e->moduleClipboard.length, 11);
    EXPECT_TRUE(e->canPasteToModule({4, 31}));
    EXPECT_FALSE(e->canPasteToModule({2, 0}));
    // A refused paste reports false instead of writing a mapping's bytes into an effect.
    EXPECT_FALSE(e->pasteToModule({2, 0}));
}

// The bank holds 200 patches, so 0 to 199 are valid. Reading outside gives an empty name and
// colour 0; selecting or moving outside does nothing, and the current patch is still number 0 at
// the end.
TEST_F(EditRoad, TheBankIsReadOnlyForIndexesInside) {
    const patch_metadata_t first = e->bankMetadataForPatch(0);
    EXPECT_EQ(std::memcmp(first.name, p->state.bank[0].name, std::strlen(first.name)), 0);
    // Tries both sides of the limits and the extremes of int, where arithmetic on the index before
    // its check could overflow.
    for (int index : {-1, 200, 201, INT_MIN, INT_MAX}) {
        const patch_metadata_t m = e->bankMetadataForPatch(index);
        EXPECT_EQ(m.name[0], '\0') << index;
        EXPECT_EQ(m.color, 0) << index;
    }
    e->bankSelectPatch(-3);
    e->bankSelectPatch(200);
    e->bankMovePatch(-1, 3);
    EXPECT_EQ(e->bankCurrentPatchNumber(), 0);
}

TEST_F(EditRoad, TheDraggedOutPatchFileIsPrivateAndDecodable) {
    struct Case {
        const char* name;
        uint64_t index;
        const char* file;
    };
    // The number is the index plus one in three digits: 7 gives 008. Separators, brackets, quotes,
    // control and non-ASCII characters are dropped, so "A/B (x)" becomes "AB x". If nothing is
    // left, as in the second case, a name made from the number takes its place.
    const Case cases[] = {
        {"A/B (x)", 7, "008-AB x.zornakez-patch"},
        {"\"#@,;:<>*|", 7, "008-ZornaQPatch8.zornakez-patch"},
        {"Bell\x1b[2J\t\x7f", 0, "001-Bell[2J.zornakez-patch"},
        {"Deg\xC2\xB0 &$^?'\\", 199, "200-Deg .zornakez-patch"},
    };
    for (auto const& c : cases) EXPECT_EQ(ZornaTemporaryPatchFileName(c.name, c.index), c.file) << c.name;
    // A name field without a terminating zero: the function has to stop within the array, and 17
    // letters are expected from it.
    char unterminated[PATCH_NAME_SIZE];
    std::memset(unterminated, 'a', sizeof unterminated);
    EXPECT_EQ(ZornaTemporaryPatchFileName(unterminated, 1), "002-" + juce::String::repeatedString("a", 17) + ".zornakez-patch");

    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the text getenv points to may change once the variable is set again below.
    const std::string savedRuntime = runtime != nullptr ? runtime : "";
    // Only the unique name is wanted here, and a folder is created under it; the object removes it
    // when the test ends.
    juce::TemporaryFile scratch;
    ASSERT_TRUE(scratch.getFile().createDirectory());
    ::chmod(scratch.getFile().getFullPathName().toRawUTF8(), 0700);
    for (bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "run-time folder" : "temporary folder");
        if (withRuntime)
            ::setenv("XDG_RUNTIME_DIR", scratch.getFile().getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // The name and index of the first case above, so the file name is already known.
        std::strcpy(p->state.currentPatch.name, "A/B (x)");
        p->state.bankIndex = 7;
        const juce::String path = e->bankExportCurrentPatchToTemporaryFile();
        ASSERT_TRUE(path.isNotEmpty());
        const juce::File file(path);
        EXPECT_EQ(file.getFileName(), "008-AB x.zornakez-patch");
        // The file lies in a folder of its own inside the run-time folder, not directly in it.
        if (withRuntime) EXPECT_EQ(file.getParentDirectory().getParentDirectory(), scratch.getFile());
        struct stat st {};
        // lstat does not follow links, so a symbolic link in place of the folder would fail the
        // directory check.
        ASSERT_EQ(::lstat(file.getParentDirectory().getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Access for the owner only; the mask keeps the permission bits and leaves out the file
        // type.
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        patch_t decoded{};
        // Reads the file back and compares sections and name, so the export is checked by its
        // content and not only by its existence.
        ASSERT_TRUE(decodePatchFile(bytes, decoded));
        EXPECT_EQ(std::memcmp(decoded.sections, p->state.currentPatch.sections, sizeof decoded.sections), 0);
        EXPECT_STREQ(decoded.name, p->state.currentPatch.name);
        EXPECT_EQ(e->bankExportCurrentPatchToTemporaryFile(), path) << "an existing file is replaced";
        file.deleteFile();
    }
    // The environment belongs to the whole process. A variable that was not set before is removed,
    // since setting it to an empty text would not be the same.
    if (runtime != nullptr)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    p->state.bankIndex = 0;
}

// --- Live feedback and monitor point ---------------------------------------------------------------

TEST(EditorFeedback, SpeedsStartRestartStopAndClear) {
    auto p = makeProcessor(Mode::plugin, 2);
    auto e = makeEditor(*p);
    auto* s = e->settings();
    EXPECT_FALSE(e->snapshotTimer.isTimerRunning()) << "disabled at construction";

    struct Step {
        int speed;
        bool running;
        int interval;
    };
    // Covers each kind of change: off to on, one interval to another and back, on to off, off
    // again, and off to on.
    const Step steps[] = {{0, true, 30}, {1, true, 100}, {0, true, 30}, {2, false, 0}, {2, false, 0}, {1, true, 100}};
    for (auto const& step : steps) {
        SCOPED_TRACE(step.speed);
        // Source 7 feeds the first meter and source 3 the fourth. They are written and shown anew
        // in each step, because switching off may have cleared them.
        p->liveSnapshot.value_sources[7] = -0.5f;
        p->liveSnapshot.value_sources[3] = 0.75f;
        // The tick works although the timer may be stopped, so the meters hold known values before
        // the speed changes.
        e->snapshotTimerDidTick();
        EXPECT_FLOAT_EQ(e->meters[0]->getValue(), -0.5f);
        EXPECT_FLOAT_EQ(e->meters[3]->getValue(), 0.75f);
        // Read before the update changes it. In the fourth step it is true and the meters drop to
        // 0; in the fifth it is already false, and -0.5 stays.
        const bool wasRunning = e->snapshotTimer.isTimerRunning();
        s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, step.speed);
        e->updateFeedbackSpeed();
        EXPECT_EQ(e->snapshotTimer.isTimerRunning(), step.running);
        if (step.running) EXPECT_EQ(e->snapshotTimer.getTimerInterval(), step.interval);
        // Switching off clears the displays once; staying off leaves them alone.
        const bool cleared = !step.running && wasRunning;
        EXPECT_FLOAT_EQ(e->meters[0]->getValue(), cleared ? 0.0f : -0.5f);
    }
}

#if ZORNA_COUNTS_ALLOCATIONS
TEST(EditorFeedback, TheSnapshotTickAllocatesNothing) {
    auto p = makeProcessor();
    auto e = makeEditor(*p);
    e->refreshTimerDidTick();
    // Warms up first, so memory taken once at first use is not counted.
    for (int i = 0; i < 50; ++i) {
        p->liveSnapshot.value_sources[1] = float(i % 7) / 7.0f;
        e->snapshotTimerDidTick();
    }
    uint64_t count = 0;
    {
        // Counting is limited to this scope. The values change on each round, so the displays have
        // something new to show, and the count is read before the window closes.
        allocation_counter::Window window;
        for (int i = 0; i < 200; ++i) {
            p->liveSnapshot.value_sources[1] = float(i % 9) / 9.0f;
            p->liveSnapshot.value_sources[7] = float(i % 5) / 5.0f - 0.5f;
            e->snapshotTimerDidTick();
        }
        count = allocation_counter::count();
    }
    EXPECT_EQ(count, 0u);
}
#endif

// Two points are kept: the one chosen in the menu and one held for a moment, which wins while it
// lasts. Releasing it brings the chosen one back without choosing again.
TEST(EditorMonitor, AHeldPointOverridesTheChosenOne) {
    auto p = makeProcessor();
    auto e = makeEditor(*p);
    struct Step {
        const char* what;
        int chosen;  // -1: leave
        int held;    // -1: leave
        const char* text;
        bool active;
        int engine;
    };
    // Steps build on each other. 11 stands for no point, and a held value above it, such as 40,
    // counts as released too, so FX2 returns in both cases.
    const Step steps[] = {
        {"opens monitoring nothing", -1, -1, "OFF", false, 11},
        {"FX2 chosen", 4, -1, "FX2", true, 4},
        {"Reverb held", -1, 10, "REVERB", true, 10},
        {"released", -1, 11, "FX2", true, 4},
        {"Main held", -1, 8, "MAIN (PRE-FX)", true, 8},
        {"released with a value above 11", -1, 40, "FX2", true, 4},
        {"nothing chosen", 11, -1, "OFF", false, 11},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.chosen >= 0) e->chooseMonitorPoint(synth_dsp_monitor_point_t(step.chosen));
        if (step.held >= 0) e->setTransientMonitorPoint(synth_dsp_monitor_point_t(step.held));
        EXPECT_EQ(e->monitorButton.getText(), step.text);
        EXPECT_EQ(e->monitorButton.isActive(), step.active);
        EXPECT_EQ(int(e->effectiveMonitorPoint()), step.engine);
    }
    const char* const names[] = {"OSC1", "OSC2", "OSC3", "FX1", "FX2", "FX3", "FX4", "FX5",
                                 "Main (Pre-FX)", "Aux (Pre-FX)", "Reverb"};
    // The names are in mixed case, while the button shows them in capitals. No point and a
    // negative value have no name and give null, so callers must check before using the text.
    for (int i = 0; i <= 10; ++i) EXPECT_STREQ(ZornaMonitorPointName(synth_dsp_monitor_point_t(i)), names[i]);
    EXPECT_EQ(ZornaMonitorPointName(SYNTH_DSP_MONITOR_NONE), nullptr);
    EXPECT_EQ(ZornaMonitorPointName(synth_dsp_monitor_point_t(-1)), nullptr);

    // The MONITOR button: a chosen point is switched off by one click; otherwise the menu.
    e->chooseMonitorPoint(SYNTH_DSP_MONITOR_FX1);
    // A point is active, so this click only switches it off. No menu hook is set yet, as no menu
    // is expected.
    e->onMonitorButtonClicked();
    EXPECT_EQ(e->monitorPoint, SYNTH_DSP_MONITOR_NONE);
    int items = 0;
    // Answers in place of the user. Item 9 picks the point with value 8: the identifiers are one
    // higher, because a result of 0 means that a menu was dismissed.
    KULSetPopupMenuHook([&](juce::PopupMenu const& menu, juce::PopupMenu::Options const&, std::function<void(int)> done) {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) ++items;
        done(9);
    });
    e->onMonitorButtonClicked();
    // Removed before the test goes on, since the hook refers to local variables.
    KULSetPopupMenuHook(nullptr);
    EXPECT_EQ(items, 11);
    EXPECT_EQ(e->monitorPoint, SYNTH_DSP_MONITOR_MAIN);
    EXPECT_EQ(e->monitorButton.getText(), "MAIN (PRE-FX)");

    // Closing the editor leaves the engine listening to nothing, and a new editor starts so.
    e.reset();
    auto again = makeEditor(*p);
    EXPECT_EQ(again->monitorButton.getText(), "OFF");
}

TEST(EditorMonitor, TheMTSESPPollFollowsTheConnection) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    auto p = makeProcessor();
    // Replaces the runtime before the editor is built, so connections are those of the fake
    // library that the test controls.
    p->useMTSRuntime(zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY));
    auto e = makeEditor(*p);
    EXPECT_FALSE(e->mtsPollTimer.isTimerRunning());
    p->setMTSESPEnabled(true);
    // Switching the option on does not by itself start the poll; updating the name does. The
    // button then shows MTS-ESP at once, but turns active only when a master is found.
    e->updateTuningName();
    EXPECT_TRUE(e->mtsPollTimer.isTimerRunning());
    EXPECT_EQ(e->mtsPollTimer.getTimerInterval(), 2000);
    EXPECT_EQ(e->tuningButton.getText(), "MTS-ESP");
    EXPECT_FALSE(e->tuningButton.isActive());
    fake.setMaster(true);
    // The editor learns of the master by polling only, so its state changes with this tick and not
    // with the line before.
    e->mtsPollTimerDidTick();
    EXPECT_TRUE(e->mtsESPConnected);
    EXPECT_TRUE(e->tuningButton.isActive());
    // Switched off while connected: the next poll stops, forgets the connection and renames.
    p->setMTSESPEnabled(false);
    e->mtsPollTimerDidTick();
    EXPECT_FALSE(e->mtsPollTimer.isTimerRunning());
    EXPECT_FALSE(e->mtsESPConnected);
    EXPECT_FALSE(e->tuningButton.isActive());
    EXPECT_NE(e->tuningButton.getText(), "MTS-ESP");
    fake.setMaster(false);
}

// --- Dialogs and drops -------------------------------------------------------------------------------

class EditorDialogs : public EditorInWindow {
protected:
    // The editor is opened inside a real test window here, because these tests click, drag and
    // open modal dialogs.
    void SetUp() override { openEditor(makeProcessor()); }
    void TearDown() override {
        closeEditor();
    }

    // The vectors are captured by reference and must outlive the dialog, while the name is copied.
    // The returned pointer is only borrowed: the dialog belongs to the editor's modal handling and
    // must not be used after it has closed.
    KULAlertWindow* open(std::vector<int>& results, std::vector<std::string>& order, std::string name) {
        auto* w = new KULAlertWindow(name, "message", e.get());
        w->addButton("OK", 1);
        e->showModalAboveOverlay(w, [&results, &order, name](KULAlertWindow&, int r) {
            results.push_back(r);
            order.push_back(name);
        });
        return w;
    }

};

TEST_F(EditorDialogs, AClickOutsideDismissesWithZero) {
    std::vector<int> results;
    std::vector<std::string> order;
    auto* w = open(results, order, "first");
    EXPECT_FALSE(e->isEnabled());
    EXPECT_TRUE(e->overlay.isShown());
    EXPECT_TRUE(w->isAlwaysOnTop()) << "in a host the dialog stays above";
    EXPECT_EQ(w->getLookAndFeel().findColour(accentLightColourId), e->findColour(accentLightColourId));
    // The list belongs to the disabled editor, so the click does not select a patch; it counts as
    // a click outside the dialog.
    window->click(e->bankList, {20, 20});
    // The callback comes through the message loop, not from the click itself.
    pumpMessages(50);
    ASSERT_EQ(results, std::vector<int>{0});
    EXPECT_TRUE(e->isEnabled());
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_EQ(e->openDialogCount(), 0);
}

// The window is released when the number of open dialogs falls to zero and not with each dialog
// that closes. While one is left, the editor stays disabled and takes no files.
TEST_F(EditorDialogs, StackedDialogsReleaseTheWindowWithTheLast) {
    std::vector<int> results;
    std::vector<std::string> order;
    auto* first = open(results, order, "first");
    auto* second = open(results, order, "second");
    EXPECT_EQ(e->openDialogCount(), 2);
    // The file need not exist: interest in a drag is decided from its name.
    juce::StringArray drop{"/somewhere/patch.syx"};
    EXPECT_FALSE(e->pageContainer.isInterestedInFileDrag(drop)) << "no drop while a dialog is open";
    // exitModalState only ends the modal state; the callback and the release follow in the pump.
    second->exitModalState(1);
    pumpMessages(30);
    EXPECT_FALSE(e->isEnabled());
    EXPECT_TRUE(e->overlay.isShown());
    first->exitModalState(1);
    pumpMessages(30);
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(results, (std::vector<int>{1, 1}));
    EXPECT_TRUE(e->isEnabled());
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_TRUE(e->pageContainer.isInterestedInFileDrag(drop));
}

TEST_F(EditorDialogs, AMessageIsShownAfterTheCurrentEventWithAnOKButton) {
    e->showModalAboveOverlay("Invalid Tempo", "The tempo must be a positive number.");
    EXPECT_EQ(e->openDialogCount(), 0) << "posted, not shown inside the call";
    pumpMessages(30);
    ASSERT_EQ(e->openDialogCount(), 1);
    // The dialog was created inside the editor, so the test has to find it as the current modal
    // component.
    auto* modal = dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->getName(), "Invalid Tempo");
    EXPECT_EQ(modal->getNumButtons(), 1);
    // Goes through the base class, where keyPressed is public; the call is virtual and still
    // reaches the dialog. Return presses the only button.
    EXPECT_TRUE(static_cast<juce::Component*>(modal)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    pumpMessages(30);
    EXPECT_EQ(e->openDialogCount(), 0);
    EXPECT_TRUE(e->isEnabled());
}

TEST_F(EditorDialogs, ThePagesTakeOnePatchFile) {
    struct Case {
        juce::StringArray files;
        bool taken;
    };
    // Exactly one file, with either extension in any case. The dot counts, so "asyx" is refused,
    // and two patch files are refused although each alone would be taken.
    const Case cases[] = {
        {{"/p/a.syx"}, true},
        {{"/p/A.SYX"}, true},
        {{"/p/a.zornakez-patch"}, true},
        {{"/p/a.ZornaKez-Patch"}, true},
        {{"/p/a.zornakez-patch.syx"}, true},
        {{"/p/a.txt"}, false},
        {{"/p/asyx"}, false},
        {{"/p/a.syx", "/p/b.syx"}, false},
        {{}, false},
    };
    auto& pages = e->pageContainer;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.files.joinIntoString(","));
        EXPECT_EQ(pages.isInterestedInFileDrag(c.files), c.taken);
    }
    pages.fileDragEnter({"/p/A.SYX"}, 10, 10);
    EXPECT_TRUE(pages.overlay.isShown());
    EXPECT_EQ(pages.overlay.title(), "Import patch");
    EXPECT_EQ(pages.overlay.message(), "Release the mouse button to import the dragged patch");
    pages.fileDragExit({"/p/A.SYX"});
    EXPECT_FALSE(pages.overlay.isShown());

    // A dropped patch file is imported: the current patch becomes the file's, one undo step.
    const juce::File folder = juce::File::createTempFile("pages-drop");
    ASSERT_TRUE(folder.createDirectory());
    // A copy, so it keeps the expected content whatever the import does to the processor's state.
    const patch_t imported = p->state.bank[7];
    // If the two patches were equal, a drop that did nothing would pass the comparisons below.
    ASSERT_NE(std::memcmp(imported.sections, p->state.currentPatch.sections, PATCH_SECTIONS_SIZE), 0);
    const auto bytes = KULDataFromPatch(imported);
    const juce::File file = folder.getChildFile("A.SYX");
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    const uint64_t undoBefore = p->undoHistory.position;
    pages.fileDragEnter({file.getFullPathName()}, 10, 10);
    pages.filesDropped({file.getFullPathName()}, 10, 10);
    EXPECT_FALSE(pages.overlay.isShown());
    EXPECT_EQ(std::memcmp(p->state.currentPatch.sections, imported.sections, PATCH_SECTIONS_SIZE), 0);
    EXPECT_EQ(std::memcmp(p->state.currentPatch.name, imported.name, PATCH_NAME_SIZE), 0);
    EXPECT_EQ(p->undoHistory.position, undoBefore + 1);
    // Two files drop nothing.
    pages.fileDragEnter({file.getFullPathName(), file.getFullPathName()}, 10, 10);
    EXPECT_FALSE(pages.overlay.isShown());
    // Called although the drag was refused, to show that the drop checks the number of files
    // itself.
    pages.filesDropped({file.getFullPathName(), file.getFullPathName()}, 10, 10);
    EXPECT_EQ(p->undoHistory.position, undoBefore + 1);
    folder.deleteRecursively();
}

// --- The toolbar ---------------------------------------------------------------------------------------

TEST_F(EditorDialogs, HistoryButtonsResetAndVolumeActOnTheProcessor) {
    // Clicks the middle of a button and pumps long enough for the action and the delayed updates
    // that set the other buttons' state.
    auto clickButton = [&](KULToolbarButton& b) {
        window->click(b, {b.getWidth() / 2, b.getHeight() / 2});
        pumpMessages(120);
    };
    // A new processor stands at patch 0 with nothing to undo, so neither button has anywhere to
    // go.
    EXPECT_FALSE(e->previousPatchButton.isEnabled());
    EXPECT_FALSE(e->undoButton.isEnabled());
    clickButton(e->nextPatchButton);
    // Changing the patch is an undoable step: undo brings index 0 back, and redo index 1.
    EXPECT_EQ(p->state.bankIndex, 1u);
    EXPECT_TRUE(e->undoButton.isEnabled());
    EXPECT_TRUE(e->previousPatchButton.isEnabled());
    clickButton(e->undoButton);
    EXPECT_EQ(p->state.bankIndex, 0u);
    EXPECT_TRUE(e->redoButton.isEnabled());
    clickButton(e->redoButton);
    EXPECT_EQ(p->state.bankIndex, 1u);

    // Changes a bit behind the editor's back, with no undo step, so reset does not start from the
    // bank's patch as loaded.
    p->state.currentPatch.sections[200] ^= 1;
    clickButton(e->resetPatchButton);
    const patch_t fresh = patch_default();
    EXPECT_EQ(std::memcmp(p->state.currentPatch.sections, fresh.sections, sizeof fresh.sections), 0);

    const uint64_t undo = p->undoHistory.position;
    const unsigned char volume = p->state.masterVolume;
    auto& knob = e->masterVolumeKnob;
    window->press(knob, {16, 16});
    // Eight moves of 2 pixels upward, from 14 to 0, between one press and one release. Each move
    // may change the volume, yet the gesture as a whole adds one step.
    for (int y = 14; y >= 0; y -= 2) window->dragTo(knob, {16, y});
    window->release(knob, {16, 0});
    EXPECT_GT(p->state.masterVolume, volume);
    EXPECT_EQ(p->undoHistory.position, undo + 1) << "one undo step per gesture";
    EXPECT_EQ(knob.getValue(), p->state.masterVolume);

    // VIEW switches between the pages and says which is shown.
    EXPECT_EQ(e->viewButton.getText(), "MATRIX");
    EXPECT_TRUE(e->viewButton.isActive());
    clickButton(e->viewButton);
    EXPECT_TRUE(p->state.inAdvancedView);
    EXPECT_TRUE(e->advancedPage.isVisible());
    EXPECT_FALSE(e->simplePage.isVisible());
    EXPECT_EQ(e->advancedPage.getBounds(), juce::Rectangle<int>(0, 0, 1056, 560));
    EXPECT_EQ(e->viewButton.getText(), "EDITOR");
    EXPECT_FALSE(e->viewButton.isActive());
    clickButton(e->viewButton);
    EXPECT_FALSE(p->state.inAdvancedView);
    EXPECT_TRUE(e->simplePage.isVisible());
    EXPECT_EQ(e->viewButton.getText(), "MATRIX");

    // A reopened editor shows the page last shown.
    clickButton(e->viewButton);
    // The page shown is kept in the processor's state, so it survives the editor.
    e.reset();
    e = makeEditor(*p);
    window->place(*e, {0, 0, 1250, 720});
    EXPECT_TRUE(e->advancedPage.isVisible());
    EXPECT_EQ(e->viewButton.getText(), "EDITOR");
}

// --- Look-and-feel, scale, renderer and menus ------------------------------------------------------

TEST(EditorAppearance, TheAccentAndModeRecolourTheWindowAndItsArtwork) {
    auto p = makeProcessor();
    auto* s = p->appProperties.getUserSettings();
    // The setting is one higher than the mode it selects: 1 is light. Fixing it makes the first
    // colours the same wherever the test runs.
    s->setValue(ZORNA_SETTING_APPEARANCE, 1);
    auto e = makeEditor(*p);
    EXPECT_EQ(e->logoColour, e->findColour(accentLightColourId));
    const juce::Colour light = e->logoColour;

    // A patch colour moves the accent (through a delivered change of the colour parameter).
    p->state.currentPatch.sections[1] = KULColourSchemeColorGreen;
    // Writing the byte alone tells the editor nothing; the change has to be reported before the
    // accent follows.
    p->onHostParameterChange({0, 0, 1});
    EXPECT_EQ(e->lookAndFeel->getScheme().color, KULColourSchemeColorGreen);
    EXPECT_EQ(e->lookAndFeel->getScheme().mode, KULColourSchemeModeLight);
    EXPECT_NE(e->logoColour, light);
    EXPECT_EQ(e->logoColour, e->findColour(accentLightColourId));
    EXPECT_EQ(juce::LookAndFeel::getDefaultLookAndFeel().findColour(accentLightColourId), e->logoColour)
        << "menus and dialogs take the window's colours";

    // Another mode: the wordmark and logo follow from whatever colour they had.
    const juce::Colour green = e->logoColour;
    // Two modes may draw green alike, which would leave no difference to see. The loop tries
    // settings 2 to 4, that is modes 1 to 3, and stops at the first with another green; past 4 the
    // assertion fails.
    int appearance = 2;
    while (appearance <= 4 && juce::Colour(KULAccentColour(appearance - 1, KULColourSchemeColorGreen, 2)) == green)
        ++appearance;
    ASSERT_LE(appearance, 4) << "some mode draws the green accent differently";
    s->setValue(ZORNA_SETTING_APPEARANCE, appearance);
    // The stored setting takes effect only when the editor is told to read it again.
    e->appearanceDidUpdate();
    EXPECT_EQ(e->lookAndFeel->getScheme().mode, KULColourSchemeMode(appearance - 1));
    EXPECT_EQ(e->logoColour, e->findColour(accentLightColourId));
    EXPECT_NE(e->logoColour, green);
    // What the window shows of the logo: drawn in the new colour, none in the old.
    const juce::Image art = e->createComponentSnapshot(e->logo->getBoundsInParent(), true, 1.0f);
    // Allows a difference of 6 in each channel, so slight rounding in the drawing does not hide a
    // match.
    auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(int(a.getRed()) - int(b.getRed())) <= 6 && std::abs(int(a.getGreen()) - int(b.getGreen())) <= 6 &&
               std::abs(int(a.getBlue()) - int(b.getBlue())) <= 6;
    };
    // Both are needed: artwork recoloured only in part would show the new colour and still hold
    // some of the old.
    bool inNew = false, inOld = false;
    for (int y = 0; y < art.getHeight(); ++y)
        for (int x = 0; x < art.getWidth(); ++x) {
            inNew = inNew || near(art.getPixelAt(x, y), e->logoColour);
            inOld = inOld || near(art.getPixelAt(x, y), green);
        }
    EXPECT_TRUE(inNew);
    EXPECT_FALSE(inOld);
}

TEST(EditorAppearance, TheScaleSettingSetsTheDesktopScale) {
    auto p = makeProcessor();
    auto e = makeEditor(*p);
    auto* s = p->appProperties.getUserSettings();
    struct Case {
        float factor;
        int stored;
    };
    // The factor is stored as a whole percentage. 1.3f is not exact in binary, so it has to come
    // out as 130 and not as 129.
    for (auto c : {Case{1.3f, 130}, Case{1.1f, 110}, Case{1.5f, 150}, Case{1.0f, 100}}) {
        e->setUIScaleFactor(c.factor);
        EXPECT_EQ(s->getIntValue(ZORNA_SETTING_SCALE_FACTOR), c.stored);
        EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), float(c.stored) * 0.01f);
    }
    // Stored by hand, read by the next editor.
    s->setValue(ZORNA_SETTING_SCALE_FACTOR, 120);
    auto again = makeEditor(*p);
    EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);
    // The desktop scale belongs to the whole process, so both the setting and the scale are put
    // back for the tests that follow.
    s->setValue(ZORNA_SETTING_SCALE_FACTOR, 100);
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    EXPECT_EQ(e->openGLContext, nullptr) << "the tests draw with the software renderer";
}

TEST(EditorFeedback, AFrozenFeedbackPausesWhileTheWindowIsHidden) {
    auto p = makeProcessor();
    p->appProperties.getUserSettings()->setValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, true);
    auto e = makeEditor(*p);
    auto window = std::make_unique<TestWindow>(1250, 720, nullptr);
    window->place(*e, {0, 0, 1250, 720});
    // The default speed of makeProcessor is on, so the timer runs as soon as the editor shows.
    EXPECT_TRUE(e->snapshotTimer.isTimerRunning());
    e->setVisible(false);
    EXPECT_FALSE(e->snapshotTimer.isTimerRunning());
    e->setVisible(true);
    EXPECT_TRUE(e->snapshotTimer.isTimerRunning());
    EXPECT_EQ(e->snapshotTimer.getTimerInterval(), 30);
    // Taking the editor out of its parent hides it just as setVisible(false) does, although its
    // own flag stays visible.
    window->removeChildComponent(e.get());
    EXPECT_FALSE(e->snapshotTimer.isTimerRunning());
    // Without the setting the timer keeps running whether or not the window shows.
    p->appProperties.getUserSettings()->setValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, false);
    // Changing the setting alone is not noticed; this call reads it again.
    e->updateFeedbackSpeed();
    window->place(*e, {0, 0, 1250, 720});
    e->setVisible(false);
    EXPECT_TRUE(e->snapshotTimer.isTimerRunning());
}

TEST(EditorMenus, MenusOpenInsideTheEditor) {
    auto p = makeProcessor();
    auto e = makeEditor(*p);
    juce::Component* parent = nullptr;
    std::vector<juce::String> items;
    // Runs instead of showing the menu: it notes the parent and the item texts without separators,
    // then answers with item 3. It serves both menus below.
    KULSetPopupMenuHook([&](juce::PopupMenu const& menu, juce::PopupMenu::Options const& options,
                            std::function<void(int)> done) {
        parent = options.getParentComponent();
        items.clear();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator) items.push_back(it.getItem().text);
        done(3);
    });
    e->polyphonyButton.onClick();
    // With the editor as parent the menu is drawn inside it, rather than in a desktop window of
    // its own.
    EXPECT_EQ(parent, e.get());
    EXPECT_EQ(items, (std::vector<juce::String>{"4 voices", "8 voices", "12 voices", "16 voices"}));
    parent = nullptr;
    // A made-up mouse event on the bank list, as the menu call needs one to know where it was
    // asked for.
    const auto event = juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &e->bankList, &e->bankList, juce::Time(), {}, juce::Time(), 1, false);
    // Makes the current patch differ by a bit before the menu's third item, Reset, is answered by
    // the hook.
    p->state.currentPatch.sections[200] ^= 1;
    e->bankShowPopupMenuForPatch(0, event);
    KULSetPopupMenuHook(nullptr);
    EXPECT_EQ(parent, e.get());
    EXPECT_EQ(items, (std::vector<juce::String>{"Rename...", "Save", "Reset", "Import...", "Export..."}));
    const patch_t fresh = patch_default();
    EXPECT_EQ(std::memcmp(p->state.currentPatch.sections, fresh.sections, sizeof fresh.sections), 0)
        << "Reset acts on the current patch";
}

TEST_F(EditorDialogs, AFileChooserRunsAboveTheOverlayAndEndsWithItsCallback) {
    int calls = 0;
    // Starts at -1, so an empty result can be told from a callback that never ran.
    int results = -1;
    // The framework's own chooser window (not a native one), so that the test can answer it.
    auto* chooser = new juce::FileChooser("Import", juce::File::getSpecialLocation(juce::File::tempDirectory), "*.syx",
                                          false);
    e->showModalAboveOverlay(chooser, 5, [&](juce::FileChooser const& fc) {
        ++calls;
        results = fc.getResults().size();
    }, nullptr);
    pumpMessages(100);
    EXPECT_FALSE(e->isEnabled());
    EXPECT_TRUE(e->overlay.isShown());
    EXPECT_EQ(e->openDialogCount(), 1);
    auto* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(modal, nullptr);
    // Ends the chooser with 0, as cancelling does. The callback still comes, once and with no
    // files, and the editor is released.
    modal->exitModalState(0);
    pumpMessages(100);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(results, 0) << "cancelled";
    EXPECT_TRUE(e->isEnabled());
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_EQ(e->openDialogCount(), 0);
}

TEST_F(EditorDialogs, AChooserOpenWhenTheEditorClosesCallsNothing) {
    int calls = 0;
    auto* chooser = new juce::FileChooser("Export", {}, "*", false);
    e->showModalAboveOverlay(chooser, 134, [&](juce::FileChooser const&) { ++calls; }, nullptr);
    pumpMessages(100);
    // Proves that the chooser is really open. Otherwise the editor would close with nothing
    // pending, and the check for no calls would mean little.
    ASSERT_NE(juce::Component::getCurrentlyModalComponent(), nullptr);
    e.reset();
    pumpMessages(100);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST(EditorDialogsByProduct, OnlyThePluginsDialogsStayAboveOtherWindows) {
    for (Mode mode : {Mode::plugin, Mode::standalone}) {
        SCOPED_TRACE(mode == Mode::plugin ? "plug-in" : "standalone");
        auto p = makeProcessor(mode);
        auto e = makeEditor(*p);
        // Not a value the dialog returns, so the check below also shows that the callback ran in
        // both products.
        int result = -1;
        auto* w = new KULAlertWindow("Title", "Message", e.get());
        w->addButton("OK", 1);
        e->showModalAboveOverlay(w, [&result](KULAlertWindow&, int r) { result = r; });
        EXPECT_EQ(w->isAlwaysOnTop(), mode == Mode::plugin);
        w->exitModalState(1);
        pumpMessages(30);
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(e->isEnabled());
    }
}

TEST_F(EditorDialogs, CopyPatchPutsTheStoredRecordOnTheClipboard) {
    std::strcpy(p->state.currentPatch.name, "Clip Test");
    e->copyPatchButton.onClick();
    juce::MemoryOutputStream bytes;
    // The clipboard holds text, so the 1024 byte record is Base64 encoded there. Decoding it and
    // reading it with the patch model shows that other readers of the record can use it.
    ASSERT_TRUE(juce::Base64::convertFromBase64(bytes, juce::SystemClipboard::getTextFromClipboard()));
    EXPECT_EQ(bytes.getDataSize(), 1024u);
    patch_t read{};
    ASSERT_TRUE(patch_read(read, static_cast<const unsigned char*>(bytes.getData()), bytes.getDataSize()));
    EXPECT_EQ(std::memcmp(read.sections, p->state.currentPatch.sections, sizeof read.sections), 0);
    EXPECT_STREQ(read.name, "Clip Test");
}
