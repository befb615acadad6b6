/*
 * Builds the message boxes for a failed open, read or delete of the log table; showing them and
 * acting on the answer is left to the caller.
 */
#include "kestor/log/LogErrors.h"

#include <string>

#include "common/FixedText.h"
#include "kestor/data/Tables.h"

namespace kestor::log {

namespace {
// `what` is the participle that completes the sentence, such as "opened". Trailing blanks of the
// status text are trimmed so that the closing period follows the last word directly.
common::MessageBox fileAccess(common::BoxId id, const std::string& what, const common::Status& st) {
  common::MessageBox box = common::MessageBox::of(id,
                                                  std::string("File ") + data::LogTables::kFileName + " could not be " +
                                                      what + ".  Error: " + std::string(common::rtrim(st.text())) + ".",
                                                  "File Access Error", common::Icon::Stop, common::OK);
  return box;
}
}  // namespace

common::MessageBox logOpenError(const common::Status& st) { return fileAccess(common::BoxId::FileAccessError, "opened", st); }

common::MessageBox logReadError(const common::Status& st) { return fileAccess(common::BoxId::LogReadError, "read", st); }

// PurgeProcess::slice keeps its position on Yes, so the next timer tick tries the same set again;
// with another answer it steps past the set.
common::MessageBox logDeleteError(int32_t setId, const common::Status& st) {
  common::MessageBox box = common::MessageBox::of(
      common::BoxId::RecordDeleteError,
      "Set " + std::to_string(setId) + " could not be deleted from " + data::LogTables::kFileName +
          ".  Error: " + std::string(common::rtrim(st.text())) + ".||Do you want to try again?",
      "Record Delete Error", common::Icon::Stop, common::Yes | common::No);
  return box;
}

}  // namespace kestor::log
