/*
 * Lets the person choose which files of a backup set are restored. pickRestoreFiles fills the
 * selection table first and opens the window only when that succeeds. The tags live in that table:
 * a tag change is written there in a transaction and rows_ is then reloaded, so the list is only a
 * copy. Continue reads the table once more to decide, and the answer leaves through the pointer
 * given to the constructor.
 */
#include "kestor/restore/PickRestoreFiles.h"

#include <cctype>

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/archive/Record.h"
#include "kestor/restore/InFile.h"
#include "kestor/restore/Source.h"

namespace kestor::restore {

using common::MessageBox;
using common::Status;

namespace {
}

PickRestoreFiles::PickRestoreFiles(data::Context& ctx, int* result)
    : Window(kProcedure, "Select Files to Restore:"), ctx_(ctx), result_(result) {
  control(kList).value = 0;
  control(kHint).text = "Only tagged files will be restored. Clicking on the tag icon will tag/untag";
  control(kTagAll).text = "Tag &All";
  control(kUntagAll).text = "Unta&g All";
  control(kTagUntag).text = "&Tag";
  control(kContinue).text = "C&ontinue";
  control(kCancel).text = "&Cancel";
}

bool PickRestoreFiles::tagged(const data::DMRSelsRecord& row) { return common::sameText(row.TAGFIELD, "1"); }

// Rows count from 0 here but from 1 in the list control and select(), so selected row 1 is
// rows_[0].
std::string PickRestoreFiles::cell(std::size_t row, int column) const {
  if (row >= rows_.size()) return "";
  const data::DMRSelsRecord& r = rows_[row];
  // A blank picture setting falls back to the default: with DATEPICTURE blank, the date is
  // formatted by @D2.
  auto picture = [](const std::string& p, const char* def) { return common::isBlank(p) ? std::string(def) : p; };
  switch (column) {
    case 2: return common::cut(r.FILENAME, data::len::DMRS_FILENAME);
    case 3: return common::trimmed(common::formatPicture(picture(ctx_.glo.DATEPICTURE, "@D2"), r.FILEDATE));
    case 4: return common::trimmed(common::formatPicture(picture(ctx_.glo.TIMEPICTURE, "@T3"), r.TIME));
    case 5: return common::trimmed(common::formatPicture(common::kBytesPicture, r.FILESIZE));
    default: return "";
  }
}

void PickRestoreFiles::opened() {
  refresh();
  if (!rows_.empty()) select(1);
}

void PickRestoreFiles::refresh() {
  auto all = ctx_.sels.all();
  // A table that cannot be read shows as an empty list, without a message from here.
  rows_ = all ? std::move(all.value()) : std::vector<data::DMRSelsRecord>{};
  int sel = selectedRow();
  // The selection keeps its position unless the list got shorter: row 5 with 3 rows left becomes
  // 3, and with none left 0.
  if (sel > static_cast<int>(rows_.size())) sel = static_cast<int>(rows_.size());
  // The selected row is shown anew: the Tag/Untag caption follows its tag.
  select(sel);
}

void PickRestoreFiles::select(int row) {
  // Row 0 is let through as "no selection"; it must return before the caption is set, since
  // rows_[row - 1] would then index outside the vector.
  if (row < 0 || row > static_cast<int>(rows_.size())) return;
  control(kList).value = row;
  if (row == 0) return;
  control(kTagUntag).text = tagged(rows_[row - 1]) ? "&Untag" : "&Tag";
}

void PickRestoreFiles::changed(const std::string& name) {
  if (name == kList) select(control(kList).value);
}

void PickRestoreFiles::listClicked(int row, int column) {
  if (row < 1 || row > static_cast<int>(rows_.size())) return;
  // Selecting comes first because toggle() acts on the selected row, not on the one clicked.
  select(row);
  if (column == 1) toggle();
}

void PickRestoreFiles::listTyped(char c) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a char above 127 can be. The search starts at the top each time, so typing the
  // same letter again stays on the first match.
  const char want = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::string& name = rows_[i].FILENAME;
    if (!name.empty() && std::toupper(static_cast<unsigned char>(name[0])) == want) {
      select(static_cast<int>(i) + 1);
      return;
    }
  }
}

void PickRestoreFiles::tableError(const Status& st) {
  ctx_.desktop.message(MessageBox::plain(common::BoxId::SelectionTableError, "Error: " + std::string(common::rtrim(st.text())) + " on DMRSELS"));
}

