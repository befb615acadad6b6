/*
 * Stands in for a windowed desktop on a console: message boxes, modal windows and waits become
 * numbered questions on one stream, with answers read from another. Boxes, windows and waits are
 * printed by show(), and read() takes a typed choice; where nobody answers, a default, a
 * registered answer or the answer table decides. The answer table writes its reasons into a shared
 * buffer, which printReasons() empties after each decision. Choices that give up set declined_,
 * and a failed read sets eof_. The progress line shares the error stream, so it is wiped before
 * other output.
 */
#include "kestor/cli/ConsoleDesktop.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <set>

#include "common/FixedText.h"

namespace kestor::cli {

using common::MessageBox;

namespace {

bool isButton(const std::string& name) { return common::isButtonName(name); }

bool shown(const common::Control* c) { return c != nullptr && c->visible && !common::isBlank(c->text); }

std::string trimmed(const std::string& s) { return common::trimmed(s); }

// Answers that stop a run: Cancel and Abort, and No where it is not the
// safe default of the question.
bool stops(const MessageBox& box, int answer) {
  // Custom buttons are numbered from 1 by position, so their values must not be compared with the
  // standard button constants.
  if (!box.custom.empty()) return false;
  if (answer == common::Cancel || answer == common::Abort) return true;
  return answer == common::No && common::defaultOf(box) != common::No;
}

}  // namespace

// Drops the single & that marks a shortcut letter and turns && into one &, so "&Save" gives "Save"
// and "A && B" gives "A & B".
std::string plainCaption(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

std::vector<std::string> windowButtons(const common::Window& window) {
  // Going on first, giving up last, the others in name order between.
  using common::kCancelButton;
  using common::kOkButton;
  std::vector<std::string> names;
  if (window.findControl(kOkButton)) names.push_back(kOkButton);
  for (const auto& [name, c] : window.controls())
    if (isButton(name) && name != kOkButton && name != kCancelButton) names.push_back(name);
  if (window.findControl(kCancelButton)) names.push_back(kCancelButton);
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const common::Control* c = window.findControl(n);
    // Hidden, blank or disabled buttons are left out, so a window can yield an empty list;
    // present() then gives up on it.
    if (shown(c) && c->enabled) out.push_back(n);
  }
  return out;
}

std::vector<std::string> windowTexts(const common::Window& window) {
  std::vector<std::string> out;
  for (const auto& [name, c] : window.controls())
    if (!isButton(name) && shown(&c)) out.push_back(printable(trimmed(c.text)));
  return out;
}

// Makes text harmless to a terminal by writing control characters as \x and two hex digits: an
// escape byte 0x1B becomes \x1b. The result is plain ASCII where it was escaped, so running it
// through here twice changes nothing more. Unless keepLineBreaks is set, a newline is escaped too,
// which keeps the text on one line.
std::string printable(std::string_view text, bool keepLineBreaks) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && keepLineBreaks) {
      out += '\n';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = common::utf8CharacterLength(text, i); n > 0) {
      // U+0080..U+009F, the C1 controls, in UTF-8.
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      for (std::size_t k = 0; k < n; ++k) {
        if (c1) escape(static_cast<unsigned char>(text[i + k]));
        else out += text[i + k];
      }
      i += n;
    } else {
      // A byte that is not UTF-8 (a single-byte code page): 0x80..0x9F are
      // the C1 controls there.
      if (c <= 0x9F) escape(c);
      else out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

ConsoleDesktop::ConsoleDesktop(std::istream& in, std::ostream& err, ConsoleOptions options)
    : in_(in), err_(err), options_(options), answers_(reasons_, "kestor-cli", options.policy) {}

void ConsoleDesktop::printReasons() {
  if (reasons_.str().empty()) return;
  clearProgress();
  err_ << printable(reasons_.str(), true);
  err_.flush();
  // Emptied after printing, or the next decision would repeat these reasons.
  reasons_.str("");
}

ConsoleDesktop::~ConsoleDesktop() { clearProgress(); }

void ConsoleDesktop::onWindow(const std::string& procedureName, WindowScript script) {
  scripts_[procedureName] = std::move(script);
}

void ConsoleDesktop::show(const std::string& caption, const std::string& text,
                          const std::vector<std::string>& buttons, std::size_t automatic) {
  // The progress line has no line break at its end, so the question would otherwise start on top
  // of it.
  clearProgress();
  err_ << "\n";
  if (!common::isBlank(caption)) err_ << "[" << printable(trimmed(caption)) << "]\n";
  if (!text.empty()) err_ << printable(common::lineBreaks(text), true) << "\n";
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    err_ << "  " << (i + 1) << ") " << plainCaption(buttons[i]);
    if (i == automatic) err_ << " (default)";
  }
  err_ << "\n";
}

