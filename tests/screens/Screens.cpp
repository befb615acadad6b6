/*
 * Plays a full working session against the real windows and collects a picture and a list of
 * layout faults for each shot. takeAll() owns the shot and log lists and lends them to a Session,
 * which builds the drives, data and context in prepare() and then walks through the program in
 * run(). Each step first registers scripts, refresh hooks and box answers with the Studio under a
 * window's procedure name, and only then sets off the action that opens the window. The Studio
 * takes the next script when the window opens, so anything registered later misses it. Its shoot()
 * grabs, frames and checks the window in one go.
 */
#include "tests/screens/Screens.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "common/MessageBox.h"
#include "ui/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/data/SampleData.h"
#include "kestor/backup/BackForm.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/gui/Views.h"
#include "kestor/log/BrowseLog.h"
#include "kestor/log/PurgeCheck.h"
#include "kestor/log/PurgeForm.h"
#include "kestor/log/PurgeProcess.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestForm.h"
#include "kestor/restore/RestProc.h"
#include "kestor/shell/About.h"
#include "kestor/shell/Main.h"
#include "kestor/shell/Program.h"
#include "platform/FileSystem.h"
#include "qvrepts/Launcher.h"
#include "qvrepts/ReportMenu.h"
#include "qvrepts/gui/MainWindow.h"
#include "tests/support/FaultyFileSystem.h"

namespace stdfs = std::filesystem;

namespace screens {

namespace {

// ------------------------------------------------------------------ faults

QString nameOf(const QWidget* w) {
  // Falls back to the class name, so that a fault on a widget without an object name still says
  // what kind of widget it is.
  return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
}

// Text as drawn: without the "&" of an access key.
QString shown(QString text) {
  // A doubled ampersand stands for a real one, so it is parked as \x01 while the single ones are
  // removed. "Save && E&xit" becomes "Save & Exit"; removing every ampersand at once would lose
  // the real one.
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace("\x01", "&");
  return text;
}

// Walks up the parents and stops short of `top`, so `top` being a scroll area itself does not
// count. Content in a scroll area may well be larger than what is in view, which is why
// layoutFaults() does not report it as poking out.
bool insideScrollArea(const QWidget* w, const QWidget* top) {
  for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
  }
  return false;
}

// Measures the texts with the fonts of the header and of the table, which may differ, and compares
// them with the column widths as they stand now. A table without a model has nothing to check.
void checkTable(QTableView* table, std::vector<std::string>& faults) {
  QAbstractItemModel* model = table->model();
  if (!model) return;
  QHeaderView* header = table->horizontalHeader();
  const QFontMetrics headerMetrics(header->font());
  // The style gives the margin for one side of a heading, and a heading has two.
  const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int c = 0; c < model->columnCount(); ++c) {
    if (header->isSectionHidden(c)) continue;
    const QString text = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    if (headerMetrics.horizontalAdvance(text) + margin > header->sectionSize(c)) {
      faults.push_back(nameOf(table).toStdString() + ": column heading \"" + text.toStdString() +
                       "\" is cut off");
    }
  }
  const QFontMetrics cellMetrics(table->font());
  // At most the first 40 rows are measured, which bounds the work on a long list; a text that is
  // too wide in row 41 goes unreported.
  const int rows = std::min(model->rowCount(), 40);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < model->columnCount(); ++c) {
      // A blank cell is skipped. For the others the leading blanks count towards the width and the
      // trailing ones do not, so "  12  " is measured as "  12".
      QString text = model->index(r, c).data(Qt::DisplayRole).toString();
      if (text.trimmed().isEmpty()) continue;
      while (text.endsWith(' ')) text.chop(1);  // leading blanks take room, trailing ones do not
      // The cell's text margins: 3 pixels either side in the item delegate.
      if (cellMetrics.horizontalAdvance(text) + 6 > table->columnWidth(c)) {
        // The message counts rows from 1, while the model counts them from 0.
        faults.push_back(nameOf(table).toStdString() + ": cell \"" + text.trimmed().toStdString() +
                         "\" (row " + std::to_string(r + 1) + ") is cut off");
      }
    }
  }
}

}  // namespace

