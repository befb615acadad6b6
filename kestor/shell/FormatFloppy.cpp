/*
 * Picks a box text from the format dialog's result code, shows the box when there is a text, and
 * hands the code back unchanged either way.
 */
#include "kestor/shell/FormatFloppy.h"

#include "common/MessageBox.h"
#include "platform/System.h"

namespace kestor::shell {

int formatFloppy(common::Desktop& desktop, const FormatDialog& dialog) {
  const int result = dialog ? dialog(0) : platform::formatDrive(0);
  const char* text = nullptr;
  switch (result) {
    case platform::FORMAT_ERROR: text = "Error formatting Drive"; break;
    case platform::FORMAT_CANCEL: text = "Format Canceled"; break;
    case platform::FORMAT_NOFORMAT: text = "Not possible to format"; break;
    // The text stays null, which skips the box.
    default: break;
  }
  if (text) desktop.message(common::MessageBox::plain(common::BoxId::FormatResult, text));
  return result;
}

}  // namespace kestor::shell