// Returns a zero-based index into buttons, or nothing at end of input. It asks again until an
// answer matches; an empty line matches nothing, so pressing Enter does not pick the default.
std::optional<std::size_t> ConsoleDesktop::read(const std::vector<std::string>& buttons) {
  for (;;) {
    err_ << "> ";
    err_.flush();
    std::string line;
    if (!std::getline(in_, line)) {
      eof_ = true;
      return std::nullopt;
    }
    // Input with CRLF line ends leaves the carriage return in the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (options_.echo) err_ << printable(line) << "\n";
    const std::string answer = common::upper(trimmed(line));
    // Fewer than four digits keeps the value at 999 or below, so stoi cannot overflow. With three
    // buttons, "2" returns index 1, while "0" and "7" fall through to the captions and then to the
    // hint.
    if (!answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos && answer.size() < 4) {
      const std::size_t n = static_cast<std::size_t>(std::stoi(answer));
      if (n >= 1 && n <= buttons.size()) return n - 1;
    }
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (!answer.empty() && common::upper(trimmed(plainCaption(buttons[i]))) == answer) return i;
    err_ << "Answer with a button's name or its number (1 to " << buttons.size() << ").\n";
  }
}

// The index automatic is returned when the desktop is unattended or input ends, so it must be
// valid for buttons.
std::size_t ConsoleDesktop::ask(const std::string& caption, const std::string& text,
                                const std::vector<std::string>& buttons, std::size_t automatic) {
  show(caption, text, buttons, automatic);
  if (!unattended()) {
    if (auto chosen = read(buttons)) return *chosen;
    // read() has already written its "> " prompt here, so only the caption follows; the unattended
    // branch writes both.
    err_ << plainCaption(buttons[automatic]) << " (end of input)\n";
  } else {
    err_ << "> " << plainCaption(buttons[automatic]) << "\n";
  }
  err_.flush();
  return automatic;
}

void ConsoleDesktop::answerBoxes(common::BoxId id, int button, std::string why) {
  // A second registration for the same box replaces the first.
  givenAnswers_[id] = {button, std::move(why)};
}

int ConsoleDesktop::message(const MessageBox& box) {
  ++boxes_;
  std::vector<std::string> captions;
  std::vector<int> values;
  if (!box.custom.empty()) {
    captions = common::customCaptions(box.custom);
    for (std::size_t i = 0; i < captions.size(); ++i) values.push_back(static_cast<int>(i) + 1);
  } else {
    for (common::Button b : common::standardButtons(box.buttons)) {
      captions.push_back(common::buttonCaption(b));
      values.push_back(static_cast<int>(b));
    }
  }
  // A box with one button offers no choice, so it counts as a warning.
  if (captions.size() == 1) ++warnings_;
  auto indexOf = [&](int value) {
    auto found = std::find(values.begin(), values.end(), value);
    // A value that is not on the box maps to the first button, so the index is usable whenever the
    // box has a button.
    return found == values.end() ? std::size_t{0} : static_cast<std::size_t>(found - values.begin());
  };
  std::size_t automatic = indexOf(common::defaultOf(box));
  show(box.caption, box.text, captions, automatic);
  // A registered answer goes before both the console and the answer table, and returns without
  // touching declined_.
  if (auto given = givenAnswers_.find(box.id); given != givenAnswers_.end()) {
    const int answer = given->second.first;
    err_ << "> " << plainCaption(captions[indexOf(answer)]) << " (" << given->second.second << ")\n";
    err_.flush();
    return answer;
  }
  int answer = 0;
  std::optional<std::size_t> chosen;
  if (!unattended()) chosen = read(captions);
  if (chosen) {
    answer = values[*chosen];
  } else {
    // Nobody is there to answer: the answer table decides.
    answer = answers_.answer(box);
    // Without this check, an answer that is not on the box would be printed as the first button,
    // because of the fallback in indexOf.
    const bool known = std::find(values.begin(), values.end(), answer) != values.end();
    err_ << (eof_ && !options_.yes ? "" : "> ") << (known ? plainCaption(captions[indexOf(answer)]) : "(closed)")
         << (eof_ && !options_.yes ? " (end of input)" : "") << "\n";
    err_.flush();
    printReasons();
  }
  if (captions.size() > 1 && stops(box, answer)) declined_ = true;
  return answer;
}

bool ConsoleDesktop::present(common::Window& window) {
  const std::vector<std::string> buttons = windowButtons(window);
  if (buttons.empty()) return false;
  std::string text;
  for (const std::string& line : windowTexts(window)) text += (text.empty() ? "" : "\n") + line;
  std::vector<std::string> captions;
  for (const std::string& b : buttons) captions.push_back(window.control(b).text);
  captions.push_back("(close the window)");
  // The captions match buttons by index, with the close entry one past the end: with two buttons
  // it has index 2 and is typed as 3.
  const std::size_t close = captions.size() - 1;
  // The default of a window is its close box.
  const std::size_t chosen = ask(window.title(), text, captions, close);
  if (chosen == close) return false;
  const std::string& name = buttons[chosen];
  window.accepted(name);
  // Cancel counts as giving up only if the window really closed on it.
  if (window.isClosed() && name == common::kCancelButton) declined_ = true;
  return true;
}

