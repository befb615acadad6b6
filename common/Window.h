#pragma once
// A window of the system as a plain class: the state of its controls and one
// method per event. Views (Qt) render this state and forward the widgets'
// events; tests drive the same methods through a scripted Desktop.

#include <map>
#include <string>
#include <string_view>

namespace common {

// The names most windows give their going-on and giving-up buttons.
inline constexpr const char* kOkButton = "OKBUTTON";
inline constexpr const char* kCancelButton = "CANCELBUTTON";

// Push buttons are the controls whose name holds BUTTON (OKBUTTON, BUTTON4,
// TAGALLBUTTON); faces that lay a window out by itself tell them by that.
inline bool isButtonName(std::string_view name) { return name.find("BUTTON") != std::string_view::npos; }

// The state of one control, as the window's logic last set it.
struct Control {
  std::string text;      // caption, entry text or displayed value
  bool visible = true;
  bool enabled = true;
  int value = 0;         // option box choice, check box (1 on / 0 off), list row
};

class Window {
 public:
  // `procedureName` names the window's section in the window-position file
  // ("Main", "BackForm", ...).
  Window(std::string procedureName, std::string title)
      : procedureName_(std::move(procedureName)), title_(std::move(title)) {}
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& procedureName() const { return procedureName_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }

  // Controls by name, the "?X" name without "?" ("STARTBUTTON", "GLO:PATH").
  // control() creates the entry on first use.
  Control& control(const std::string& name) { return controls_[name]; }
  const Control* findControl(const std::string& name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, Control>& controls() const { return controls_; }

  // Name of the control that should get the input focus; "" none. Each call
  // of setFocus() is a new request (focusRequest() counts them), so a view
  // moves the focus again even when the name is the same.
  const std::string& focus() const { return focus_; }
  void setFocus(std::string name) {
    focus_ = std::move(name);
    ++focusRequest_;
  }
  int focusRequest() const { return focusRequest_; }

  // Events. Windows override the ones they handle.
  virtual void opened() {}                               // window is on screen
  virtual void accepted(const std::string& /*control*/) {}  // button pressed / entry completed
  virtual void selected(const std::string& /*control*/) {}  // control received the focus
  virtual void changed(const std::string& /*control*/) {}   // control's value or text changed
  virtual void timer() {}                                // timer tick (when timerInterval() > 0)
  virtual void closeRequested() { close(); }             // close box / Esc

  // Milliseconds between timer events; 0 = no timer.
  int timerInterval() const { return timerInterval_; }
  void setTimerInterval(int ms) { timerInterval_ = ms; }

  // The window ends its event loop; the Desktop takes it off the screen.
  void close() { closed_ = true; }
  bool isClosed() const { return closed_; }

 private:
  std::string procedureName_;
  std::string title_;
  std::map<std::string, Control> controls_;
  std::string focus_;
  int focusRequest_ = 0;
  int timerInterval_ = 0;
  bool closed_ = false;
};

}  // namespace common
