// The form layer's placement rules and the main window's centring rule.
#include <gtest/gtest.h>

#include "ControlLayout.h"
#include "MainWindowRules.h"

// The result is (clientWidth - width) / 2 with C++ integer division. For 129 and 131... -2 / 2 is
// -1, and for 0 the value -131 / 2 is -65, where an arithmetic right shift would give -66.
TEST(CentredLeft, TruncatesTowardZero) {
  struct Case {
    int32_t clientWidth, width, left;
  } cases[] = {
      {432, 131, 150},  // the designed frame: 150 to the left, 151 to the right
      {430, 131, 149}, {433, 131, 151}, {129, 131, -1},  // -3 / 2
      {130, 131, 0},                                     // -1 / 2
      {131, 131, 0},   {0, 131, -65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clientWidth << " - " << c.width);
    EXPECT_EQ(CentredLeft(c.clientWidth, c.width), c.left);
  }
}

// The value is multiplied by dpi / 96 and rounded to the nearest integer, with halves moving away
// from zero on both sides: 189 * 144 / 96 = 283.5 gives 284, and -16.5 gives -17. Adding a half
// and truncating would be wrong for the negative ones.
TEST(ScaleToDpi, RoundsHalvesAwayFromZero) {
  struct Case {
    // The last field is the expected scaled value.
    int32_t value, dpi, left;
  } cases[] = {
      {440, 96, 440},  {440, 120, 550}, {440, 144, 660}, {218, 144, 327}, {189, 144, 284},  // 283.5
      {-11, 120, -14},                                                                      // -13.75
      {-11, 144, -17},                                                                      // -16.5
      {13, 120, 16},                                                                        // 16.25
      {0, 144, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.dpi);
    EXPECT_EQ(ScaleToDpi(c.value, c.dpi, 96), c.left);
  }
  // Zero has to be caught before the division.
  EXPECT_EQ(ScaleToDpi(440, 144, 0), 440) << "no design resolution: unscaled";
}

// An axis anchored at both edges stretches by the change in client size, one anchored only at the
// far edge moves by it, and one anchored only at the near edge stays. From 432 to 440 the log's
// width grows by 8, from 405 to 413.
TEST(AnchoredBounds, KeepsAnchoredEdgesAtTheirDesignedDistances) {
  const TExtent design{432, 189};
  const TBounds log{16, 82, 405, 95};  // right edge 11 from the right, bottom 12 from the bottom
  const TBounds field{144, 16, 272, 21};
  const TBounds button{150, 54, 131, 25};
  struct Case {
    const char* what;
    // The bounds at the design size. For the field in a client 100 wide, 272 + (100 - 432) = -60,
    // which is raised to 0.
    TBounds reference;
    TAnchors anchors;
    TExtent client;
    TBounds expected;
  } cases[] = {
      {"same size: nothing moves", log, akLeft | akTop | akRight | akBottom, design, log},
      {"all four, larger", log, akLeft | akTop | akRight | akBottom, {440, 200}, {16, 82, 413, 106}},
      {"all four, smaller", log, akLeft | akTop | akRight | akBottom, {430, 185}, {16, 82, 403, 91}},
      {"left, top, right: only the width", field, akLeft | akTop | akRight, {440, 200}, {144, 16, 280, 21}},
      {"left and top: stays", button, akLeft | akTop, {500, 300}, button},
      {"right only: moves", button, akRight | akTop, {442, 189}, {160, 54, 131, 25}},
      {"bottom only: moves down", button, akLeft | akBottom, {432, 199}, {150, 64, 131, 25}},
      {"no room left: width 0, not negative", field, akLeft | akTop | akRight, {100, 189}, {144, 16, 0, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AnchoredBounds(c.reference, design, c.client, c.anchors), c.expected);
  }
}
