// The restore file picker: DMRSels filled from the log for the set on the
// source, tagging, and its results.
#include <gtest/gtest.h>

#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestProc.h"
#include "platform/Errors.h"
#include "tests/restore/RestoreFixture.h"

namespace restoretest {
namespace {

using kestor::restore::PickRestoreFiles;
using kestor::restore::pickRestoreFiles;

// Runs pickRestoreFiles() on a log and a volume laid down by SetUp, then checks its result, its
// message boxes and the DMRSels table it leaves. The picker is modal, so window scripts and box
// answers are queued on the desk before the call and used up inside it. A result of 1 lets the
// restore go on and 0 stops it. Tests that put rows into ctx->sels themselves close it before the
// call, and tags() reads the outcome through a table of its own.
class PickerTest : public RestoreTest {
 protected:
  void SetUp() override {
    RestoreTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the lines below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    addSet(7, {"STOCK.TPS", "CUSTOMER.TPS", "ACCOUNTS.TPS"});
    addSet(8, {"OTHER.TPS"});
    // The volume holds one file while the log lists three for set 7, so a picker showing three
    // rows took them from the log. Set 8 is there to show that rows of another set stay out.
    writeSet("E:\\SETS\\", {{"STOCK.TPS", "s"}}, SetShape{.sysid = 7});
  }
  void addSet(int32_t id, const std::vector<std::string>& files) {
    kestor::data::DMROGMRecord set;
    set.SETID = id;
    ASSERT_TRUE(ctx->log.addSet(set).isOk());
    int n = 0;
    for (const auto& f : files) {
      kestor::data::DMROGIRecord item;
      item.SETID = id;
      item.FILENAME = f;
      item.SHORTNAME = f;
      item.DATE = 75000 + n;
      item.TIME = 100 + n;
      // n goes up here, after DATE and TIME have used it: the first file gets 75000, 100 and 1000
      // bytes, the third 75002, 102 and 3000.
      item.FILESIZE = 1000 * ++n;
      ASSERT_TRUE(ctx->log.addItem(item).isOk());
    }
  }
  // name -> tag of the DMRSels rows, read from the table file.
  std::map<std::string, std::string> tags() {
    kestor::data::SelsTable t(*fs);
    EXPECT_TRUE(t.open().isOk());
    std::map<std::string, std::string> out;
    auto all = t.all();
    for (const auto& r : all.value()) out[r.FILENAME] = r.TAGFIELD;
    return out;
  }
  static std::vector<std::string> names(const PickRestoreFiles& w) {
    std::vector<std::string> out;
    for (const auto& r : w.rows()) out.push_back(r.FILENAME);
    return out;
  }
  static std::string caption(common::Window& w) { return w.control(PickRestoreFiles::kTagUntag).text; }
  // name -> tag as the window shows them (read back from the table after each change).
  static std::map<std::string, std::string> shown(const PickRestoreFiles& w) {
    std::map<std::string, std::string> out;
    for (const auto& r : w.rows()) out[r.FILENAME] = r.TAGFIELD;
    return out;
  }
};

TEST_F(PickerTest, FillsTheSelectionsFromTheLogOfTheSetFoundAllTagged) {
  kestor::data::DMRSelsRecord old;
  old.FILENAME = "LEFTOVER.TPS";
  ASSERT_TRUE(ctx->sels.recreate().isOk());
  ASSERT_TRUE(ctx->sels.add(old).isOk());
  ctx->sels.close();
  desk.onWindow("PickRestoreFiles", [&](common::Window& win) {
    auto& w = static_cast<PickRestoreFiles&>(win);
    EXPECT_EQ(w.title(), "Select Files to Restore:");
    EXPECT_EQ(names(w), (std::vector<std::string>{"ACCOUNTS.TPS", "CUSTOMER.TPS", "STOCK.TPS"}));
    for (const auto& r : w.rows()) EXPECT_EQ(r.TAGFIELD, "1");
    // Row 0 is ACCOUNTS.TPS, logged third but sorted first, hence the third file's size and date.
    // selectedRow() counts from 1, so its 1 is this same row.
    EXPECT_EQ(w.rows()[0].FILESIZE, 3000);
    EXPECT_EQ(w.rows()[0].FILEDATE, 75002);
    EXPECT_EQ(w.selectedRow(), 1);
    EXPECT_EQ(caption(w), "&Untag");
    w.accepted(PickRestoreFiles::kContinue);
  });
  EXPECT_EQ(pickRestoreFiles(*ctx), 1);
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_FALSE(ctx->sels.isOpen());
  EXPECT_EQ(tags(), (std::map<std::string, std::string>{
                        {"ACCOUNTS.TPS", "1"}, {"CUSTOMER.TPS", "1"}, {"STOCK.TPS", "1"}}));
}

TEST_F(PickerTest, TaggingWritesEachChangeAndTheCaptionFollowsTheRow) {
  desk.onWindow("PickRestoreFiles", [&](common::Window& win) {
    auto& w = static_cast<PickRestoreFiles&>(win);
    // Column 1 toggles the tag as well as selecting the row. The rows start tagged, so this clears
    // CUSTOMER.TPS and the button now offers to tag it.
    w.listClicked(2, 1);  // the icon of CUSTOMER.TPS
    EXPECT_EQ(w.selectedRow(), 2);
    EXPECT_EQ(caption(w), "&Tag");
    EXPECT_EQ(shown(w)["CUSTOMER.TPS"], "");
    w.listClicked(3, 2);  // a click on the name only selects
    EXPECT_EQ(caption(w), "&Untag");
    EXPECT_EQ(shown(w)["STOCK.TPS"], "1");
    w.accepted(PickRestoreFiles::kTagUntag);
    EXPECT_EQ(shown(w)["STOCK.TPS"], "");
    EXPECT_EQ(caption(w), "&Tag");
    // Setting the value moves the bar; changed() then lets the window update the caption.
    // ACCOUNTS.TPS is still tagged, so it reads Untag again.
    w.control(PickRestoreFiles::kList).value = 1;
    w.changed(PickRestoreFiles::kList);
    EXPECT_EQ(caption(w), "&Untag");
    w.accepted(PickRestoreFiles::kUntagAll);
    EXPECT_EQ(shown(w), (std::map<std::string, std::string>{
                          {"ACCOUNTS.TPS", ""}, {"CUSTOMER.TPS", ""}, {"STOCK.TPS", ""}}));
    EXPECT_EQ(caption(w), "&Tag");
    w.accepted(PickRestoreFiles::kTagAll);
    for (const auto& [name, tag] : shown(w)) EXPECT_EQ(tag, "1") << name;
    w.accepted(PickRestoreFiles::kUntagAll);
    // A lower-case letter finds STOCK.TPS in row 3. With everything untagged just before, the
    // toggle leaves it as the one tagged file, which the table must still show after the window
    // has gone.
    w.listTyped('s');
    EXPECT_EQ(w.selectedRow(), 3);
    w.accepted(PickRestoreFiles::kTagUntag);
    w.accepted(PickRestoreFiles::kContinue);
  });
  EXPECT_EQ(pickRestoreFiles(*ctx), 1);
  EXPECT_EQ(tags(), (std::map<std::string, std::string>{
                        {"ACCOUNTS.TPS", ""}, {"CUSTOMER.TPS", ""}, {"STOCK.TPS", "1"}}));
}

TEST_F(PickerTest, ResultsOfContinueCancelAndTheCloseBox) {
  struct Case {
    std::function<void(common::Window&)> script;
    int result;
    bool canceledBox;
  };
  const std::vector<Case> cases = {
      {[](common::Window& w) { w.accepted(PickRestoreFiles::kCancel); }, 0, false},
      // Esc and the close box are Cancel, whatever is tagged.
      {[](common::Window& w) { w.closeRequested(); }, 0, false},
      {[](common::Window& w) {
         w.accepted(PickRestoreFiles::kUntagAll);
         w.closeRequested();
       },
       0, false},
      {[](common::Window& w) {
         // Continue with nothing tagged ends like Cancel, with 0, but is the one case here that
         // tells the user.
         w.accepted(PickRestoreFiles::kUntagAll);
         w.accepted(PickRestoreFiles::kContinue);
       },
       0, true},
  };
  // The scripts are registered together and used in order, one for each call in the loop below.
  for (const Case& c : cases) desk.onWindow("PickRestoreFiles", c.script);
  for (const Case& c : cases) {
    desk.boxes.clear();
    if (c.canceledBox) desk.answer(common::OK, "Restore Canceled");
    EXPECT_EQ(pickRestoreFiles(*ctx), c.result);
    ASSERT_EQ(desk.boxes.size(), c.canceledBox ? 1u : 0u);
    if (c.canceledBox) {
      EXPECT_EQ(desk.boxes[0].text, "No files have been selected for restore");
      EXPECT_EQ(desk.boxes[0].icon, common::Icon::Information);
    }
  }
}

TEST_F(PickerTest, NoVolumeLeavesTheSelectionsAlone) {
  kestor::data::DMRSelsRecord old;
  old.FILENAME = "LEFTOVER.TPS";
  ASSERT_TRUE(ctx->sels.recreate().isOk());
  ASSERT_TRUE(ctx->sels.add(old).isOk());
  ctx->sels.close();
  std::filesystem::remove(host("e/SETS/1.BKP"));
  // The expected caption carries the error of opening the folder path itself, so it is taken from
  // the file system here rather than written as a number.
  const int code = fs->open("E:\\SETS\\", platform::OpenMode::ReadShared).code();
  desk.answer(common::OK);
  EXPECT_EQ(pickRestoreFiles(*ctx), 0);  // nothing chosen: no restore
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "Backup files have an \"ending\" of BKP (as in 1.BKP).No backup files have been found on this "
            "diskette. (");
  EXPECT_EQ(desk.boxes[0].caption, "No Backup File Found!  " + platform::errorText(code));
  // The old row is still there with its blank tag: the table is not emptied when no volume has
  // been found.
  EXPECT_EQ(tags(), (std::map<std::string, std::string>{{"LEFTOVER.TPS", ""}}));
}

TEST_F(PickerTest, SetMissingFromTheLogRestoresEverythingOnlyWhenAsked) {
  writeSet("E:\\SETS\\", {{"STOCK.TPS", "s"}}, SetShape{.sysid = 41});
  desk.answer(common::Yes, "No Log File Entry Found!");
  desk.answer(common::No, "No Log File Entry Found!");
  EXPECT_EQ(pickRestoreFiles(*ctx), 1);
  EXPECT_EQ(desk.boxes[0].text,
            "The backup log has no entry for this set, so its files cannot be listed. Restore every file of the set?");
  EXPECT_EQ(desk.boxes[0].buttons, unsigned{common::Yes | common::No});
  EXPECT_EQ(desk.boxes[0].defaultButton, common::No);
  // An empty table stands for the whole set: the engine skips files whose row is untagged and
  // restores those that have no row.
  EXPECT_TRUE(tags().empty());
  EXPECT_FALSE(ctx->sels.isOpen());
  // No cancels the restore.
  EXPECT_EQ(pickRestoreFiles(*ctx), 0);
  EXPECT_FALSE(ctx->sels.isOpen());
}

TEST_F(PickerTest, UntaggedFilesAreSkippedByTheRestore) {
  const std::vector<Entry> entries = {{"ACCOUNTS.TPS", shopBytes(2000, 1)},
                                      {"CUSTOMER.TPS", shopBytes(9000, 2), true},
                                      {"STOCK.TPS", shopBytes(1500, 3)}};
  writeSet("E:\\SETS\\", entries, SetShape{.sysid = 7});
  desk.onWindow("PickRestoreFiles", [](common::Window& win) {
    static_cast<PickRestoreFiles&>(win).listClicked(2, 1);
    win.accepted(PickRestoreFiles::kContinue);
  });
  ASSERT_EQ(pickRestoreFiles(*ctx), 1);
  // Makes the engine look at the tags. CUSTOMER.TPS lies between the two others on the volume, so
  // its records have to be passed over to reach STOCK.TPS.
  ctx->glo.SELECTIVERESTORE = 1;
  kestor::restore::restProc(*ctx, {.codec = {1}});
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readHost("c/DATA/ACCOUNTS.TPS"), entries[0].content);
  EXPECT_FALSE(hostExists("c/DATA/CUSTOMER.TPS"));
  EXPECT_EQ(readHost("c/DATA/STOCK.TPS"), entries[2].content);
}

}  // namespace
}  // namespace restoretest
