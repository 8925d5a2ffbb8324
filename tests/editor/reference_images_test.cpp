// The reviewed pictures in tests/editor/reference: fills must match exactly, anti-aliased
// edges within a tolerance. A mismatch writes the actual picture and a diff into the build
// tree; after a reviewed change, rewrite the references with
//   xvfb-run -a build/tools/zorna-editor-gallery --references
#include <gtest/gtest.h>

#include "editor_sheets.h"
#include "probes.h"

using namespace zorna_test;

TEST(ReferenceImages, SheetsMatchTheReviewedPictures) {
    for (auto const& sheet : renderReferenceSheets()) {
        const auto why = compareWithReference(sheet.image, sheet.name);
        EXPECT_TRUE(why.empty()) << why;
    }
}
