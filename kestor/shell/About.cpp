/*
 * Reads the maker's addresses from the settings file and shows the web addresses in a box of fixed
 * texts. openAbout reads them afresh for each box and passes them to the constructor, which fills
 * the controls. The box keeps no link to the settings, so a later change shows in the next box
 * opened.
 */
#include "kestor/shell/About.h"

#include "common/FixedText.h"
#include "common/IniFile.h"

namespace kestor::shell {

MakerAddresses makerAddresses(data::Settings& settings) {
  MakerAddresses m;
  auto host = settings.hostPath();
  if (!host) return m;
  common::IniFile ini(*host);
  auto get = [&](const char* key, const std::string& def) {
    std::string v = common::trimmed(ini.get("about", key, def));
    // A key that is there but blank, such as "Web1=  ", trims to nothing and gives the default
    // too.
    return v.empty() ? def : v;
  };
  m.web1 = get("Web1", m.web1);
  m.web2 = get("Web2", m.web2);
  // Read for other users of the struct: the box below shows no mail address.
  m.mail = get("Mail", m.mail);
  return m;
}

About::About(const MakerAddresses& maker) : common::Window(kProcedure, "") {
  control(kSuppliedNote).text = "This Backup Utility is supplied with all Fennick Software applications ";
  control(kSeparateProgramNote).text =
      "The module is run from your app - the big advantage of a separate EXE is that if data corruption "
      "prevents you from entering the main App, you can restore your data by running KESTOR.EXE";
  control(kDisksNote).text =
      "Kestor.EXE will work with any size diskettes (and any mix of them too!). Each set of backup disks "
      "is given a unique serial number which is used on restoring to ensure that all disks are from the "
      "same set and that the set is not older than the last backup.";
  control(kOk).text = "OK";
  control(kWebAddresses).text = "Visit us at : " + maker.web1 + "  " + maker.web2;
}

void About::accepted(const std::string& name) {
  if (name == kOk) close();
}

std::shared_ptr<About> openAbout(data::Context& ctx) {
  auto about = std::make_shared<About>(makerAddresses(ctx.settings));
  ctx.desktop.openModeless(about);
  return about;
}

}  // namespace kestor::shell
