/*
 * Works out, without any toolkit, what a box shows and returns: its buttons in display order,
 * their captions, its text with real line breaks, and the value of its default. standardButtons()
 * never gives an empty list, and defaultAnswer() relies on that when it takes the first entry.
 */
#include "common/MessageBox.h"

namespace common {

std::vector<Button> standardButtons(unsigned buttons) {
  static const Button kOrder[] = {OK, Yes, No, Abort, Retry, Ignore, Cancel, Help};
  std::vector<Button> out;
  for (Button b : kOrder)
    if (buttons & b) out.push_back(b);
  if (out.empty()) out.push_back(OK);  // a box given no buttons has OK only
  return out;
}

std::string buttonCaption(Button b) {
  switch (b) {
    case OK: return "OK";
    case Yes: return "&Yes";
    case No: return "&No";
    case Abort: return "&Abort";
    case Retry: return "&Retry";
    case Ignore: return "&Ignore";
    case Cancel: return "Cancel";
    case Help: return "&Help";
  }
  return "";
}

// Empty pieces are kept so that positions stay true: "&Quit||Go" gives three captions, the second
// one empty, and "Go" is position 3.
std::vector<std::string> customCaptions(const std::string& custom) {
  std::vector<std::string> out;
  if (custom.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = custom.find('|', start);
    out.push_back(custom.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

std::string lineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      out += '\n';
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The pair counts as one break, so its LF is skipped; a CR without LF is copied as it is.
      out += '\n';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

int defaultAnswer(const MessageBox& box) {
  if (box.defaultButton != 0) return box.defaultButton;
  if (!box.custom.empty()) return 1;
  return standardButtons(box.buttons).front();
}

}  // namespace common