// The list is reloaded after a failure too, so it shows what the table holds and not what was
// asked for.
void PickRestoreFiles::tagAll(const std::string& tag) {
  Status st = ctx_.sels.transaction([&] { return ctx_.sels.setTag("", tag); });
  if (!st) tableError(st);
  refresh();
}

void PickRestoreFiles::toggle() {
  const int sel = selectedRow();
  if (sel < 1 || sel > static_cast<int>(rows_.size())) return;
  // A copy, so the row's values do not depend on rows_, which refresh() replaces.
  const data::DMRSelsRecord row = rows_[sel - 1];
  std::string tag;
  if (tagged(row)) {
    // This caption is provisional: refresh() ends in select(), which sets it again from the
    // reloaded tag, so a failed write does not leave the wrong caption.
    control(kTagUntag).text = "&Tag";
    tag = "";
  } else {
    control(kTagUntag).text = "&Untag";
    tag = "1";
  }
  Status st = ctx_.sels.transaction([&] { return ctx_.sels.setTagOfRow(row.rowId, tag); });
  if (!st) tableError(st);
  refresh();
}

void PickRestoreFiles::accepted(const std::string& name) {
  if (name == kTagAll) {
    tagAll("1");
  } else if (name == kUntagAll) {
    tagAll("");
  } else if (name == kTagUntag) {
    toggle();
  } else if (name == kContinue) {
    // The decision rests on the table as it is now, not on rows_; one row with a tag that is not
    // blank is enough.
    auto all = ctx_.sels.all();
    bool any = false;
    if (all) {
      for (const auto& row : all.value()) {
        if (!common::isBlank(row.TAGFIELD)) {
          any = true;
          break;
        }
      }
    } else {
      tableError(all.status());
    }
    if (any) {
      *result_ = 1;
    } else {
      *result_ = 0;
      // If the table could not be read, its error has been shown already, and saying that nothing
      // was selected would be unfounded.
      if (all) {
        MessageBox box = MessageBox::of(common::BoxId::NothingSelected, "No files have been selected for restore",
                                        "Restore Canceled", common::Icon::Information, common::OK);
        ctx_.desktop.message(box);
      }
    }
    close();
  } else if (name == kCancel) {
    *result_ = 0;
    close();
  }
}

void PickRestoreFiles::closeRequested() {
  *result_ = 0;
  close();
}

int pickRestoreFiles(data::Context& ctx) {
  using Failure = SelectionFill::Failure;
  int result = 0;  // nothing is restored unless the person says so
  const SelectionFill fill = fillSelections(ctx, ctx.CFG.DRIVE, ctx.glo.PATH, [](const std::string&) { return true; });
  // Stored before the outcome is looked at, so INFILENAME is overwritten even when the fill
  // failed.
  ctx.glo.INFILENAME = common::cut(fill.volume, data::glolen::INFILENAME);
  switch (fill.failure) {
    case Failure::None:
      break;
    case Failure::NoVolume: {
      MessageBox box = MessageBox::of(common::BoxId::NoBackupFound, kNoBackupText,
                                      std::string(kNoBackupCaption) + std::string(common::rtrim(fill.status.text())),
                                      common::Icon::Exclamation, common::OK);
      ctx.desktop.message(box);
      return result;
    }
    case Failure::RemoveFailed:
      ctx.desktop.message(MessageBox::plain(common::BoxId::SelectionTableError,
                                            "Error: " + std::string(common::rtrim(fill.status.text())) + " on Remove(DMRSELS)"));
      return result;
    case Failure::CreateFailed:
    case Failure::FillFailed:
      ctx.desktop.message(MessageBox::plain(common::BoxId::SelectionTableError,
                                            "Error: " + std::string(common::rtrim(fill.status.text())) + " on DMRSELS"));
      return result;
    case Failure::NoLogEntry: {
      // Files were to be chosen: every file of the set is restored only when
      // the person says so.
      MessageBox box;
      box.id = common::BoxId::NoLogEntry;
      box.text =
          "The backup log has no entry for this set, so its files cannot be listed. Restore every file of the set?";
      box.caption = "No Log File Entry Found!";
      box.icon = common::Icon::Exclamation;
      box.buttons = common::Yes | common::No;
      box.defaultButton = common::No;
      // Yes gives 1 without the picker ever opening; any other answer keeps the 0 set at the
      // start.
      if (ctx.desktop.message(box) == common::Yes) result = 1;
      return result;
    }
  }
  // The window writes its answer through this pointer, so result has to outlive it and is read
  // only after runModal returns.
  PickRestoreFiles window(ctx, &result);
  ctx.desktop.runModal(window);
  ctx.sels.close();
  return result;
}

}  // namespace kestor::restore
