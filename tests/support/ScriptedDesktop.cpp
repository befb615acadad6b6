/*
 * Stands in for the user: each box, modal window or folder prompt the code raises is recorded,
 * then answered from what the test queued or registered beforehand. Boxes and folder prompts
 * consume their queues front first, while window scripts are looked up by procedure name, so a
 * test must register them before the code under test runs. Mismatches are reported through
 * ADD_FAILURE, which does not stop the test, so every call still returns normally.
 */
#include "tests/support/ScriptedDesktop.h"

#include <gtest/gtest.h>

#include "common/Answers.h"

namespace testsupport {

namespace {
// Timer ticks a modal window gets before the desktop gives up on it closing.
constexpr int kMaxTicks = 1000000;
}  // namespace

ScriptedDesktop::ScriptedDesktop() = default;
ScriptedDesktop::~ScriptedDesktop() = default;

void ScriptedDesktop::answer(int button, std::optional<std::string> expectedCaption) {
  answers_.push_back({button, std::move(expectedCaption)});
}

void ScriptedDesktop::onWindow(const std::string& procedureName, WindowScript script) {
  scripts_[procedureName].push_back(std::move(script));
}

void ScriptedDesktop::onRefresh(const std::string& procedureName, WindowScript script) {
  // Unlike onWindow this does not queue: a second registration replaces the first.
  refreshScripts_[procedureName] = std::move(script);
}

void ScriptedDesktop::answerFolder(std::optional<std::string> folder) { folders_.push_back(std::move(folder)); }

std::vector<std::string> ScriptedDesktop::texts() const {
  std::vector<std::string> out;
  out.reserve(boxes.size());
  for (const auto& b : boxes) out.push_back(b.text);
  return out;
}

int ScriptedDesktop::message(const common::MessageBox& box) {
  boxes.push_back(box);
  // Runs before the answer queue is looked at, so the hook can still queue the answer to this very
  // box.
  if (onMessage) onMessage(box);
  // Every box the programs show is the box of its row in the answer table.
  if (box.id != common::BoxId::None) {
    const common::BoxRule* row = common::boxRule(box.id);
    if (row == nullptr) {
      ADD_FAILURE() << "Message box \"" << box.caption << "\" names no row of the answer table";
    } else {
      const std::string& named = box.caption.empty() ? box.text : box.caption;
      // A prefix match: a row caption "Copy" accepts "Copy A:", and an empty one accepts anything.
      if (named.rfind(row->caption, 0) != 0)
        ADD_FAILURE() << "Message box \"" << named << "\" is not the box of its row \"" << row->caption << "\"";
      // A default of 0 on either side skips the comparison.
      if (box.defaultButton != 0 && row->defaultButton != 0 && box.defaultButton != row->defaultButton)
        ADD_FAILURE() << "Message box \"" << box.caption << "\" has default " << box.defaultButton
                      << ", its row " << row->defaultButton;
    }
  }
  if (answers_.empty()) {
    if (!answerDefaults_)
      ADD_FAILURE() << "Unexpected message box. Caption: \"" << box.caption << "\" Text: \"" << box.text << "\"";
    return common::defaultOf(box);
  }
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  // A wrong caption still uses up its answer, so later boxes stay in step with the queue.
  if (a.caption && *a.caption != box.caption)
    ADD_FAILURE() << "Message box caption \"" << box.caption << "\", expected \"" << *a.caption
                  << "\". Text: \"" << box.text << "\"";
  return a.button;
}

void ScriptedDesktop::runModal(common::Window& window) {
  const std::string name = window.procedureName();
  windowsRun.push_back(name);
  window.opened();
  // A window that closes itself in opened() leaves its script queued for the next run.
  if (!window.isClosed()) {
    auto it = scripts_.find(name);
    if (it != scripts_.end() && !it->second.empty()) {
      // Each run takes the next script; the last one stays for later runs.
      WindowScript script = it->second.front();
      // With A and B queued, run one pops A, and runs two and three both get B.
      if (it->second.size() > 1) it->second.pop_front();
      script(window);
    }
  }
  int ticks = 0;
  // The interval is only tested for being above zero, never waited for; a window that stops its
  // timer while open ends the loop and fails below.
  while (!window.isClosed() && window.timerInterval() > 0 && ticks < kMaxTicks) {
    window.timer();
    ++ticks;
  }
  if (!window.isClosed()) {
    if (ticks >= kMaxTicks)
      ADD_FAILURE() << "Modal window " << name << " still open after " << kMaxTicks << " timer ticks";
    else
      ADD_FAILURE() << "Modal window " << name << " still open at the end of its script";
  }
}

void ScriptedDesktop::openModeless(std::shared_ptr<common::Window> window) {
  modeless.push_back(window);
  window->opened();
}

std::optional<std::string> ScriptedDesktop::pickFolder(const std::string& title, const std::string& /*start*/) {
  folderTitles.push_back(title);
  // A queued nullopt also means cancelled, which lets a test cancel between two chosen folders.
  if (folders_.empty()) return std::nullopt;
  std::optional<std::string> f = std::move(folders_.front());
  folders_.pop_front();
  return f;
}

void ScriptedDesktop::refresh(common::Window& window) {
  ++refreshes;
  auto it = refreshScripts_.find(window.procedureName());
  if (it != refreshScripts_.end() && it->second) {
    WindowScript script = it->second;  // a copy: the script may replace itself
    script(window);
  }
}

}  // namespace testsupport
