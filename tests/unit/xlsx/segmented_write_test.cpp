// The sheet written run by run against the same sheet written whole: after every change the part
// (and the shared strings) must be the same bytes.
#include <atomic>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faulty_file_system.h"
#include "package_builder.h"
#include "xlsx/segment_deflater.h"
#include "xlsx/workbook.h"

namespace gridmill::xlsx {
namespace {

using testing::entryContent;
using testing::FaultyFileSystem;
using testing::TempDir;
using testing::WorkbookSpec;
using testing::worksheet;
using testing::writeWorkbook;

constexpr const char* kPart = "xl/worksheets/sheet1.xml";
constexpr size_t kSmallRuns = 400;  // bytes of XML a run holds: a few rows each

// A table as the engine keeps it, with the changes since its last save noted as the engine's
// tables note them.
struct Model {
  std::vector<std::string> header{"id", "name", "score"};
  std::vector<std::vector<Value>> records;
  RecordChanges changes;

  void update(size_t k, size_t column, Value v) {
    records[k][column] = std::move(v);
    changes.positions.push_back(k);
  }
  void append(std::vector<Value> record) {
    records.push_back(std::move(record));
    changes.positions.push_back(records.size() - 1);
  }
  void erase(size_t k) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
    changes.shiftedFrom = std::min(changes.shiftedFrom, k);
  }
  TableContent content(bool withChanges) const {
    TableContent c;
    c.header = header;
    c.recordCount = records.size();
    c.record = [this](size_t k, std::span<const Value*> cells) {
      for (size_t i = 0; i < cells.size() && i < records[k].size(); ++i) cells[i] = &records[k][i];
    };
    if (withChanges) c.changes = &changes;
    return c;
  }
};

std::vector<Value> person(int64_t id) {
  return {Value(id), Value("name " + std::to_string(id % 7)), Value(static_cast<double>(id) / 4)};
}

// A sheet of records as a spreadsheet program writes it: shared strings, a styled column, an
// element after the rows.
void makeBook(const std::string& path, int records) {
  std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c>)"
                     R"(<c r="B1" t="inlineStr"><is><t>name</t></is></c>)"
                     R"(<c r="C1" t="inlineStr"><is><t>score</t></is></c></row>)";
  for (int k = 1; k <= records; ++k) {
    const std::string r = std::to_string(k + 1);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(k) +
            "</v></c><c r=\"B" + r + "\" t=\"s\"><v>" + std::to_string(k % 3) + "</v></c><c r=\"C" +
            r + "\" s=\"0\"><v>" + std::to_string(k * 0.25) + "</v></c></row>";
  }
  WorkbookSpec spec;
  spec.sheets = {{"S", worksheet(rows, R"(<pageMargins left="0.7" right="0.7" top="0.75" )"
                                       R"(bottom="0.75" header="0.3" footer="0.3"/>)")},
                 {"Other", worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")}};
  spec.sharedStrings = testing::sharedStrings({"<t>name 0</t>", "<t>name 1</t>", "<t>name 2</t>"});
  writeWorkbook(path, spec);
}

// The same workbook twice: one written run by run, one written whole.
class Twins {
 public:
  explicit Twins(int records, os::FileSystem& fs = os::realFileSystem()) {
    makeBook(runsPath_, records);
    makeBook(wholePath_, records);
    runs_.emplace(std::move(*Workbook::open(runsPath_, fs)));
    whole_.emplace(std::move(*Workbook::open(wholePath_)));
    runs_->setRunBytes(kSmallRuns);
    // One run holds the whole shared strings part, which is then made again whole each time.
    whole_->setRunBytes(SIZE_MAX / 4);
    // Scores other than the file's: the first write rewrites every row.
    for (int k = 1; k <= records; ++k) {
      model.records.push_back(
          {Value(int64_t{k}), Value("name " + std::to_string(k % 3)), Value(k * 0.5)});
    }
  }

  // Writes the model into both and saves them; the changes start afresh after a save.
  Status store() {
    if (auto s = runs_->writeTable("S", model.content(true)); !s) return s;
    lastWrite = runs_->lastTableWrite();
    if (auto s = runs_->save(); !s) return s;
    model.changes = {};
    if (auto s = whole_->writeTable("S", model.content(false)); !s) return s;
    return whole_->save();
  }
  // The part written run by run and the one written whole, with their shared strings.
  std::string runsPart() const { return entryContent(runsPath_, kPart); }
  std::string wholePart() const { return entryContent(wholePath_, kPart); }
  std::string runsStrings() const { return entryContent(runsPath_, "xl/sharedStrings.xml"); }
  std::string wholeStrings() const { return entryContent(wholePath_, "xl/sharedStrings.xml"); }

  Workbook& runs() { return *runs_; }
  const std::string& runsPath() const { return runsPath_; }

  Model model;
  TableWriteReport lastWrite;

 private:
  TempDir dir_;
  std::string runsPath_ = dir_.file("runs.xlsx");
  std::string wholePath_ = dir_.file("whole.xlsx");
  std::optional<Workbook> runs_, whole_;
};

#define EXPECT_TWINS_ALIKE(twins, step)                               \
  do {                                                                \
    ASSERT_FALSE((twins).wholePart().empty()) << step;                \
    EXPECT_EQ((twins).runsPart(), (twins).wholePart()) << step;       \
    EXPECT_EQ((twins).runsStrings(), (twins).wholeStrings()) << step; \
  } while (false)

struct ChangeCase {
  const char* name;
  void (*change)(Model&);
};

const ChangeCase kChanges[] = {
    {"update the first record", [](Model& m) { m.update(0, 2, Value(9.5)); }},
    {"update a middle record with a new text", [](Model& m) { m.update(20, 1, Value("new")); }},
    {"update the last record",
     [](Model& m) { m.update(m.records.size() - 1, 0, Value(int64_t{99})); }},
    {"empty a cell", [](Model& m) { m.update(5, 1, Value()); }},
    {"append a record", [](Model& m) { m.append(person(1000)); }},
    {"append many records",
     [](Model& m) {
       for (int i = 0; i < 60; ++i) m.append(person(2000 + i));
     }},
    {"delete the first record", [](Model& m) { m.erase(0); }},
    {"delete a middle record", [](Model& m) { m.erase(17); }},
    {"delete the last record", [](Model& m) { m.erase(m.records.size() - 1); }},
    {"delete and append",
     [](Model& m) {
       m.erase(3);
       m.append(person(3000));
     }},
    {"change a record back",
     [](Model& m) {
       const Value was = m.records[8][2];
       m.update(8, 2, Value(1234.5));
       m.update(8, 2, was);
     }},
    {"nothing", [](Model&) {}},
};

TEST(SegmentedWrite, EachChangeStoresThePartTheWholeWriteStores) {
  for (const ChangeCase& c : kChanges) {
    Twins twins(40);
    ASSERT_TRUE(twins.store()) << c.name;  // the first write is whole: the sheet is not in runs
    EXPECT_EQ(twins.lastWrite.kind, TableWriteReport::Kind::Whole) << c.name;
    for (int round = 0; round < 3; ++round) {  // repeated changes on runs written before
      c.change(twins.model);
      ASSERT_TRUE(twins.store()) << c.name;
      EXPECT_NE(twins.lastWrite.kind, TableWriteReport::Kind::Whole) << c.name;
      EXPECT_TWINS_ALIKE(twins, c.name << ", round " << round);
    }
  }
}

TEST(SegmentedWrite, AnUpdateTouchesOneRunAndAnAppendTheLast) {
  Twins twins(200);
  ASSERT_TRUE(twins.store());
  ASSERT_GT(twins.lastWrite.runs, 10u);
  twins.model.update(100, 2, Value(7.75));
  ASSERT_TRUE(twins.store());
  EXPECT_EQ(twins.lastWrite.runsWritten, 1u);
  twins.model.append(person(500));
  ASSERT_TRUE(twins.store());
  EXPECT_EQ(twins.lastWrite.runsWritten, 1u);
  EXPECT_TWINS_ALIKE(twins, "append");
}

// Random sequences of updates, appends and deletes, stored after every few.
TEST(SegmentedWrite, RandomChangesStoreWhatTheWholeWriteStores) {
  std::mt19937 random(20261217);
  Twins twins(60);
  // A name of its own for each record: the shared strings span many runs, and names replaced
  // later empty or reuse entries in the middle of them.
  for (size_t k = 0; k < twins.model.records.size(); ++k)
    twins.model.records[k][1] = Value("the name of record number " + std::to_string(k));
  ASSERT_TRUE(twins.store());
  int64_t nextID = 10000;
  for (int step = 0; step < 80; ++step) {
    Model& m = twins.model;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      const size_t n = m.records.size();
      const unsigned what = random() % 10;
      if (what < 5 && n > 0) {
        const size_t column = random() % 3;
        // Texts long enough that the shared strings part spans several runs too.
        Value v = column == 1
                      ? Value("a text shared by some cells, " + std::to_string(random() % 60))
                      : Value(static_cast<double>(random() % 1000) / 8);
        if (random() % 8 == 0) v = Value();
        m.update(random() % n, column, std::move(v));
      } else if (what < 8 || n < 5) {
        m.append(person(nextID++));
      } else {
        m.erase(random() % n);
      }
    }
    ASSERT_TRUE(twins.store()) << step;
    EXPECT_TWINS_ALIKE(twins, "step " << step);
  }
}

// Each way the runs can no longer be trusted makes the next write whole, and the part is still
// the one the whole write stores.
TEST(SegmentedWrite, AFileChangedFromOutsideIsWrittenWhole) {
  Twins twins(40);
  ASSERT_TRUE(twins.store());
  twins.model.update(3, 2, Value(5.5));
  ASSERT_TRUE(twins.store());
  // Another program stores the sheet with other values; the runs kept no longer fit it.
  makeBook(twins.runsPath(), 40);
  ASSERT_EQ(*twins.runs().reopenIfChanged(), true);
  twins.model.update(30, 2, Value(6.5));
  ASSERT_TRUE(twins.store());
  EXPECT_EQ(twins.lastWrite.kind, TableWriteReport::Kind::Whole);
  EXPECT_TWINS_ALIKE(twins, "after the outside change");
}

TEST(SegmentedWrite, AFailedSaveMakesTheNextWriteWhole) {
  FaultyFileSystem fs;
  Twins twins(40, fs);
  ASSERT_TRUE(twins.store());
  twins.model.update(12, 1, Value("lost?"));
  ASSERT_TRUE(twins.runs().writeTable("S", twins.model.content(true)));
  fs.failing = FaultyFileSystem::Step::Rename;
  ASSERT_FALSE(twins.runs().save());
  fs.failing = FaultyFileSystem::Step::None;
  // The changes are still those since the last save that succeeded.
  twins.model.update(30, 2, Value(1.0));
  ASSERT_TRUE(twins.store());
  EXPECT_EQ(twins.lastWrite.kind, TableWriteReport::Kind::Whole);
  EXPECT_TWINS_ALIKE(twins, "after the failed save");
  twins.model.update(31, 2, Value(2.0));
  ASSERT_TRUE(twins.store());
  EXPECT_EQ(twins.lastWrite.kind, TableWriteReport::Kind::Runs);
  EXPECT_TWINS_ALIKE(twins, "the write after");
}

// Deflating that fails once, on the writing thread or on a helper, as an exhausted heap makes it
// fail or with another exception.
class FailingDeflation : public DeflateFaults {
 public:
  enum class Where { Writer, Helper };
  enum class Throw { BadAlloc, Other };

