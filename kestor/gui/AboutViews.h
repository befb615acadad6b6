#pragma once
// Views of the about box and the splash window.

#include "common/qt/QtDesktop.h"

namespace kestor::gui {

void registerAboutViews(commonqt::QtDesktop& desktop);

}  // namespace kestor::gui
