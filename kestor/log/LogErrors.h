#pragma once
// The table errors of the log windows, in the words the frame uses for the
// log's file access error.

#include <cstdint>

#include "common/MessageBox.h"
#include "common/Status.h"

namespace kestor::log {

// "File DMROG.TPS could not be opened.  Error: <text>." (stop icon, OK).
common::MessageBox logOpenError(const common::Status& st);
// "File DMROG.TPS could not be read.  Error: <text>." (stop icon, OK).
common::MessageBox logReadError(const common::Status& st);
// The delete of one set failed; asks whether to try again (Yes / No).
common::MessageBox logDeleteError(int32_t setId, const common::Status& st);

}  // namespace kestor::log
