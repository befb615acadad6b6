#pragma once
// Screenshots of every window of KESTOR and qvrepts, taken the way a person
// would meet the windows: the frame is started on a fresh data directory of
// sample tables and driven through a backup onto two floppies, two more
// backups, the log browser, a restore of the floppy set with its volume
// change, a purge, the about box and the splash. Each window is grabbed
// once it shows a representative state, with a painted title bar on top.
//
// Used by the kestor_screenshots program (writes the PNG files of the
// README) and by the screens test (checks that every window renders and
// that no text is cut off), so both see the same windows.

#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

namespace screens {

struct Shot {
  std::string name;                 // file name without ".png", e.g. "backup-options"
  std::string title;                // the window's title
  QImage image;                     // title bar and window
  std::vector<std::string> faults;  // texts cut off or widgets outside their parent
};

// The shots takeAll() makes (engines may reach their progress points in
// another order).
const std::vector<std::string>& expectedShots();

// Runs the whole session on the offscreen platform (a QApplication must
// exist) in a temporary directory that is removed afterwards. `log`
// receives the message boxes met on the way and anything that went wrong.
std::vector<Shot> takeAll(std::vector<std::string>* log);

// What a person would call cut off in `top` as it is laid out now: a label,
// button, check box, entry, group box title, tab or list cell whose text
// needs more room than it has, or a control that pokes out of its parent.
std::vector<std::string> layoutFaults(QWidget* top);

// Sets the style, font and palette the shots are taken with, so that the
// images do not depend on the desktop they are made on.
void fixAppearance();

}  // namespace screens
