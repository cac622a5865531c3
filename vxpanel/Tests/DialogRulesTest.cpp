// The rules of the operation dialogs that need no window.
#include "RuiOperationDialog.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

TEST(DialogCaption, CutsTheMenuTextsDotsOnlyFromNamesLongerThanTwo) {
    const struct {
        const char* name;
        const char* caption;
    } cases[] = {
        {"Start copyback...", "Start copyback:"},
        {"Manage hot spare...", "Manage hot spare:"},
        {"abc", ":"},
        {"ab", "ab:"},
        {"a", "a:"},
        {"", ":"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogCaption(c.name), c.caption) << c.name;
}

TEST(DialogFrameSize, KeepsTheTitleInViewAndTheHeightWithinItsBounds) {
    const struct {
        FRAME_SIZE packed;
        FRAME_SIZE decoration;
        int title;
        bool displayOnly;
        FRAME_SIZE expected;
    } cases[] = {
        // A small content is 120 high.
        {{200, 40}, {10, 30}, 50, false, {200, 120}},
        // The decoration's height is added.
        {{200, 300}, {10, 30}, 50, false, {200, 330}},
        // A long title widens the frame to the title and the decoration.
        {{200, 300}, {10, 30}, 400, false, {410, 330}},
        // A tall display-only dialog stops at 500; a normal one has no upper limit.
        {{300, 800}, {10, 30}, 50, true, {300, 500}},
        {{300, 800}, {10, 30}, 50, false, {300, 830}},
        {{300, 10}, {10, 30}, 50, true, {300, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.packed.width << "x" << c.packed.height << " title "
                                          << c.title << (c.displayOnly ? " display" : ""));
        const FRAME_SIZE size = DialogFrameSize(c.packed, c.decoration, c.title, c.displayOnly);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }
}

} // namespace
