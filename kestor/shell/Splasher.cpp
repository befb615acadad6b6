/*
 * Fills the splash's two fixed texts, the second with the mail address read from the settings, and
 * opens it modeless, so the caller carries on while the window shows.
 */
#include "kestor/shell/Splasher.h"

namespace kestor::shell {

Splasher::Splasher(const MakerAddresses& maker) : common::Window(kProcedure, kTitle) {
  control(kNotice).text =
      "This Backup Utility is provided for all purchasers of Fennick Software products. "
      "Please backup data files often to avoid future unpredictable problems.";
  control(kMail).text = "E-Mail:  " + maker.mail;
}

std::shared_ptr<Splasher> openSplasher(data::Context& ctx) {
  if (ctx.glo.AUTOMODE == 1) return nullptr;
  auto splash = std::make_shared<Splasher>(makerAddresses(ctx.settings));
  ctx.desktop.openModeless(splash);
  return splash;
}

}  // namespace kestor::shell
