#pragma once
// A Desktop for tests: answers message boxes from a queue, drives windows
// through scripts registered by procedure name, records everything it was
// shown, and fails the running test on a box it was not told to expect.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Desktop.h"

namespace testsupport {

class ScriptedDesktop : public common::Desktop {
 public:
  using WindowScript = std::function<void(common::Window&)>;

  ScriptedDesktop();
  ~ScriptedDesktop() override;

  // Queues the answer to the next box. `expectedCaption`, when given, must
  // equal the box's caption (else the test fails).
  void answer(int button, std::optional<std::string> expectedCaption = std::nullopt);
  // Boxes with no queued answer take their default button instead of failing.
  void setAnswerDefaults(bool on) { answerDefaults_ = on; }

  // Runs `script` for every window of `procedureName` run modally, right after
  // its opened() event. The script drives the window (calls its event
  // methods). After the script, while the window is open and has a timer, the
  // desktop calls timer() (up to a bound); a modal window still open then
  // fails the test. Scripts may be queued: each run takes the next one, the
  // last one stays.
  void onWindow(const std::string& procedureName, WindowScript script);
  // Called on every refresh() of a window of `procedureName` (progress points).
  void onRefresh(const std::string& procedureName, WindowScript script);

  // The answers of the folder browser, in turn; nothing queued = cancelled.
  void answerFolder(std::optional<std::string> folder);

  // Called with every box before it is answered (a test may look at the
  // disk at that moment).
  std::function<void(const common::MessageBox&)> onMessage;

  // What was shown.
  std::vector<common::MessageBox> boxes;         // every box, in order
  std::vector<std::string> windowsRun;           // procedure names run modally
  std::vector<std::shared_ptr<common::Window>> modeless;  // windows opened beside
  std::vector<std::string> folderTitles;         // titles of folder browsers
  std::vector<std::string> sounds;               // files played
  int beeps = 0;
  bool busyNow = false;
  int refreshes = 0;

  // The texts of all boxes, for quick checks.
  std::vector<std::string> texts() const;
  // Answers still queued (a test usually expects none left).
  std::size_t pendingAnswers() const { return answers_.size(); }

  // common::Desktop
  int message(const common::MessageBox& box) override;
  void runModal(common::Window& window) override;
  void openModeless(std::shared_ptr<common::Window> window) override;
  std::optional<std::string> pickFolder(const std::string& title, const std::string& start) override;
  void busy(bool on) override { busyNow = on; }
  void beep() override { ++beeps; }
  void play(const std::string& wav) override { sounds.push_back(wav); }
  void refresh(common::Window& window) override;

 private:
  struct Answer {
    int button;
    std::optional<std::string> caption;
  };
  std::deque<Answer> answers_;
  bool answerDefaults_ = false;
  std::map<std::string, std::deque<WindowScript>> scripts_;
  std::map<std::string, WindowScript> refreshScripts_;
  std::deque<std::optional<std::string>> folders_;
};

}  // namespace testsupport
