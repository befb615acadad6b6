#pragma once
// The message box model: one box, word for word as the system shows it.

#include <string>
#include <vector>

#include "common/BoxId.h"

namespace common {

enum class Icon { None, Stop, Question, Exclamation, Information };

// Standard buttons; a box returns the value of the button pressed.
enum Button : unsigned {
  OK = 1,
  Yes = 2,
  No = 4,
  Abort = 8,
  Retry = 16,
  Ignore = 32,
  Cancel = 64,
  Help = 128,
};

struct MessageBox {
  std::string text;              // "|" and CR LF are line breaks
  std::string caption;           // empty: no caption
  Icon icon = Icon::None;
  unsigned buttons = OK;         // OR of Button values, used when `custom` is empty
  std::string custom;            // custom captions "&Quit|&Continue"; the box returns
                                 // the 1-based position of the one pressed
  int defaultButton = 0;         // a Button value, or a 1-based custom position; 0: first
  bool systemModal = false;
  BoxId id = BoxId::None;        // its row in the answer table (common/Answers.h)
  bool goOnIsSafe = false;       // the asker's word that going on is safe, for the
                                 // rows answered only then by a run with nobody there

  // A plain message: no caption, no icon, OK only.
  static MessageBox plain(std::string text) {
    MessageBox b;
    b.text = std::move(text);
    return b;
  }
  static MessageBox plain(BoxId id, std::string text) {
    MessageBox b = plain(std::move(text));
    b.id = id;
    return b;
  }
  // A box with its row `id`, `text`, `caption` ("" none), `icon`, standard
  // `buttons` and default button (0: the first).
  static MessageBox of(BoxId id, std::string text, std::string caption, Icon icon, unsigned buttons,
                       int defaultButton = 0) {
    MessageBox b = plain(id, std::move(text));
    b.caption = std::move(caption);
    b.icon = icon;
    b.buttons = buttons;
    b.defaultButton = defaultButton;
    return b;
  }
};

// The standard buttons of `buttons` in the order a box shows them
// (OK, Yes, No, Abort, Retry, Ignore, Cancel, Help). No buttons at all: OK alone.
std::vector<Button> standardButtons(unsigned buttons);
// The English caption of a standard button ("OK", "&Yes", "&No", "&Abort",
// "&Retry", "&Ignore", "Cancel", "&Help").
std::string buttonCaption(Button b);
// The captions of a custom button list, split at "|" ("&" kept).
std::vector<std::string> customCaptions(const std::string& custom);
// `text` with every "|" and CR LF (or lone LF) turned into "\n".
std::string lineBreaks(const std::string& text);
// The value a box returns when its default is taken: defaultButton when set,
// else the first standard button (or custom position 1).
int defaultAnswer(const MessageBox& box);

}  // namespace common