void ConsoleDesktop::runModal(common::Window& window) {
  window.opened();
  if (!window.isClosed()) {
    auto it = scripts_.find(window.procedureName());
    if (it != scripts_.end() && it->second) {
      WindowScript script = it->second;  // a copy: the script may register others
      script(window);
    }
  }
  int givenUp = 0;
  int pressed = 0;
  while (!window.isClosed()) {
    // A window with a running timer is driven here without waiting out the interval. The loop
    // moves on only when the timer handler closes the window or stops the timer.
    if (window.timerInterval() > 0) {
      window.timer();
      progress(window, false);
      continue;
    }
    if (unattended() && answers_.hasRule(window)) {
      // A window that waits for a person: pressed or given up as the answer
      // table says.
      auto button = answers_.press(window, pressed++);
      printReasons();
      if (button) {
        window.accepted(*button);
        continue;
      }
      declined_ = true;
      window.closeRequested();
      // The window may refuse the request, and the loop would then go round again.
      if (!window.isClosed()) window.close();
      break;
    }
    if (present(window)) continue;
    // Nobody to answer: the window is closed as its close box closes it.
    declined_ = true;
    if (givenUp++ == 0) {
      window.closeRequested();
    } else {
      // A window that will not close by its close box is taken off all the
      // same, so that an unattended run always ends.
      window.close();
    }
  }
}

// Returns the index of the chosen button, or nothing when the wait is given up. The caller keeps
// pressed across calls, so the table can tell repeated presses of one wait; byTable is set to true
// only when the table itself gave up.
std::optional<std::size_t> ConsoleDesktop::waitFor(const Wait& wait, int& pressed, bool* byTable) {
  if (byTable) *byTable = false;
  if (unattended() && common::windowRule(wait.procedure) != nullptr) {
    // Pressed or given up as the answer table says; the reason names the
    // wait by its title and the line that says what it waits for.
    std::string what = wait.title;
    for (const std::string& line : wait.lines) {
      // rfind with position 0 tests only the start of the line.
      if (line.rfind("Please insert", 0) == 0) {
        what += ": " + line;
        break;
      }
    }
    const bool press = answers_.press(wait.procedure, wait.pressOnce.has_value(), what, pressed++);
    printReasons();
    if (press) return wait.pressOnce;
    declined_ = true;
    if (byTable) *byTable = true;
    return std::nullopt;
  }
  std::string text;
  for (const std::string& line : wait.lines) text += (text.empty() ? "" : "\n") + printable(trimmed(line));
  std::vector<std::string> captions = wait.buttons;
  captions.push_back("(close the window)");
  const std::size_t close = captions.size() - 1;
  const std::size_t chosen = ask(wait.title, text, captions, close);
  if (chosen == close) {
    declined_ = true;
    return std::nullopt;
  }
  return chosen;
}

void ConsoleDesktop::openModeless(std::shared_ptr<common::Window> window) {
  // The desktop keeps a share of the window, so it outlives the caller's pointer.
  modeless_.push_back(window);
  window->opened();
}

// No folder can be picked on a console, so callers always get the same result as from an empty
// choice.
std::optional<std::string> ConsoleDesktop::pickFolder(const std::string&, const std::string&) {
  return std::nullopt;
}

void ConsoleDesktop::onRefresh(const std::string& procedureName, WindowScript hook) {
  if (hook) refreshHooks_[procedureName] = std::move(hook);
  else refreshHooks_.erase(procedureName);
}

void ConsoleDesktop::refresh(common::Window& window) {
  auto hook = refreshHooks_.find(window.procedureName());
  if (hook != refreshHooks_.end()) hook->second(window);
  progress(window, false);
}

std::string ConsoleDesktop::progressLine(common::Window& window) const { return trimmed(window.title()); }

void ConsoleDesktop::progress(common::Window& window, bool force) {
  if (options_.quiet || !options_.terminal) return;
  showProgress(progressLine(window), force);
}

void ConsoleDesktop::showProgress(const std::string& text, bool force) {
  if (options_.quiet || !options_.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  // Redraws are limited to one per 100 ms, except when forced or when no progress line is on
  // display.
  if (!force && progressWidth_ > 0 && now - lastProgress_ < std::chrono::milliseconds(100)) return;
  std::string line = printable(text);
  if (line.empty() || line == progressText_) return;
  constexpr std::size_t kWidth = 79;
  // At 79 characters the line stays off the last column of an 80-column terminal; a wrapped line
  // could not be overwritten with \r.
  if (line.size() > kWidth) line.resize(kWidth);
  lastProgress_ = now;
  progressText_ = line;
  err_ << '\r' << line;
  // A shorter line must cover the rest of the old one: after 30 characters, a line of 20 is
  // followed by 10 spaces, then written again so the cursor ends behind it.
  if (progressWidth_ > line.size()) err_ << std::string(progressWidth_ - line.size(), ' ') << '\r' << line;
  progressWidth_ = line.size();
  err_.flush();
}

void ConsoleDesktop::clearProgress() {
  if (progressWidth_ == 0) return;
  err_ << '\r' << std::string(progressWidth_, ' ') << '\r';
  err_.flush();
  progressWidth_ = 0;
  // Forgetting the text lets the same line be drawn again after a question has wiped it.
  progressText_.clear();
}

}  // namespace kestor::cli