// Goes through all descendants of `top` and puts each visible one through the parent check and
// then at most one check for its kind. Sizes are compared as laid out at this moment, so a window
// has to be shown and settled first, as Studio::shoot() does.
std::vector<std::string> layoutFaults(QWidget* top) {
  std::vector<std::string> faults;
  auto fault = [&](const QWidget* w, const QString& what) {
    faults.push_back((nameOf(w) + ": " + what).toStdString());
  };
  for (QWidget* w : top->findChildren<QWidget*>()) {
    // isVisibleTo() asks whether the widget would show if `top` did, so the pages behind the
    // current tab are left out. Child windows are separate windows with a layout of their own.
    if (!w->isVisibleTo(top) || w->isWindow()) continue;
    // A control that pokes out of its parent is clipped there.
    QWidget* parent = w->parentWidget();
    // Only these kinds are held to their parent's bounds. Plain containers are not, though their
    // own children are still visited.
    const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                         qobject_cast<QLineEdit*>(w) || qobject_cast<QGroupBox*>(w);
    // geometry() is in the parent's coordinates, so it compares directly with the parent's rect().
    // In a parent 200 wide, a label at x 150 with width 60 ends at 210 and is reported.
    if (control && parent && !insideScrollArea(w, top) && !parent->rect().contains(w->geometry())) {
      fault(w, "lies partly outside " + nameOf(parent));
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // An empty label, or one that shows a picture, has no text to cut off.
      if (label->text().isEmpty() || label->pixmap().isNull() == false) continue;
      if (label->wordWrap()) {
        // A wrapped label adapts to its width, so the question is whether the lines it needs at
        // the present width fit its height.
        if (label->heightForWidth(label->width()) > label->height()) {
          fault(w, "\"" + label->text() + "\" needs more lines than it has");
        }
      } else {
        const QSize need = label->sizeHint();
        if (need.width() > label->width() || need.height() > label->height()) {
          fault(w, "\"" + label->text() + "\" is cut off");
        }
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (button->text().isEmpty()) continue;
      // Tool buttons that carry this property are judged by the bare width of their text, without
      // access key marks. The other buttons are judged by the size hint, which also covers the
      // style's margins and, for a check box, its indicator.
      if (qobject_cast<QToolButton*>(w) && w->property("kestorNoHighlight").toBool()) {
        // Toolbar buttons: text under the icon.
        if (button->fontMetrics().horizontalAdvance(shown(button->text())) > button->width()) {
          fault(w, "\"" + button->text() + "\" is cut off");
        }
      } else if (button->sizeHint().width() > button->width()) {
        fault(w, "\"" + button->text() + "\" is cut off");
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (edit->text().isEmpty()) continue;
      // Takes off the frame on both sides and 4 pixels more. With a contents width of 100 and a
      // frame of 2, the text may be 100 - 4 - 4 = 92 wide.
      const int room = edit->contentsRect().width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
      if (edit->fontMetrics().horizontalAdvance(edit->text()) > room) {
        fault(w, "\"" + edit->text() + "\" does not fit the entry");
      }
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      // The minimum size hint takes the title into account, so a box narrower than the hint is
      // treated as cutting its title.
      if (!group->title().isEmpty() && group->minimumSizeHint().width() > group->width()) {
        fault(w, "title \"" + group->title() + "\" is cut off");
      }
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        const QString text = shown(tabs->tabText(i));
        // A tab needs its text width plus 8 pixels, so a text of 50 needs 58. The second test
        // catches tabs that are wide enough but lie partly beyond the edge of the bar.
        if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(text) + 8 ||
            !tabs->rect().contains(tabs->tabRect(i))) {
          fault(w, "tab \"" + tabs->tabText(i) + "\" is cut off");
        }
      }
    } else if (auto* table = qobject_cast<QTableView*>(w)) {
      checkTable(table, faults);
    }
  }
  return faults;
}

// The style is set before the palette, because the palette is asked of the style then in force.
// The font matters to the checks as well as to the pictures: layoutFaults() measures text, so
// another font could give other faults for the same window.
void fixAppearance() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setPalette(QApplication::style()->standardPalette());
  QApplication::setFont(QFont("DejaVu Sans", 9));
  uiqt::installFocusHighlight();
}

