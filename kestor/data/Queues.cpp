#include "kestor/data/Queues.h"

#include <algorithm>

#include "common/FixedText.h"

namespace kestor::data {

namespace {
// Names compare as the padded fields do: trailing blanks do not count.
bool nameLess(std::string_view a, std::string_view b) { return common::rtrim(a) < common::rtrim(b); }
}  // namespace

void FileList::insert(FileListEntry e) {
  e.FNAME = common::cut(e.FNAME, kNameLength);
  // After every row with an equal name: a stable insert.
  auto at = std::upper_bound(rows_.begin(), rows_.end(), e.FNAME,
                             [](const std::string& name, const FileListEntry& row) {
                               return nameLess(name, row.FNAME);
                             });
  rows_.insert(at, std::move(e));
}

long FileList::find(const std::string& name) const {
  const std::string key = common::upper(common::cut(name, kNameLength));
  auto at = std::lower_bound(rows_.begin(), rows_.end(), key,
                             [](const FileListEntry& row, const std::string& name) {
                               return nameLess(row.FNAME, name);
                             });
  if (at == rows_.end() || !common::sameText(at->FNAME, key)) return -1;
  return static_cast<long>(at - rows_.begin());
}

void FileList::erase(std::size_t index) {
  if (index < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace kestor::data
