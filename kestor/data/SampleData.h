#pragma once
// Sample shop data for trying the utility out: a few table files of
// fixed-length records with plausible text and numbers (the same bytes every
// time), from a few hundred bytes to about 300 KB so that some lie above the
// 5000-byte compression threshold and some below, plus the utility's own
// tables as kestor-cli init makes them: CFG (cfg.tps, the next set number 1),
// the empty backup log (DMROG.TPS) and selection list (DMRSels.tps).

#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "platform/FileSystem.h"

namespace kestor::data {

struct SampleTable {
  const char* name;          // "STOCK.TPS"
  std::size_t recordLength;  // bytes per record
  std::size_t records;
};

// The shop tables makeSampleData writes, in the order written.
const std::vector<SampleTable>& sampleTables();

// The bytes of sample table `t` (deterministic).
std::string sampleTableBytes(const SampleTable& t);

// Creates `dir` (and missing parents) when needed; when it holds no "*.TPS"
// file yet, writes the sample shop tables into it. Then makes whichever of
// the utility's tables is missing (setUpTables), so that a directory filled
// earlier without CFG is completed. Never overwrites a table of ours. Returns
// the names written: none when `dir` was already complete. The current
// directory of `fs` is the same afterwards.
common::Result<std::vector<std::string>> makeSampleData(platform::FileSystem& fs,
                                                        std::string_view dir);

}  // namespace kestor::data
