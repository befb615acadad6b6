#pragma once
// The columns of the log browser's two lists: header, width in dialog units,
// alignment, whether the user may resize it, and how the field is shown.

#include <cstddef>
#include <string>
#include <vector>

#include "kestor/data/Globals.h"
#include "kestor/data/Records.h"

namespace kestor::log {

enum class Align { Left, Center, Right };

struct Column {
  enum class Kind { Number, Date, Time, Text };
  const char* header;
  const char* field;        // "DMR1:SETID"
  int width;                // dialog units
  Align align;              // of the cells
  Align headerAlign;
  bool resizable;
  Kind kind;
  const char* picture;      // Number: "@n_14", "@n-9", ...
  std::size_t textLength;   // Text: characters shown
};

// The sets list ?BROWSE:1 (DMROGM) and the files list ?LIST (DMROGI).
const std::vector<Column>& setColumns();
const std::vector<Column>& itemColumns();

// Cell `column` of a row as the list shows it; dates and times through the
// pictures in `glo` (DATEPICTURE, TIMEPICTURE; "@D2" / "@T3" when blank).
// An unknown column gives "".
std::string setCell(const data::DMROGMRecord& row, std::size_t column, const data::Globals& glo);
std::string itemCell(const data::DMROGIRecord& row, std::size_t column, const data::Globals& glo);

}  // namespace kestor::log