namespace {

using kestor::backup::BackForm;
using kestor::backup::BackupProcess;
using kestor::backup::GetNext;
using kestor::log::BrowseLog;
using kestor::log::PurgeCheck;
using kestor::log::PurgeForm;
using kestor::log::PurgeProcess;
using kestor::restore::DiskInfo;
using kestor::restore::GetNext2;
using kestor::restore::PickRestoreFiles;
using kestor::restore::RestForm;
using kestor::restore::RestProc;
using kestor::restore::SyncHelp;
using kestor::shell::About;
using kestor::shell::Main;

// ------------------------------------------------------------------ pictures

// The window as a person sees it: a title bar with the icon, the title and
// a close box over the window's own pixels.
QImage framed(QWidget* top) {
  const QPixmap body = top->grab();
  const int bar = 24;
  // The extra pixels leave a line of the fill colour around the window. A body of 400 by 300 gives
  // 402 by 325: the bar paints rows 1 to 23, the body rows 24 to 323, and row 0, row 324 and the
  // outer columns stay as the border.
  QImage image(body.width() + 2, body.height() + bar + 1, QImage::Format_RGB32);
  image.fill(QColor(0x3c, 0x4a, 0x5e));
  QPainter p(&image);
  QLinearGradient g(0, 0, image.width(), 0);
  g.setColorAt(0, QColor(0x0a, 0x24, 0x6a));
  g.setColorAt(1, QColor(0xa6, 0xca, 0xf0));
  p.fillRect(QRect(1, 1, body.width(), bar - 1), g);
  int x = 6;
  if (!top->windowIcon().isNull()) {
    // A 16 pixel icon is centred in the bar, with its top at (24 - 16) / 2 + 1 = 5. The title then
    // starts at 28 instead of 6.
    p.drawPixmap(x, (bar - 16) / 2 + 1, top->windowIcon().pixmap(16, 16));
    x += 22;
  }
  QFont font("DejaVu Sans", 9);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  // The title's rectangle ends 28 pixels short of the body's width and the close box starts 20
  // short of it, so 8 pixels stay free between them even under a long title.
  p.drawText(QRect(x, 1, body.width() - x - 28, bar - 1), Qt::AlignVCenter | Qt::AlignLeft,
             top->windowTitle());
  const QRect box(body.width() - 20, 5, 16, 14);
  p.fillRect(box, QColor(0xd4, 0xd0, 0xc8));
  p.setPen(QPen(Qt::black, 1.5));
  p.drawLine(box.topLeft() + QPoint(4, 3), box.bottomRight() - QPoint(4, 3));
  p.drawLine(box.topRight() + QPoint(-4, 3), box.bottomLeft() + QPoint(4, -3));
  p.drawPixmap(1, bar, body);
  return image;
}

// Handles events for at least `ms` instead of sleeping. Timers that fall due meanwhile fire inside
// this call, so other windows' scripts may run before it returns.
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the event loop until `done` (or `ms` have passed: false).
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
  // Without this check a condition that already holds would still cost a turn of the loop and the
  // first poll interval.
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.exit(0);
  });
  // With the loop as its context, the timeout dies with the loop if the wait ends early, so it
  // cannot fire on a loop that is gone.
  QTimer::singleShot(ms, &loop, [&] { loop.exit(1); });
  poll.start();
  // The poll exits with 0 and the timeout with 1, which is how the two ends are told apart.
  return loop.exec() == 0;
}

// Finds a descendant by object name and type, and gives null if the window is null or nothing
// matches. type() and press() then do nothing, so a renamed control shows up only later, as a
// missing shot, an unused script or a wait that runs out.
template <class W>
W* child(QWidget* top, const char* name) {
  return top ? top->findChild<W*>(name) : nullptr;
}

// Sets an entry's text as typing does (the window hears of the edit).
void type(QWidget* top, const char* name, const QString& text) {
  if (auto* e = child<QLineEdit>(top, name)) {
    e->setText(text);
    // setText() emits textChanged but not textEdited, so a window that listens for typing would
    // miss the change without this.
    emit e->textEdited(text);
  }
}

// click() does nothing on a disabled button. Directly connected slots run before it returns, so
// the window may already be closing afterwards; scripts therefore keep their closing press for
// last.
void press(QWidget* top, const char* name) {
  if (auto* b = child<QAbstractButton>(top, name)) b->click();
}

// ------------------------------------------------------------------ desktop

// The Qt desktop with a script per window: when a window has opened its
// script runs (it takes pictures and presses buttons as a person would);
// hooks on refresh() see engines at their progress points; message boxes
// are answered by rules instead of being shown.
class Studio : public uiqt::QtDesktop {
 public:
  using Script = std::function<void(common::Window&, QWidget*)>;
  using Hook = std::function<bool(common::Window&, QWidget*)>;  // true: done

  // Keeps references to both lists, so their owner must outlive this object.
  Studio(const std::string& positions, std::vector<Shot>& shots, std::vector<std::string>& log)
      : QtDesktop(positions), shots_(shots), log_(log) {}

  // Scripts queue up per procedure name, and each opening of the window uses up one. The three
  // backups each queue a "BackForm" script, and the form's three openings take them in that order.
  void onWindow(const std::string& procedure, Script s) { scripts_[procedure].push_back(std::move(s)); }
  // Runs when the window is on the screen, before its opened() event (for
  // windows that do all their work there).
  void onShown(const std::string& procedure, Script s) { shown_[procedure].push_back(std::move(s)); }
  // A hook stays at the head of its queue, called on each refresh, until it returns true.
  // Returning false therefore means that the window is not yet worth a picture.
  void onRefresh(const std::string& procedure, Hook h) { hooks_[procedure].push_back(std::move(h)); }
  // The next box whose caption or text holds `part` gets `answer`; with
  // `picture` it is shot first.
  void answer(std::string part, int value, std::string picture = "") {
    rules_.push_back({std::move(part), value, std::move(picture)});
  }

