#pragma once
// PickRestoreFiles: the restore file picker. It finds a volume of the set on
// the restore source, takes the set number from its first record, loads the
// log's files of that set into DMRSels, every one tagged, and lets the user
// tag and untag them. The restore engine then skips the stored files whose
// DMRSels row is untagged.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/data/Context.h"
#include "kestor/data/Records.h"
#include "kestor/restore/Selections.h"

namespace kestor::restore {

class PickRestoreFiles : public common::Window {
 public:
  static constexpr const char* kProcedure = "PickRestoreFiles";
  static constexpr const char* kTagIcon = "DMRTag.ico";

  // Controls.
  static constexpr const char* kList = "BROWSE:1";  // value: the selected row, 1-based; 0 none
  static constexpr const char* kHint = "STRING1";   // how tagging works
  static constexpr const char* kTagAll = "TAGALLBUTTON";
  static constexpr const char* kUntagAll = "UNTAGALLBUTTON";
  static constexpr const char* kTagUntag = "TAGUNTAGBUTTON";  // "&Tag" or "&Untag" for the selected row
  static constexpr const char* kContinue = "CONTINUEBUTTON";
  static constexpr const char* kCancel = common::kCancelButton;

  // `result` receives 1 or 0.
  PickRestoreFiles(data::Context& ctx, int* result);

  // Fills the list from DMRSels and selects its first row.
  void opened() override;
  void accepted(const std::string& control) override;
  // kList: a new row was selected (its value).
  void changed(const std::string& control) override;
  // Esc and the close box: Cancel (no restore starts without Continue).
  void closeRequested() override;

  // A left click on the list at `row` (1-based) and `column` (1-based): it
  // selects the row, and in column 1 (the tag icon) acts as Tag/Untag.
  void listClicked(int row, int column);
  // A character typed in the list: selects the first file name that begins with it.
  void listTyped(char c);

  // The rows shown, in DMRS:K_NAME order.
  const std::vector<data::DMRSelsRecord>& rows() const { return rows_; }
  int selectedRow() const {
    const common::Control* c = findControl(kList);
    return c ? c->value : 0;
  }
  static bool tagged(const data::DMRSelsRecord& row);
  // The text of list row `row` (0-based) in column `column` (1..5): nothing
  // in the tag column (its icon shows whether the row is tagged), the file
  // name, the date and time in the display pictures, the size in the byte-count picture (common::kBytesPicture).
  std::string cell(std::size_t row, int column) const;

 private:
  void refresh();
  void select(int row);
  void tagAll(const std::string& tag);
  void toggle();
  void tableError(const common::Status& st);
  void finish();

  data::Context& ctx_;
  int* result_;
  std::vector<data::DMRSelsRecord> rows_;
};

// Runs the picker: initialisation, then (when it succeeds) the window.
// Returns 1 (restore) or 0 (cancel): 1 only when the person chose Continue
// with files tagged, or answered Yes to restoring every file of a set the
// log does not list; every other way out (Esc, the close box, a failure
// before the window opens) cancels.
int pickRestoreFiles(data::Context& ctx);

}  // namespace kestor::restore