  void arm(Where where, Throw what) {
    where_ = where;
    what_ = what;
    armed_ = true;
  }
  void beforeDeflate() override {
    const bool onWriter = std::this_thread::get_id() == writer_;
    if (onWriter != (where_ == Where::Writer) || !armed_.exchange(false)) return;
    if (what_ == Throw::BadAlloc) throw std::bad_alloc();
    throw std::runtime_error("deflate broke");
  }
  bool fired() const { return !armed_; }

 private:
  std::thread::id writer_ = std::this_thread::get_id();
  Where where_ = Where::Writer;
  Throw what_ = Throw::BadAlloc;
  std::atomic<bool> armed_{false};
};

// The first write (whole, cut into runs) and a removed record near the top (many runs made again
// at once): both deflate on two threads. Whichever deflation fails, the write fails (memory
// running out fails it as a Status; another exception goes through once the helper ended), and
// the next write is whole and stores what the whole write stores.
TEST(SegmentedWrite, AFailedDeflationFailsTheWriteAndTheNextIsWhole) {
  using Where = FailingDeflation::Where;
  using Throw = FailingDeflation::Throw;
  for (const bool firstWrite : {true, false}) {
    for (const Where where : {Where::Writer, Where::Helper}) {
      for (const Throw what : {Throw::BadAlloc, Throw::Other}) {
        const std::string name = std::string(firstWrite ? "first write" : "a removed record") +
                                 (where == Where::Writer ? ", on the writer" : ", on the helper") +
                                 (what == Throw::BadAlloc ? ", out of memory" : ", other");
        FailingDeflation faults;
        Twins twins(200);
        twins.runs().setDeflateFaults(&faults);
        if (!firstWrite) {
          ASSERT_TRUE(twins.store()) << name;
          ASSERT_GT(twins.lastWrite.runs, 20u) << name;
          twins.model.erase(5);
        }
        faults.arm(where, what);
        if (what == Throw::BadAlloc) {
          EXPECT_FALSE(twins.runs().writeTable("S", twins.model.content(true))) << name;
        } else {
          EXPECT_THROW((void)twins.runs().writeTable("S", twins.model.content(true)),
                       std::runtime_error)
              << name;
        }
        ASSERT_TRUE(faults.fired()) << name;
        // The changes are still those since the last save.
        twins.model.update(30, 2, Value(1.0));
        ASSERT_TRUE(twins.store()) << name;
        EXPECT_EQ(twins.lastWrite.kind, TableWriteReport::Kind::Whole) << name;
        EXPECT_TWINS_ALIKE(twins, name);
        twins.model.erase(7);
        ASSERT_TRUE(twins.store()) << name;
        EXPECT_EQ(twins.lastWrite.kind, TableWriteReport::Kind::Runs) << name;
        EXPECT_GE(twins.lastWrite.runsWritten, 8u) << name;
        EXPECT_TWINS_ALIKE(twins, name << ", the write after");
      }
    }
  }
}

TEST(SegmentedWrite, AChangedHeaderIsWrittenWhole) {
  const struct {
    const char* name;
    std::vector<std::string> header;
  } cases[] = {
      {"a new column", {"id", "name", "score", "extra"}},
      {"a renamed column", {"id", "title", "score"}},
      {"a dropped column", {"id", "name"}},
  };
  for (const auto& c : cases) {
    Twins twins(40);
    ASSERT_TRUE(twins.store());
    twins.model.header = c.header;
    twins.model.update(2, 0, Value(int64_t{77}));  // changes that name one record only
    ASSERT_TRUE(twins.store()) << c.name;
    EXPECT_EQ(twins.lastWrite.kind, TableWriteReport::Kind::Whole) << c.name;
    EXPECT_TWINS_ALIKE(twins, c.name);
  }
}

TEST(SegmentedWrite, ASheetDroppedAndMadeAgainIsWrittenWhole) {
  Twins twins(40);
  ASSERT_TRUE(twins.store());
  Workbook& wb = twins.runs();
  ASSERT_EQ(*wb.deleteSheet("S"), true);
  ASSERT_TRUE(wb.save());
  ASSERT_EQ(*wb.createSheet("S"), true);
  twins.model.update(1, 2, Value(3.0));  // stale changes: the new sheet holds nothing yet
  ASSERT_TRUE(wb.writeTable("S", twins.model.content(true)));
  EXPECT_EQ(wb.lastTableWrite().kind, TableWriteReport::Kind::Whole);
  ASSERT_TRUE(wb.save());
  auto check = Workbook::open(twins.runsPath());
  ASSERT_TRUE(check);
  auto rows = check->readRows("S");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 41u);
  EXPECT_EQ((*rows)[2], (std::vector<std::string>{"2", "name 2", "3"}));
}

}  // namespace
}  // namespace gridmill::xlsx
