#pragma once
// Views of the about box and the splash window.

#include "ui/qt/QtDesktop.h"

namespace kestor::gui {

void registerAboutViews(uiqt::QtDesktop& desktop);

}  // namespace kestor::gui