  // `settle`: let the window handle its pending events first (not for a
  // window whose opened() event is still to come: it may do all its work
  // there and be gone).
  void shoot(const std::string& name, QWidget* top, bool settle = true) {
    // A missing window is noted and leaves a gap in the shots, and the run goes on.
    if (!top) {
      note("no window for " + name);
      return;
    }
    // Focus marks and active colours are drawn only in the active window, so it is activated
    // before it is grabbed.
    top->activateWindow();
    QApplication::setActiveWindow(top);
    if (settle) spin(30);
    // Picture and faults are taken back to back with no event handling in between, so both
    // describe the same state.
    shots_.push_back({name, top->windowTitle().toStdString(), framed(top), layoutFaults(top)});
    note("shot " + name);
  }

  void note(const std::string& line) {
    log_.push_back(line);
    if (std::getenv("KESTOR_SCREENS_VERBOSE")) std::fprintf(stderr, "  %s\n", line.c_str());
  }

  int message(const common::MessageBox& box) override {
    shownBoxes.push_back(box);
    // A box that no rule matches gets its default answer, so an unexpected message is logged and
    // cannot stop the run.
    int value = common::defaultAnswer(box);
    std::string picture;
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
      if (box.caption.find(it->part) != std::string::npos || box.text.find(it->part) != std::string::npos) {
        value = it->value;
        picture = it->picture;
        // Value and picture are copied out first, because erasing invalidates the iterator; the
        // loop must end here for the same reason. Each rule answers one box, and rules that share
        // a text are used in the order they were added.
        rules_.erase(it);
        break;
      }
    }
    if (!picture.empty()) {
      // The box is shown without being run modally, so nothing waits for a click; the answer comes
      // from the rule. It belongs to this function and is deleted once it is shot.
      QMessageBox* mb = buildBox(box);
      mb->show();
      shoot(picture, mb);
      delete mb;
    }
    note("box \"" + box.caption + "\": " + common::lineBreaks(box.text) + " -> " + std::to_string(value));
    return value;
  }

  void runModal(common::Window& window) override {
    note("window " + window.procedureName());
    // The script is queued ahead of the base call, as its timers can only fire once an event loop
    // is running.
    schedule(window);
    QtDesktop::runModal(window);
  }
  void openModeless(std::shared_ptr<common::Window> window) override {
    note("window " + window->procedureName());
    schedule(*window);
    QtDesktop::openModeless(window);
  }
  void refresh(common::Window& window) override {
    QtDesktop::refreshNow(window);  // the hooks shoot what the window holds now
    auto it = hooks_.find(window.procedureName());
    if (it == hooks_.end() || it->second.empty()) return;
    // The hook runs inside the engine's own refresh call, so the engine stands still while the
    // picture is taken.
    if (it->second.front()(window, viewOf(window.procedureName()))) it->second.pop_front();
  }
  // Chooses no folder and returns at once, so that no dialog waits for input.
  std::optional<std::string> pickFolder(const std::string&, const std::string&) override {
    note("folder browser asked for");
    return std::nullopt;
  }
  void beep() override {}
  void play(const std::string&) override {}

  // Counts scripts whose window never opened. Scripts dropped because the window closed first have
  // already left the queue, and hooks and box rules are not counted.
  std::size_t pendingScripts() const {
    std::size_t n = 0;
    for (const auto& [name, list] : scripts_) n += list.size();
    for (const auto& [name, list] : shown_) n += list.size();
    return n;
  }

 private:
  // The window's script runs once its opened() event has been handled.
  void schedule(common::Window& window) {
    auto first = shown_.find(window.procedureName());
    if (first != shown_.end() && !first->second.empty()) {
      Script script = std::move(first->second.front());
      // Taken off the queue now and not when the timer fires, so a second opening of the same
      // window gets the next script.
      first->second.pop_front();
      common::Window* w = &window;
      const std::string name = window.procedureName();
      QTimer::singleShot(0, this, [this, w, name, script] {
        // The view is looked up when the timer fires, because schedule() runs before the base call
        // that opens the window.
        if (QWidget* view = viewOf(name)) script(*w, view);
      });
    }
    auto it = scripts_.find(window.procedureName());
    if (it == scripts_.end() || it->second.empty()) return;
    Script script = std::move(it->second.front());
    it->second.pop_front();
    common::Window* w = &window;
    const std::string name = window.procedureName();
    // Real timers, not posted calls: a window opened while another posted
    // call is being handled would otherwise wait for that one to end.
    QTimer::singleShot(2, this, [this, w, name, script] {
      // The inner timer is armed only when the outer one fires, which gives events queued in
      // between a turn before the script runs.
      QTimer::singleShot(2, this, [this, w, name, script] {
        QWidget* view = viewOf(name);
        // The view is tested first, so `w` is touched only while a view of that name exists.
        if (!view || w->isClosed()) {
          note("window " + name + " closed before its script ran");
          return;
        }
        script(*w, view);
      });
    });
  }

  // One prepared answer: `value` is what message() returns for a box whose caption or text holds
  // `part`. An empty `picture` means the box is not shot.
  struct Rule {
    std::string part;
    int value;
    std::string picture;
  };
  std::vector<Shot>& shots_;
  std::vector<std::string>& log_;
  std::map<std::string, std::deque<Script>> scripts_;
  std::map<std::string, std::deque<Script>> shown_;
  std::map<std::string, std::deque<Hook>> hooks_;
  std::vector<Rule> rules_;
};

