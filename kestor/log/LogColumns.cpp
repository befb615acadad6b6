/*
 * Holds two fixed column tables and turns one record field into the text a list cell shows.
 * setCell and itemCell use the column index twice: to pick the table entry, then in a switch to
 * pick the record field, and format combines the two. Nothing ties table and switch together but
 * position, so inserting or moving a column means renumbering the cases of the matching cell
 * function as well.
 */
#include "kestor/log/LogColumns.h"

#include "common/FixedText.h"
#include "common/Pictures.h"

namespace kestor::log {

namespace {

using Kind = Column::Kind;

// The column's kind decides which of the two values counts: `text` for Text, `number` for the
// other three. Callers pass 0 or "" for the one that is ignored.
std::string format(const Column& c, int64_t number, const std::string& text, const data::Globals& glo) {
  switch (c.kind) {
    case Kind::Number: return common::formatPicture(c.picture, number);
    case Kind::Date:
      // The picture is taken from `glo` on each call, so a changed setting shows the next time a
      // cell is formatted.
      return common::formatPicture(common::isBlank(glo.DATEPICTURE) ? "@D2" : common::trimmed(glo.DATEPICTURE),
                                   number);
    case Kind::Time:
      return common::formatPicture(common::isBlank(glo.TIMEPICTURE) ? "@T3" : common::trimmed(glo.TIMEPICTURE),
                                   number);
    // Cuts to the column's own limit, for example 5 characters for Version and 70 for Destination.
    case Kind::Text: return common::cut(text, c.textLength);
  }
  return "";
}

}  // namespace

// Built on the first call and shared afterwards, so the returned reference stays valid for callers
// to keep. Entry n must describe the field that case n of setCell returns.
const std::vector<Column>& setColumns() {
  static const std::vector<Column> columns = {
      {"Set ID", "DMR1:SETID", 40, Align::Right, Align::Center, true, Kind::Number, "@n_14", 0},
      {"Backup Date", "DMR1:DATE", 47, Align::Right, Align::Center, true, Kind::Date, "", 0},
      {"Time", "DMR1:TIME", 31, Align::Right, Align::Center, true, Kind::Time, "", 0},
      {"Version", "DMR1:VERSION", 30, Align::Left, Align::Left, true, Kind::Text, "", 5},
      {"Total Files", "DMR1:TOTALFILES", 49, Align::Right, Align::Center, true, Kind::Number, "@n-9", 0},
      {"Total Bytes", "DMR1:TOTALBYTES", 68, Align::Right, Align::Center, true, Kind::Number, common::kTotalBytesPicture, 0},
      {"Disks", "DMR1:TOTALDISKS", 27, Align::Right, Align::Center, false, Kind::Number, "@n-3", 0},
      {"Destination", "DMR1:DESTINATION", 280, Align::Left, Align::Left, false, Kind::Text, "", 70},
  };
  return columns;
}

// Same pairing as setColumns, here with the cases of itemCell.
const std::vector<Column>& itemColumns() {
  static const std::vector<Column> columns = {
      {"File Name", "DMR2:FILENAME", 190, Align::Left, Align::Left, true, Kind::Text, "", 90},
      {"File Date", "DMR2:DATE", 45, Align::Right, Align::Center, true, Kind::Date, "", 0},
      {"Time", "DMR2:TIME", 39, Align::Right, Align::Center, false, Kind::Time, "", 0},
      {"File Size", "DMR2:FILESIZE", 52, Align::Right, Align::Center, false, Kind::Number, common::kBytesPicture, 0},
      // The volume holding the file's header: the disk to start from.
      {"Disk", "DMR2:DISKNO", 20, Align::Right, Align::Center, false, Kind::Number, "@n-3", 0},
  };
  return columns;
}

std::string setCell(const data::DMROGMRecord& row, std::size_t column, const data::Globals& glo) {
  const auto& cols = setColumns();
  // The index is unsigned, so a negative number converted by a caller arrives as a huge value and
  // is caught here too.
  if (column >= cols.size()) return "";
  const Column& c = cols[column];
  switch (column) {
    case 0: return format(c, row.SETID, "", glo);
    case 1: return format(c, row.DATE, "", glo);
    case 2: return format(c, row.TIME, "", glo);
    case 3: return format(c, 0, row.VERSION, glo);
    case 4: return format(c, row.TOTALFILES, "", glo);
    case 5: return format(c, row.TOTALBYTES, "", glo);
    case 6: return format(c, row.TOTALDISKS, "", glo);
    case 7: return format(c, 0, row.DESTINATION, glo);
  }
  // Reached when the table has an entry without a case above; such a column shows blank cells.
  return "";
}

std::string itemCell(const data::DMROGIRecord& row, std::size_t column, const data::Globals& glo) {
  const auto& cols = itemColumns();
  if (column >= cols.size()) return "";
  const Column& c = cols[column];
  switch (column) {
    case 0: return format(c, 0, row.FILENAME, glo);
    case 1: return format(c, row.DATE, "", glo);
    case 2: return format(c, row.TIME, "", glo);
    case 3: return format(c, row.FILESIZE, "", glo);
    case 4: return format(c, row.DISKNO, "", glo);
  }
  return "";
}

}  // namespace kestor::log
