// The test doubles of the editor window behave as the window's contract says, so that the
// component tests that rely on them test the components.
#include <gtest/gtest.h>

#include "patch/patch_transaction.h"
#include "recording_editor.h"

using namespace zorna_test;

// The expected byte is worked out by running the patch model on a copy, so the double is compared
// with the model's own clamping and not with a number written here. Three pushes then leave one
// undo step, because the two made under coalescence add none.
TEST(RecordingEditor, AppliesPushesCountsUndoStepsAndDeliversOnRequest) {
    RecordingEditor editor;
    const metapatch_param_coords_t volume{PATCH_SECTION_GENERAL, 0, 1};
    const size_t offset = patch_section_offset(PATCH_SECTION_GENERAL) + 1;
    // What the edit makes of the byte (values are clamped to the parameter's range).
    const unsigned char old = editor.currentPatch()[offset];
    // Picks the end of the range away from the present value: a byte of 0 asks for 127, any other
    // asks for 0. The ASSERT_NE below checks that clamping did not bring the old value back, which
    // would make the push invisible.
    const auto wanted = patch_transaction_set(volume, old == 0 ? 127 : 0);
    patch_t expected = editor.patch;
    patch_update_t scratch;
    patch_update_clear(scratch);
    patch_transaction_process(reinterpret_cast<unsigned char*>(&expected), &wanted, 1, scratch);
    ASSERT_NE(expected.sections[offset], old);
    editor.pushTransaction(wanted);
    EXPECT_EQ(editor.currentPatch()[offset], expected.sections[offset]);
    editor.setTransactionCoalescence(true);
    editor.pushTransaction(patch_transaction_set(volume, 18));
    editor.pushTransaction(patch_transaction_set(volume, 19));
    editor.setTransactionCoalescence(false);
    EXPECT_EQ(editor.undoSteps, 1);
    EXPECT_EQ(editor.transactions.size(), 3u);
    // Taking the update hands over the merged changes and resets them. All three edits hit the
    // same parameter, so the entry is still its index, 1; the second take finds the module
    // unchanged.
    const auto update = editor.takeUpdate();
    EXPECT_EQ(update.modules[0], 1);  // only parameter 1 of general module 0
    EXPECT_EQ(editor.takeUpdate().modules[0], PATCH_UPDATE_UNCHANGED);
}

TEST(ProcessorEditorStandIn, EditsReachTheProcessorAndItsUndoRing) {
    auto processor = std::make_unique<ZornaProcessor>();
    ProcessorEditorStandIn editor(*processor);
    const metapatch_param_coords_t volume{PATCH_SECTION_GENERAL, 0, 1};
    const size_t offset = patch_section_offset(PATCH_SECTION_GENERAL) + 1;
    const auto before = processor->undoHistory.position;
    const unsigned char old = processor->state.currentPatch.sections[offset];
    const auto wanted = patch_transaction_set(volume, old == 0 ? 127 : 0);
    patch_t expected = processor->state.currentPatch;
    patch_update_t scratch;
    patch_update_clear(scratch);
    patch_transaction_process(reinterpret_cast<unsigned char*>(&expected), &wanted, 1, scratch);
    ASSERT_NE(expected.sections[offset], old);
    editor.pushTransaction(wanted);
    EXPECT_EQ(processor->state.currentPatch.sections[offset], expected.sections[offset]);
    EXPECT_EQ(processor->undoHistory.position, before + 1);
    editor.setTransactionCoalescence(true);
    // Under coalescence the edit adds no step: the ring's position stays where the first push left
    // it.
    editor.pushTransaction(patch_transaction_set(volume, old));
    editor.setTransactionCoalescence(false);
    EXPECT_EQ(processor->undoHistory.position, before + 1);
    processor->undo();
    EXPECT_EQ(processor->state.currentPatch.sections[offset], old);

    editor.setTransientMonitorPoint(SYNTH_DSP_MONITOR_MAIN);
    EXPECT_EQ(processor->synth.renderer.monitor_point(), SYNTH_DSP_MONITOR_MAIN);
    const auto& snapshot = editor.renderFeedback(4);
    EXPECT_GT(snapshot.block_time, 0u);
}