// Calls `action` once `ready` holds, checking between events of the window
// `view` (the check goes with the view).
void when(QWidget* view, std::function<bool()> ready, std::function<void()> action) {
  auto* t = new QTimer(view);
  t->setInterval(0);
  QObject::connect(t, &QTimer::timeout, view, [t, ready, action] {
    if (!ready()) return;
    // Stopped before the action runs, because shoot() handles events and the timer would otherwise
    // fire again and start the action a second time. It is deleted later because this code is
    // running from its own signal.
    t->stop();
    t->deleteLater();
    action();
  });
  t->start();
}

// Reports success without starting a program, so the report menu can be built for its picture.
class NoLauncher : public qvrepts::Launcher {
 public:
  common::Status launch(const std::string&, bool) override { return common::Status::ok(); }
};

// ------------------------------------------------------------------ session

// Free bytes of the first floppy: less than the compressed sample data
// needs, so the backup asks for a second disk.
constexpr int32_t kFirstDiskFree = 60000;
constexpr int32_t kFloppyFree = 1457664;

// prepare() must have returned true before run() is called, since run() uses the Studio and the
// context without checking them.
class Session {
 public:
  Session(std::vector<Shot>& shots, std::vector<std::string>& log) : shots_(shots), log_(log) {}

  bool prepare() {
    if (!tmp_.isValid()) return false;
    root_ = tmp_.path().toStdString();
    for (const char* d : {"data", "a", "e", "disks"}) stdfs::create_directories(root_ + "/" + d);
    // Drives A: and E: are plain folders under the temporary directory, so changing a disk comes
    // down to moving files in and out of "a".
    real_ = platform::makeRealFileSystem("A=" + root_ + "/a;C=/;E=" + root_ + "/e");
    files_ = std::make_unique<testsupport::FaultyFileSystem>(*real_);
    files_->setFreeBytes('A', {kFirstDiskFree, kFloppyFree});
    if (!files_->setCurrentDir(root_ + "/data").isOk()) return false;
    auto written = kestor::data::makeSampleData(*files_, root_ + "/data");
    if (!written) return false;
    // The tables were last changed on a fixed day, so that the lists look the
    // same from one run to the next.
    using namespace std::chrono;
    // File times use a clock of their own, so the calendar time has to be converted before it can
    // be set.
    const auto day = file_clock::from_sys(time_point_cast<seconds>(sys_days{year{2024} / March / 14} + hours{9}));
    for (const auto& e : stdfs::directory_iterator(root_ + "/data")) {
      std::error_code ec;
      // A failure here is ignored: it would only change the times shown in the lists.
      stdfs::last_write_time(e.path(), day, ec);
    }
    // Built in the order of use: the context refers to the Studio and the file system, so both
    // must exist before it.
    studio_ = std::make_unique<Studio>(root_ + "/KESTOR.INI", shots_, log_);
    kestor::gui::registerViews(*studio_);
    ctx_ = std::make_unique<kestor::data::Context>(*studio_, *files_, root_ + "/KESTOR.INI",
                                                   "KESTOR-SHOP-0001");
    return true;
  }

