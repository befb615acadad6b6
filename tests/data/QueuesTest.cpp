/*
 * Pins how a FileList sorts, cuts and looks up its rows. Rows go in through insert and come back
 * in name order, and find gives a row's index in that order, so each erase shifts the answers for
 * the rows after it.
 */
#include "kestor/data/Queues.h"

#include <gtest/gtest.h>

namespace {

using kestor::data::FileList;
using kestor::data::FileListEntry;

FileListEntry entry(std::string name, int32_t size = 0) {
  FileListEntry e;
  e.FNAME = std::move(name);
  e.FSIZE = size;
  return e;
}

TEST(FileList, KeepsNameOrderStableAndCutsNames) {
  FileList list;
  for (const auto& e : {entry("STOCK.TPS", 1), entry("CONSIGN.TPS"), entry("STOCK.TPS", 2),
                        entry("SALES.TPS"), entry("A.TPS  "), entry("STOCK.TPS  ", 3),
                        entry(std::string(100, 'Z'))})
    list.insert(e);
  std::vector<std::string> names;
  std::vector<int32_t> stockSizes;
  for (const auto& e : list) {
    names.push_back(e.FNAME);
    if (e.FNAME.rfind("STOCK", 0) == 0) stockSizes.push_back(e.FSIZE);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A.TPS  ", "CONSIGN.TPS", "SALES.TPS", "STOCK.TPS",
                                             "STOCK.TPS", "STOCK.TPS  ", std::string(81, 'Z')}));
  EXPECT_EQ(stockSizes, (std::vector<int32_t>{1, 2, 3}));  // equal names in the order added

  // Of the three STOCK rows at 3 to 5, find gives the first. Case and trailing blanks don't count,
  // but an empty name matches nothing.
  struct {
    const char* name;
    long index;
  } cases[] = {{"stock.tps", 3}, {"A.TPS", 0}, {"sales.tps   ", 2}, {"B.TPS", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(list.find(c.name), c.index) << c.name;
  EXPECT_EQ(list.find(std::string(90, 'z')), 6);  // cut as the rows are

  list.erase(0);
  list.erase(99);  // out of range: nothing
  // Seven rows less one.
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(list.find("CONSIGN.TPS"), 0);
}

}  // namespace
