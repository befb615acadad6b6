#pragma once
// Window positions on the screen: a window-position file's placement is the
// frame's geometry (its top-left corner and its outer size, title bar and
// borders included), saved and restored alike, so a window opens where it
// closed. A position off every screen is ignored; the window keeps its size.

#include <QWidget>

#include "common/WindowPositions.h"

namespace uiqt {

// Places the not yet shown top-level `w` as `p` says.
void placeWindow(QWidget* w, const common::WindowPlacement& p);

// Where `w` stands now (its normal geometry when maximised or minimised).
common::WindowPlacement placementOf(const QWidget* w);

// Makes the not yet shown top-level `w` at least as wide as a window manager's
// title bar needs for `title`: the title in the bold application font, the
// window's icon and its three buttons.
void fitTitle(QWidget* w, const QString& title);

}  // namespace uiqt