  void run() {
    Studio& s = *studio_;
    // The answer and the splash script have to be in place before start(), which may already need
    // them.
    s.answer("Cannot Find CFG.TPS!", common::Yes);  // create CFG at the first start
    scriptSplash();
    kestor::shell::Main frame(*ctx_, {}, kestor::gui::frameCommands(*ctx_));
    kestor::shell::programDefaults(ctx_->glo);
    if (!frame.start()) {
      s.note("the frame did not start");
      return;
    }
    // Registered before runModal(), which takes the window's script as it opens. The whole first
    // session then runs inside the frame's event loop, until session() presses Exit.
    s.onWindow("Main", [this](common::Window&, QWidget* view) { session(view); });
    s.runModal(frame);
    frame.finish();
    secondStart();
    studio_->note(std::to_string(studio_->pendingScripts()) + " scripts left unused");
    reportLauncher();
  }

 private:
  void scriptSplash() {
    studio_->onWindow("Splasher", [this](common::Window&, QWidget* view) {
      studio_->shoot("splash", view);
      splashDone_ = true;
      view->close();
    });
  }

  // Everything the person does in the frame, in order.
  void session(QWidget* frame) {
    // The order of the steps matters. The two directory backups come after the floppy set, which
    // makes that set older than the current data when it is restored, and the purge needs sets 1
    // and 2 to exist.
    Studio& s = *studio_;
    if (!waitFor([this] { return splashDone_; })) s.note("the splash window did not open");

    floppyBackup();
    press(frame, Main::kBackupButton);
    directoryBackup(true);
    press(frame, Main::kBackupButton);
    directoryBackup(false);
    press(frame, Main::kBackupButton);

    bool browsed = false;
    s.onWindow("BrowseLog", [&](common::Window&, QWidget* view) {
      s.shoot("log-browser", view);
      browsed = true;
      press(view, BrowseLog::kClose);
    });
    press(frame, Main::kLogButton);
    // The press may return before the browser's script has run, so the session waits for the flag
    // before moving on.
    if (!waitFor([&] { return browsed; })) s.note("the log browser did not open");

    restoreFromFloppies();
    press(frame, Main::kRestoreButton);

    purge();

    bool about = false;
    s.onWindow("About", [&](common::Window&, QWidget* view) {
      s.shoot("about", view);
      about = true;
      press(view, About::kOk);
    });
    // This is a menu action and not a button, so it is triggered directly.
    if (auto* a = frame->findChild<QAction*>(Main::kAboutItem)) a->trigger();
    if (!waitFor([&] { return about; })) s.note("the about box did not open");

    press(frame, Main::kExitButton);
  }

  // The frame as it opens on a day after a backup: the title names it.
  void secondStart() {
    Studio& s = *studio_;
    // The splash opens again and is closed without a second picture.
    s.onWindow("Splasher", [](common::Window&, QWidget* view) { view->close(); });
    kestor::shell::Main frame(*ctx_, {}, kestor::gui::frameCommands(*ctx_));
    if (!frame.start()) {
      s.note("the frame did not start again");
      return;
    }
    s.onWindow("Main", [&s](common::Window&, QWidget* view) {
      spin(50);
      s.shoot("frame", view);
      press(view, Main::kExitButton);
    });
    s.runModal(frame);
    frame.finish();
  }

  // Backup 1: drive A:, compressed, onto two disks.
  void floppyBackup() {
    // `s` refers to the Studio itself, so the scripts may capture it by reference and still run
    // after this function has returned.
    Studio& s = *studio_;
    s.onWindow("BackForm", [&s](common::Window&, QWidget* view) {
      press(view, BackForm::kDriveA);
      press(view, BackForm::kDiskSizeHd);
      if (auto* path = child<QLineEdit>(view, BackForm::kPath)) path->setFocus();
      s.shoot("backup-options", view);
      // The script ends by giving Start the focus as the Tab key would, without clicking it. The
      // path held the focus only for the picture.
      if (auto* start = child<QPushButton>(view, BackForm::kStart)) start->setFocus(Qt::TabFocusReason);
    });
    s.onShown("ReadFileInfo", [&s](common::Window&, QWidget* view) { s.shoot("backup-scan", view, false); });
    s.onWindow("BackupProcess", [&s](common::Window&, QWidget* view) {
      s.shoot("backup-check", view);
      press(view, BackupProcess::kOk);
    });
    s.onRefresh("Compressing", [&s](common::Window& w, QWidget* view) {
      // A refresh may come before the window has any controls; the hook then stays queued for the
      // next one.
      if (w.controls().empty()) return false;
      s.shoot("compressing", view);
      return true;
    });
    s.onRefresh("BackupProcess", [&s](common::Window& w, QWidget* view) {
      // Waits for a byte count other than "0" and a file name, so that the picture shows a backup
      // under way.
      if (w.control(BackupProcess::kTotalBytes).text == "0" || w.control(BackupProcess::kFile).text.empty())
        return false;
      s.shoot("backup-progress", view);
      return true;
    });
    s.onWindow("GetNext", [this](common::Window&, QWidget* view) {
      // The person takes the full disk out (we keep its volume for the
      // restore) and puts in a fresh one.
      // A disk left in the drive would be refused: it holds volume 1.
      std::error_code ec;
      stdfs::rename(root_ + "/a/1.BKP", root_ + "/disks/1.BKP", ec);
      if (ec) studio_->note("no volume 1 on the first disk");
      studio_->shoot("backup-next-disk", view);
      press(view, GetNext::kOk);
    });
    s.answer("Backup Completed", common::OK);
  }

