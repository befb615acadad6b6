#pragma once
// Sample shop data for trying the utility out: a few table files of
// fixed-length records with plausible text and numbers (the same bytes every
// time), from a few hundred bytes to about 300 KB so that some lie above the
// 5000-byte compression threshold and some below, plus the empty backup log
// (DMROG.TPS) and selection list (DMRSels.tps). CFG is left to the program,
// which offers to create it at its first start.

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

// Creates `dir` (and missing parents) when needed and, when it holds no
// "*.TPS" file yet, writes the sample tables and the empty log tables into it.
// Never overwrites a file. Returns the names written: none when `dir` already
// held a table file. The current directory of `fs` is the same afterwards.
common::Result<std::vector<std::string>> makeSampleData(platform::FileSystem& fs,
                                                        std::string_view dir);

}  // namespace kestor::data
