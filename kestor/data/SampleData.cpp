/*
 * Builds shop tables as byte strings, writes them to files, and has setUpTables add the utility's
 * own. Each table has a filler that sampleTableBytes runs once per record; the Record places the
 * fields and one Numbers generator supplies the values for the whole table. The seed is the
 * table's place in the list, so the order of the list and the order of the draws both shape the
 * bytes. makeSampleData makes the target directory current while it writes, because the files go
 * by bare names, and then changes back.
 */
#include "kestor/data/SampleData.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/FixedText.h"
#include "kestor/data/SetUp.h"
#include "kestor/data/Tables.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::data {

namespace err = platform::err;

namespace {

// A small linear congruential generator: the same numbers on every machine.
class Numbers {
 public:
  explicit Numbers(uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The low bits of a generator of this kind repeat after short cycles, so eight are dropped;
    // results run from 0 to 16777215.
    return state_ >> 8;
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint32_t state_;
};

constexpr std::array<const char*, 24> kWords = {
    "OAK",    "SHELF",  "LAMP",   "CHAIR",  "VASE",  "QUILT",   "MIRROR", "CLOCK",
    "PRINT",  "BRASS",  "CEDAR",  "PINE",   "GLASS", "TABLE",   "DRESS",  "COAT",
    "BOOTS",  "SCARF",  "CHINA",  "SILVER", "RUG",   "CABINET", "FRAME",  "BASKET"};
constexpr std::array<const char*, 12> kNames = {
    "ADAMS",  "BAKER",  "CARTER", "DAVIS",  "EVANS", "FOSTER",
    "GRANT",  "HARPER", "IRVING", "JONES",  "KELLY", "LAWSON"};
constexpr std::array<const char*, 8> kTowns = {"SPRINGFIELD", "RIVERTON",  "MAPLEWOOD", "FAIRVIEW",
                                               "LAKESIDE",    "OAKDALE",   "GREENVILLE", "ASHFORD"};

// Writes fields into one record from its start.
class Record {
 public:
  // The whole record is appended as blanks first, so bytes no field covers stay blank. The start
  // is kept as an offset, which stays right when the string grows.
  explicit Record(std::string& out, std::size_t length) : out_(out), start_(out.size()), length_(length) {
    out_.append(length, ' ');
  }
  void text(std::string_view s, std::size_t width) {
    // A field that would pass the record's end is left out whole and pos_ stays put. The fillers
    // stay well inside: stockRecord uses 100 of 256 bytes, saleRecord 50 of 64.
    if (pos_ + width > length_) return;
    common::putField(&out_[start_ + pos_], width, s);
    pos_ += width;
  }
  void number(uint32_t v, std::size_t width) {  // decimal, leading zeros
    std::string s = std::to_string(v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    // Keeps the last digits when the number is too long: at width 4, 7 gives "0007" and 12345
    // gives "2345".
    text(s.substr(s.size() - width), width);
  }
  void long32(int32_t v) {  // little-endian LONG
    if (pos_ + 4 > length_) return;
    // Lowest byte first, whatever the host's own order: 80000 is hex 13880 and goes out as 80 38
    // 01 00.
    for (int i = 0; i < 4; ++i)
      out_[start_ + pos_ + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    pos_ += 4;
  }
  void short16(int16_t v) {  // little-endian SHORT
    if (pos_ + 2 > length_) return;
    out_[start_ + pos_] = static_cast<char>(v & 0xff);
    out_[start_ + pos_ + 1] = static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xff);
    pos_ += 2;
  }

 private:
  std::string& out_;
  std::size_t start_, length_, pos_ = 0;
};

std::string words(Numbers& n, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += kWords[n.below(kWords.size())];
  }
  return s;
}

constexpr int32_t kBaseDate = 80000;  // about the middle of 2020

// Every draw moves the generator on, so adding, dropping or reordering one changes the rest of
// this record and all records after it.
void stockRecord(Record& r, Numbers& n, std::size_t i) {
  r.number(static_cast<uint32_t>(100000 + i), 8);          // item number
  r.text(words(n, 3), 40);                                  // description
  r.text(kNames[n.below(kNames.size())], 20);               // consignor
  r.long32(static_cast<int32_t>(100 + n.below(250000)));    // price in cents
  r.short16(static_cast<int16_t>(n.below(40)));            // quantity
  r.long32(kBaseDate + static_cast<int32_t>(n.below(1500)));  // date received
  r.text(n.below(5) == 0 ? "SOLD" : "IN STOCK", 10);
  r.text("AISLE " + std::to_string(1 + n.below(12)), 12);
}

void vendorRecord(Record& r, Numbers& n, std::size_t i) {
  r.number(static_cast<uint32_t>(i + 1), 6);
  // The twelve names are used in turn, so records 0 and 12 are both "ADAMS & SONS"; the number
  // before the name tells them apart.
  r.text(std::string(kNames[i % kNames.size()]) + " & SONS", 40);
  r.text(std::to_string(10 + n.below(980)) + " MAIN STREET", 40);
  r.text(kTowns[n.below(kTowns.size())], 30);
  r.number(10000 + n.below(89999), 5);
  r.text("555-" + std::to_string(1000 + n.below(8999)), 14);
  r.long32(static_cast<int32_t>(n.below(5000000)));  // balance in cents
}

void saleRecord(Record& r, Numbers& n, std::size_t i) {
  r.number(static_cast<uint32_t>(500000 + i), 8);                   // ticket
  // Four tickets share a date: 2000 records cover dates 80000 to 80499.
  r.long32(kBaseDate + static_cast<int32_t>(i / 4));                // date
  // Hundredths of a second since midnight, plus one: 10:00 is 36000 seconds, hence 3600001, and
  // nine hours are 3240000.
  r.long32(static_cast<int32_t>(3600001 + n.below(3240000)));       // time, 10:00 to 19:00
  // Item numbers 100000 to 101199 are just those of the 1200 stock records, so each sale names an
  // item that exists. Change the two counts together.
  r.number(static_cast<uint32_t>(100000 + n.below(1200)), 8);       // item number
  r.long32(static_cast<int32_t>(100 + n.below(250000)));            // amount in cents
  r.text(n.below(3) == 0 ? "CARD" : "CASH", 6);
  r.text(kNames[n.below(kNames.size())], 16);                       // clerk
}

void consignRecord(Record& r, Numbers& n, std::size_t i) {
  r.number(static_cast<uint32_t>(i + 1), 6);
  r.text(std::string(kNames[n.below(kNames.size())]) + ", " + kNames[n.below(kNames.size())], 40);
  r.text(kTowns[n.below(kTowns.size())], 30);
  r.short16(static_cast<int16_t>(40 + n.below(21)));  // split percent
  r.long32(static_cast<int32_t>(n.below(900000)));    // owed in cents
}

void setupRecord(Record& r, Numbers& n, std::size_t i) {
  static constexpr std::array<const char*, 4> kKeys = {"SHOPNAME", "TAXRATE", "RECEIPT", "CURRENCY"};
  static constexpr std::array<const char*, 4> kValues = {"ATTIC TREASURES CONSIGNMENT", "0725",
                                                         "THANK YOU - COME AGAIN", "USD"};
  r.text(kKeys[i % 4], 16);
  r.text(kValues[i % 4], 60);
  r.long32(static_cast<int32_t>(n.below(100)));
}

void registerRecord(Record& r, Numbers& n, std::size_t i) {
  r.number(static_cast<uint32_t>(i + 1), 4);
  r.text("REGISTER " + std::to_string(i + 1), 30);
  r.long32(static_cast<int32_t>(n.below(100000)));
}

using Filler = void (*)(Record&, Numbers&, std::size_t);

struct Table {
  SampleTable table;
  Filler fill;
};

const std::vector<Table>& tables() {
  // A table's place here gives its seed. Add new ones at the end; one put in between changes the
  // bytes of those after it.
  static const std::vector<Table> t = {
      {{"STOCK.TPS", 256, 1200}, stockRecord},     // 307200 bytes
      {{"SALES.TPS", 64, 2000}, saleRecord},       // 128000 bytes
      {{"VENDORS.TPS", 200, 100}, vendorRecord},   // 20000 bytes
      {{"CONSIGN.TPS", 128, 30}, consignRecord},   // 3840 bytes
      {{"SETUP.TPS", 96, 4}, setupRecord},         // 384 bytes
      {{"DSSW2.TPS", 48, 8}, registerRecord},      // 384 bytes
  };
  return t;
}

// Makes missing parents first by calling itself. For "C:\A\B" it goes up to "C:\A", stops there
// because the next parent "C:" is a bare drive, and then makes "C:\A" and "C:\A\B".
Status makeDirs(platform::FileSystem& fs, const std::string& dir) {
  if (fs.isDirectory(dir)) return Status::ok();
  if (fs.exists(dir)) return platform::error(err::AlreadyExists);
  auto cut = dir.find_last_of("/\\");
  if (cut != std::string::npos && cut > 0) {
    std::string parent = dir.substr(0, cut);
    if (parent.back() != ':') {
      Status st = makeDirs(fs, parent);
      if (!st) return st;
    }
  }
  Status st = fs.makeDir(dir);
  // The directory may have appeared since the check above; that is as good as having made it.
  if (!st && st.code() == err::AlreadyExists && fs.isDirectory(dir)) return Status::ok();
  return st;
}

Status writeFile(platform::FileSystem& fs, const std::string& name, const std::string& bytes) {
  if (fs.exists(name)) return platform::error(err::FileExists);
  auto file = fs.create(name);
  if (!file) return file.status();
  Status st = (*file)->append(bytes.data(), bytes.size());
  Status closed = (*file)->close();
  // The file is closed even after a failed append, and the append's error is the one reported.
  return st ? closed : st;
}

}  // namespace

const std::vector<SampleTable>& sampleTables() {
  static const std::vector<SampleTable> list = [] {
    std::vector<SampleTable> v;
    for (const Table& t : tables()) v.push_back(t.table);
    return v;
  }();
  return list;
}

std::string sampleTableBytes(const SampleTable& t) {
  // A name not in the list falls back to the register filler and seed 0.
  Filler fill = registerRecord;
  uint32_t seed = 0;
  for (std::size_t i = 0; i < tables().size(); ++i) {
    if (std::strcmp(tables()[i].table.name, t.name) == 0) {
      fill = tables()[i].fill;
      seed = static_cast<uint32_t>(i + 1);
    }
  }
  std::string out;
  out.reserve(t.recordLength * t.records);
  Numbers n(seed);
  for (std::size_t i = 0; i < t.records; ++i) {
    Record r(out, t.recordLength);
    fill(r, n, i);
  }
  return out;
}

common::Result<std::vector<std::string>> makeSampleData(platform::FileSystem& fs,
                                                        std::string_view dir) {
  const std::string where(dir);
  Status st = makeDirs(fs, where);
  if (!st) return st;
  // Listed before anything is written: a single match, even one of the utility's own tables, means
  // the shop tables are left out.
  auto present = fs.list(platform::joinPath(where, "*.TPS"), platform::ListKind::NormalFiles);
  if (!present) return present.status();
  std::vector<std::string> written;

  const std::string before = fs.currentDir();
  st = fs.setCurrentDir(where);
  if (!st) return st;
  if (present->empty()) {
    for (const SampleTable& t : sampleTables()) {
      st = writeFile(fs, t.name, sampleTableBytes(t));
      // Leaves the loop instead of returning, so that the current directory is still put back
      // below.
      if (!st) break;
      written.push_back(t.name);
    }
  }
  if (st) {
    // The utility's own tables, as kestor-cli init makes them: a directory
    // filled by an earlier version of this maker (no CFG) is completed.
    Store store(fs, "");
    const SetUpResult setUp = setUpTables(store);
    for (const TableSetUp& t : setUp.tables)
      if (t.outcome != TableSetUp::Outcome::Kept) written.push_back(t.file);
    st = setUp.status;
  }
  fs.setCurrentDir(before);
  if (!st) return st;
  return written;
}

}  // namespace kestor::data