  // Backups 2 and 3: drive E:, directory \BACKUP\.
  void directoryBackup(bool picture) {
    Studio& s = *studio_;
    // `picture` is captured by value because the script runs after this function has returned.
    s.onWindow("BackForm", [&s, picture](common::Window&, QWidget* view) {
      press(view, BackForm::kDriveOther);
      type(view, BackForm::kOtherDrive, "E");
      type(view, BackForm::kPath, "\\BACKUP\\");
      if (auto* path = child<QLineEdit>(view, BackForm::kPath)) path->setFocus();
      if (picture) s.shoot("backup-options-other-drive", view);
      if (auto* start = child<QPushButton>(view, BackForm::kStart)) start->setFocus(Qt::TabFocusReason);
    });
    s.onWindow("BackupProcess", [](common::Window&, QWidget* view) { press(view, BackupProcess::kOk); });
    s.answer("Backup Completed", common::OK);
  }

  // The floppy set back into the data directory, file by file.
  void restoreFromFloppies() {
    Studio& s = *studio_;
    s.answer("USER WARNING MESSAGE", 2, "restore-warning");
    s.onWindow("RestForm", [this, &s](common::Window&, QWidget* view) {
      // The last disk of the floppy backup is still in the drive: keep its
      // volume, then put in the first disk.
      std::error_code ec;
      // Volume 2 must be saved before the next line empties the drive. A failed copy is not
      // noticed here but shows later, when GetNext2 asks for that disk.
      stdfs::copy_file(root_ + "/a/2.BKP", root_ + "/disks/2.BKP", ec);
      for (const auto& e : stdfs::directory_iterator(root_ + "/a")) stdfs::remove_all(e.path(), ec);
      stdfs::copy_file(root_ + "/disks/1.BKP", root_ + "/a/1.BKP", ec);
      press(view, RestForm::kDriveA);
      type(view, RestForm::kSourcePath, "");
      if (auto* selective = child<QCheckBox>(view, RestForm::kSelective)) {
        // A click toggles the box, so clicking one that is already checked would turn selective
        // restore off.
        if (!selective->isChecked()) selective->click();
        selective->setFocus();
      }
      s.shoot("restore-from", view);
      if (auto* tabs = child<QTabWidget>(view, "SHEET")) {
        // layoutFaults() skips the pages that are not in front, so the second page needs a shot of
        // its own to be checked.
        tabs->setCurrentIndex(1);
        if (auto* r = child<QRadioButton>(view, RestForm::kOriginalLocationRadio)) r->setFocus();
        s.shoot("restore-to", view);
        tabs->setCurrentIndex(0);
      }
      press(view, RestForm::kStart);
    });
    s.onWindow("PickRestoreFiles", [&s](common::Window&, QWidget* view) {
      if (auto* list = child<QTableView>(view, PickRestoreFiles::kList)) {
        list->setFocus();
        // Row 2 is the third row, so at least three are needed. With fewer, no tag is changed but
        // the picture is still taken.
        if (list->model() && list->model()->rowCount() > 2) {
          list->setCurrentIndex(list->model()->index(2, 1));
          press(view, PickRestoreFiles::kTagUntag);
        }
      }
      s.shoot("restore-picker", view);
      press(view, PickRestoreFiles::kContinue);
    });
    // Set 1 is older than the system's set number: go on, look at the help,
    // and leave the set number as it is.
    s.answer("Disk Set older than current Data!", common::OK);
    // This box is expected twice. The first time this rule answers Help, which brings up SyncHelp,
    // and is used up; the second time the rule added below answers No.
    s.answer("Bring Set Numbers into Sync?", common::Help);
    s.onWindow("SyncHelp", [&s](common::Window&, QWidget* view) {
      s.shoot("sync-help", view);
      press(view, SyncHelp::kOk);
    });
    s.answer("Bring Set Numbers into Sync?", common::No);
    s.onWindow("RestProc", [&s](common::Window& w, QWidget* view) {
      when(
          view,
          [&w] {
            // atoi() gives 0 for an empty text, so the figures count as ready only when both have
            // moved: "" or "0" waits, "512" with "2048" is shot.
            return atoi(w.control(RestProc::kFileBytes).text.c_str()) > 0 &&
                   atoi(w.control(RestProc::kTotalBytes).text.c_str()) > 0;
          },
          [&s, &w, view] {
            s.QtDesktop::refreshNow(w);  // the figures as they stand now
            s.shoot("restore-progress", view);
          });
    });
    s.onWindow("GetNext2", [this, &s](common::Window&, QWidget* view) {
      // The person changes disks, then looks at what the new one holds.
      std::error_code ec;
      stdfs::remove(root_ + "/a/1.BKP", ec);
      stdfs::copy_file(root_ + "/disks/2.BKP", root_ + "/a/2.BKP", ec);
      // The copy overwrites the result of the removal in `ec`, so this reports the copy alone.
      if (ec) s.note("no volume 2 kept from the backup");
      s.shoot("restore-next-disk", view);
      press(view, GetNext2::kDiskInfo);
      press(view, GetNext2::kOk);
    });
    s.onWindow("DiskInfo", [&s](common::Window&, QWidget* view) {
      s.shoot("disk-info", view);
      press(view, DiskInfo::kOk);
    });
  }

