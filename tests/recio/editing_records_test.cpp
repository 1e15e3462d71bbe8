// Record images, free-form and edited records, the checks on edit lists, and the two writers
// through real units.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing_capture.hpp"
#include "recio/editing.hpp"

namespace {

using recio::EditItem;
using recio::OutputItem;

// Checks how text records are built and delivered, first as strings in memory and then as bytes in
// captured output. An edit list is walked against its items: Skip moves the position, Group
// repeats the entries behind it, and the other entries each consume one item. Expectations on
// mismatched items and overlong texts depend on NDEBUG, because debug builds stop where release
// builds still return a record. The last tests send records through real units and compare the
// three captured streams after Finish().
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The span only views the initializer list's backing array. That array lives until the end of the
// caller's full expression, so a braced list may be passed directly, but the span must not be kept
// beyond the call.
std::string Edited(recio::EditList list, std::initializer_list<OutputItem> items) {
  return recio::EditedRecord(list, std::span<const OutputItem>(items.begin(), items.size()));
}

// Position is where the next character goes, and extent is the end of the text written so far.
// Skip 2, put "AB", skip 3 gives position 7 but extent 4, so the finished record is "  AB". Only
// the later "C" turns the three skipped columns into blanks.
TEST(RecordImage, SkippedColumnsReadAsBlanksOnlyBeforeTheExtent) {
  recio::RecordImage image;
  recio::StartRecord(image);
  EXPECT_EQ(recio::FinishedRecord(image), "");
  recio::SkipColumns(image, 2);
  EXPECT_EQ(recio::FinishedRecord(image), "");
  EXPECT_EQ(image.position, 2u);
  recio::PutCharacters(image, "AB");
  recio::SkipColumns(image, 3);
  EXPECT_EQ(image.position, 7u);
  EXPECT_EQ(image.extent, 4u);
  EXPECT_EQ(recio::FinishedRecord(image), "  AB");
  recio::PutCharacters(image, "C");
  EXPECT_EQ(recio::FinishedRecord(image), "  AB   C");

  // A record image used again starts empty.
  recio::StartRecord(image);
  recio::PutCharacters(image, "X");
  EXPECT_EQ(recio::FinishedRecord(image), "X");
}

// The leading blank counts towards the width: 79 characters of text give a record of 80.
TEST(ListRecord, OneBlankThenTheTextUnchanged) {
  EXPECT_EQ(recio::ListRecord(), " ");
  EXPECT_EQ(recio::ListRecord("DENSE MATRIX"), " DENSE MATRIX");
  EXPECT_EQ(recio::ListRecord("A = "), " A = ");  // a trailing blank is part of the text
  EXPECT_EQ(recio::ListRecord(""), " ");
  EXPECT_EQ(recio::ListRecord(std::string(79, 'X')).size(), 80u);
}

// Fixed(3) writes 0.5 as .500, with no zero before the period, and infinity as Inf. No entry adds
// a separator of its own, so each blank comes from a Skip or from the text item itself.
TEST(EditedRecord, LayoutsOfTheReports) {
  static constexpr EditItem figure[] = {recio::Skip(1), recio::Text(), recio::Fixed(3)};
  static constexpr EditItem plot[] = {recio::Integer(), recio::Skip(1), recio::Fixed(3)};
  // Group(3, 3) performs the next three entries three times. Each round takes a text and a number,
  // so the list needs six items, and the Skip of each round supplies the blank before "A", "B" and
  // "C".
  static constexpr EditItem sample[] = {recio::Group(3, 3), recio::Skip(1), recio::Text(),
                                        recio::General(3)};
  static constexpr EditItem count[] = {recio::Skip(1), recio::Text(), recio::Integer()};
  EXPECT_EQ(Edited(figure, {"TOTAL CPU TIME (SECONDS); ", 0.5}),
            " TOTAL CPU TIME (SECONDS); .500");
  EXPECT_EQ(Edited(plot, {std::int64_t{1}, Infinity}), "1 Inf");
  EXPECT_EQ(Edited(plot, {std::int64_t{250}, 0.5}), "250 .500");
  EXPECT_EQ(Edited(sample, {"A = ", 0.0, "B = ", 1.0, "C = ", 0.0}), " A = .00 B = 1.00 C = .00");
  EXPECT_EQ(Edited(count, {"NUMBEER OF TEST LOOPS; ", std::int64_t{-2500}}),
            " NUMBEER OF TEST LOOPS; -2500");
}

// A group's second number counts list entries, not items, and a nested Group entry counts as one
// of them.
TEST(EditedRecord, GroupsSkipsAndTheFirstEntry) {
  // A nested group: 2 times (Text, 2 times (Skip 2, Integer)).
  static constexpr EditItem nested[] = {recio::Group(2, 4), recio::Text(), recio::Group(2, 2),
                                        recio::Skip(2), recio::Integer()};
  // The outer body is four entries: Text, the inner Group, Skip and Integer. One outer round takes
  // a text and two integers, so two rounds use up all six items.
  EXPECT_EQ(Edited(nested, {"X", std::int64_t{1}, std::int64_t{2}, "Y", std::int64_t{3},
                            std::int64_t{4}}),
            "X  1  2Y  3  4");
  // A group repeated no time takes no item; the entries after it go on.
  static constexpr EditItem skipped[] = {recio::Group(0, 1), recio::Integer(), recio::Text()};
  EXPECT_EQ(Edited(skipped, {"after"}), "after");
  // Wide skips leave blanks; a list that starts with data starts the record with its text.
  static constexpr EditItem wide[] = {recio::General(3), recio::Skip(5), recio::Fixed(1)};
  // -0.001 is written as -.100E-02, then come five blanks. 2.25 is exact in binary, so one decimal
  // is a true tie, and it goes to the even digit: 2.2.
  EXPECT_EQ(Edited(wide, {-0.001, 2.25}), "-.100E-02     2.2");
  // Each figure as wide as its text: a fixed text of the largest double, whole.
  static constexpr EditItem one[] = {recio::Fixed(3)};
  // The largest double has 309 digits before the period. With the period and three decimals that
  // makes 313 characters, so nothing may be cut to a fixed width.
  EXPECT_EQ(Edited(one, {std::numeric_limits<double>::max()}).size(), 313u);
}

TEST(EditList, WellFormedLists) {
  struct Case {
    std::vector<EditItem> list;
    bool wellFormed;
    // Printed when the expectation fails, since the list itself would not tell the cases apart.
    const char* what;
  };
  // What counts is the last entry actually performed: a Skip there is refused, even when a group
  // repeated zero times stands behind it. Bodies must also nest fully. In Group(1, 2), Group(1,
  // 2), Text, Text the outer body is the inner Group and one Text, so the inner body of two runs
  // past it.
  const Case cases[] = {
      {{}, true, "empty"},
      {{recio::Skip(1), recio::Text(), recio::Text()}, true, "stars"},
      {{recio::Group(3, 3), recio::Skip(1), recio::Text(), recio::General(3)}, true, "sample"},
      {{recio::Integer(), recio::Skip(1)}, false, "trailing skip"},
      {{recio::Group(2, 2), recio::Text(), recio::Skip(1)}, false, "skip ends the last repeat"},
      {{recio::Group(2, 2), recio::Text(), recio::Skip(1), recio::Text()}, true,
       "skip inside the group, text after it"},
      {{recio::Text(), recio::Group(0, 1), recio::Skip(1)}, true, "skip never performed"},
      {{recio::Skip(1), recio::Group(0, 1), recio::Text()}, false, "only a skip performed"},
      {{recio::Group(1, 1), recio::Group(0, 1), recio::Text()}, false,
       "nested body past its group"},
      {{recio::Group(3, 4), recio::Text()}, false, "group body past the end"},
      {{recio::Group(1, 3), recio::Group(1, 2), recio::Text(), recio::Text(), recio::Text()}, true,
       "nested body inside"},
      {{recio::Group(1, 2), recio::Group(1, 2), recio::Text(), recio::Text()}, false,
       "nested body of two past its group"},
      {{recio::Group(1, 0)}, false, "empty group"},
      {{recio::Group(-1, 1), recio::Text()}, false, "negative repeat"},
      {{recio::Skip(-1), recio::Text()}, false, "negative skip"},
      {{recio::Fixed(-1)}, false, "negative decimals"},
      {{recio::General(0)}, false, "no significant digit"},
      {{recio::Fixed(0), recio::General(1)}, true, "smallest parameters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recio::WellFormed(c.list), c.wellFormed) << c.what;
  }
}

// Lists and items that the reports never produce: a debug build stops at once; a release build
// writes the record as far as the list and the items agree.
#ifdef NDEBUG
TEST(EditedRecord, MismatchedItemsEndTheRecordInARelease) {
  static constexpr EditItem figure[] = {recio::Skip(1), recio::Text(), recio::Fixed(3)};
  // The record ends at the first entry that finds no item, and the text before it is kept.
  EXPECT_EQ(Edited(figure, {"LABEL "}), " LABEL ");                  // an item too few
  EXPECT_EQ(Edited(figure, {"LABEL ", 0.5, 0.25}), " LABEL .500");  // an item too many
  // An integer is not converted for a Fixed entry. The kinds must match, or the record ends there.
  EXPECT_EQ(Edited(figure, {"LABEL ", std::int64_t{1}}), " LABEL ");  // an item of another kind
  // The Skip was performed, but it only moved the position. With no character after it, the record
  // stays empty.
  EXPECT_EQ(Edited(figure, {0.5, "LABEL "}), "");
  static constexpr EditItem trailing[] = {recio::Integer(), recio::Skip(4)};
  EXPECT_EQ(Edited(trailing, {std::int64_t{7}}), "7");
  static constexpr EditItem overrun[] = {recio::Group(2, 5), recio::Text()};
  // The group claims five entries where one is left. Both repeats are still performed on that one
  // entry.
  EXPECT_EQ(Edited(overrun, {"A", "B"}), "AB");
}

TEST(ListRecord, ATextWiderThanTheRecordIsWrittenWholeInARelease) {
  const std::string text(100, 'W');
  EXPECT_EQ(recio::ListRecord(text), " " + text);
}
#else
// EXPECT_DEATH runs the call in a child process and searches its error output for the given word,
// here part of the failed assertion's text. Renaming what those assertions test breaks these
// expectations.
TEST(EditedRecordDeathTest, MismatchedItemsAndMalformedListsStopADebugBuild) {
  static constexpr EditItem figure[] = {recio::Skip(1), recio::Text(), recio::Fixed(3)};
  EXPECT_DEATH(Edited(figure, {"LABEL "}), "complete");
  EXPECT_DEATH(Edited(figure, {"LABEL ", 0.5, 0.25}), "complete");
  EXPECT_DEATH(Edited(figure, {"LABEL ", std::int64_t{1}}), "complete");
  static constexpr EditItem trailing[] = {recio::Integer(), recio::Skip(4)};
  // One integer entry and one integer item agree, so only the trailing Skip can stop this call.
  EXPECT_DEATH(Edited(trailing, {std::int64_t{7}}), "WellFormed");
}

TEST(ListRecordDeathTest, ATextWiderThanTheRecordStopsADebugBuild) {
  // 80 characters and the leading blank make 81 columns, one more than the longest text the
  // ListRecord test accepts.
  EXPECT_DEATH(recio::ListRecord(std::string(80, 'W')), "ListRecordWidth");
}
#endif

// The writers hand each record to its unit once, CR LF behind it.
using Writers = capture::ReportFiles;

TEST_F(Writers, ABlankRecordIsOneBlank) {
  recio::BlankRecord(bench::OutputUnit);
  recio::BlankRecord(recio::DefaultOutputUnit);
  Finish();
  // Spelled as byte values, so that the blank and the order of CR and LF are plain to see.
  EXPECT_EQ(output, std::string("\x20\x0d\x0a"));
  EXPECT_EQ(console, std::string("\x20\x0d\x0a"));
  EXPECT_EQ(plot, "");
}

TEST_F(Writers, ListAndEditedRecordsReachTheirUnits) {
  static constexpr EditItem plotLayout[] = {recio::Integer(), recio::Skip(1), recio::Fixed(3)};
  recio::WriteListRecord(bench::OutputUnit, "DENSE MATRIX");
  // Without a text the record is the leading blank alone, the same bytes as from BlankRecord.
  recio::WriteListRecord(recio::DefaultOutputUnit);
  recio::WriteListRecord(recio::DefaultOutputUnit, "DENSE MATRIX");
  recio::WriteEditedRecord(bench::PlotUnit, plotLayout, {std::int64_t{250}, 0.5});
  // The same layout is written once from a braced list and once from a named array, and both must
  // give records of the same form.
  const OutputItem items[] = {std::int64_t{1}, Infinity};
  recio::WriteEditedRecord(bench::PlotUnit, plotLayout, items);
  Finish();
  EXPECT_EQ(output, " DENSE MATRIX\r\n");
  EXPECT_EQ(console, " \r\n DENSE MATRIX\r\n");
  EXPECT_EQ(plot, "250 .500\r\n1 Inf\r\n");
}

}  // namespace
