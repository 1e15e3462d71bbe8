// The output records: which records each group writes, in which order, on which unit. The
// console and OUTPUT.DAT get the same block of records, the console's first; every record with
// text there follows a spacing record of one blank.
#include "bench/records.hpp"

#include <cassert>
#include <string_view>

#include "format/run_files.hpp"
#include "recio/editing.hpp"
#include "recio/units.hpp"

namespace bench {
namespace {

using recio::BlankRecord;
using recio::DefaultOutputUnit;
using recio::WriteEditedRecord;
using recio::WriteListRecord;

using format::ALabel;
using format::BLabel;
using format::CLabel;
using format::DenseHeading;
using format::DinfoError;
using format::EndText;
using format::FirstStars;
using format::GflopLabel;
using format::GflopsLabel;
using format::LoopsLabel;
using format::LowerHeading;
using format::MtypeError;
using format::SecondStars;
using format::SecondsLabel;
using format::StartText;

// The units that receive the text records, in the order each block goes out.
constexpr std::int32_t TextUnits[] = {DefaultOutputUnit, OutputUnit};

void SpacedText(std::int32_t unit, std::string_view text) {
  BlankRecord(unit);
  WriteListRecord(unit, text);
}

void SpacedStarRow(std::int32_t unit) {
  BlankRecord(unit);
  WriteEditedRecord(unit, StarsLayout, {FirstStars, SecondStars});
}

// The star row and then the text, on one unit.
void BannerWithStars(std::int32_t unit, std::string_view text) {
  SpacedStarRow(unit);
  SpacedText(unit, text);
}

void SampleLine(std::int32_t unit, double a, double b, double c) {
  BlankRecord(unit);
  WriteEditedRecord(unit, SampleLayout, {ALabel, a, BLabel, b, CLabel, c});
}

void Figure(std::int32_t unit, std::string_view label, double value) {
  BlankRecord(unit);
  WriteEditedRecord(unit, FigureLayout, {label, value});
}

}  // namespace

void StartBanner() {
  for (const std::int32_t unit : TextUnits) SpacedText(unit, StartText);
}

void ParameterError(Parameter which) {
  const std::string_view message = which == Parameter::MTYPE ? MtypeError : DinfoError;
  for (const std::int32_t unit : TextUnits) SpacedText(unit, message);
}

void RunHeader(std::int64_t loopCount) {
  for (const std::int32_t unit : TextUnits) {
    SpacedStarRow(unit);
    BlankRecord(unit);
    WriteEditedRecord(unit, CountLayout, {LoopsLabel, loopCount});
  }
}

void MatrixSample(std::int64_t mtype) {
  assert(mtype == 1 || mtype == 2);
  const std::string_view heading = mtype == 1 ? LowerHeading : DenseHeading;
  for (const std::int32_t unit : TextUnits) SpacedText(unit, heading);

  const double a1 = Element(A, 1, 1);
  const double c1 = Element(C, 1, 1);
  const double a1000 = Element(A, MatrixOrder, 1);
  const double c1000 = Element(C, MatrixOrder, 1);
  const double b1 = B[0];
  for (const std::int32_t unit : TextUnits) {
    SampleLine(unit, a1, b1, c1);
    SampleLine(unit, a1000, b1, c1000);
  }
}

void RunTotals(const RunFigures& figures) {
  for (const std::int32_t unit : TextUnits) {
    Figure(unit, GflopLabel, figures.Gflop);
    Figure(unit, SecondsLabel, figures.Seconds);
    Figure(unit, GflopsLabel, figures.Gflops);
  }
}

void PlotLine(const RunFigures& figures) {
  WriteEditedRecord(PlotUnit, PlotLayout, {figures.LoopCount, figures.Gflops});
}

void EndBanner() {
  for (const std::int32_t unit : TextUnits) BannerWithStars(unit, EndText);
}

}  // namespace bench