  // Sets 1 and 2 leave the log, one set per slice.
  void purge() {
    Studio& s = *studio_;
    s.onWindow("PurgeForm", [&s](common::Window&, QWidget* view) {
      type(view, PurgeForm::kFirstSet, "1");
      type(view, PurgeForm::kLastSet, "2");
      if (auto* end = child<QLineEdit>(view, PurgeForm::kLastSet)) end->setFocus();
      s.shoot("purge-form", view);
      press(view, PurgeForm::kStartDeleting);
    });
    s.onWindow("PurgeCheck", [&s](common::Window&, QWidget* view) {
      s.shoot("purge-check", view);
      press(view, PurgeCheck::kStartDeleting);
    });
    s.onWindow("PurgeProcess", [&s](common::Window& w, QWidget* view) {
      // Looks between events for a thermometer above 0, since at the start there is no progress to
      // show.
      when(
          view, [&w] { return w.control(PurgeProcess::kThermometer).value > 0; },
          [&s, view] { s.shoot("purge-progress", view); });
    });
    // The form is run from here and not from a button of the frame, so that it can be given slices
    // of one set. Two sets then take two slices, which leaves a point between them where progress
    // can be seen.
    kestor::log::PurgeSlices slices;
    slices.maxSets = 1;
    kestor::log::PurgeForm form(*ctx_, slices);
    studio_->runModal(form);
  }

  void reportLauncher() {
    NoLauncher launcher;
    qvrepts::ReportMenu menu(*studio_, launcher);
    qvrepts::gui::MainWindow window(menu);
    window.showPlaced(std::nullopt);
    if (auto* first = window.findChild<QPushButton*>()) first->setFocus();
    // This window does not open through the Studio's runModal() or openModeless(), so no script
    // would run for it and it is shot directly.
    studio_->shoot("qvrepts", &window);
    window.hide();
  }

  std::vector<Shot>& shots_;
  std::vector<std::string>& log_;
  // Members are destroyed in reverse order: the context, the Studio and the file systems go first,
  // and the directory they work in is removed after them.
  QTemporaryDir tmp_;
  std::string root_;
  std::unique_ptr<platform::FileSystem> real_;
  std::unique_ptr<testsupport::FaultyFileSystem> files_;
  std::unique_ptr<Studio> studio_;
  std::unique_ptr<kestor::data::Context> ctx_;
  bool splashDone_ = false;
};

}  // namespace

// This list is kept by hand: a name given to shoot() or answer() has to be added here too. The
// static makes the returned reference valid for good.
const std::vector<std::string>& expectedShots() {
  static const std::vector<std::string> names = {
      "splash",           "backup-options",    "backup-scan",       "backup-check",
      "compressing",      "backup-progress",   "backup-next-disk",  "backup-options-other-drive",
      "log-browser",      "restore-warning",   "restore-from",      "restore-to",
      "restore-picker",   "sync-help",         "restore-progress",  "restore-next-disk",
      "disk-info",        "purge-form",        "purge-check",       "purge-progress",
      "about",            "frame",             "qvrepts"};
  return names;
}

std::vector<Shot> takeAll(std::vector<std::string>* log) {
  std::vector<Shot> shots;
  std::vector<std::string> lines;
  {
    // The inner block ends the session, and with it all use of the two lists, before they are
    // copied out and returned. If prepare() fails, the result is empty and the log says why.
    Session session(shots, lines);
    if (session.prepare()) {
      session.run();
    } else {
      lines.push_back("could not prepare the data directory");
    }
  }
  if (log) *log = lines;
  return shots;
}

}  // namespace screens
