// Text that came from a volume or the log and goes to a terminal: control
// characters are shown escaped by the one helper, in boxes, verify lines,
// info, the files of a set and the restore's messages; info on a file that
// is not a volume says so.

#include <gtest/gtest.h>

#include <sstream>

#include "kestor/cli/ConsoleDesktop.h"
#include "kestor/data/Tables.h"
#include "tests/cli/CliFixture.h"

namespace {

using clitest::CliTest;
using clitest::Ran;
using kestor::cli::printable;
namespace archive = kestor::archive;

using clitest::has;

// No byte a terminal would take as a control, line breaks aside.
bool noControls(const std::string& text) {
  // The helper returns harmless text unchanged, so text equal to its own escaped form has nothing
  // left to escape. This works on output that was escaped before, since backslashes are not
  // escaped again.
  return printable(text, true) == text;
}

// A control byte becomes \x and two lowercase hex digits. Bytes such as 0x9b depend on their
// neighbours: after a lone 0xe2 it is escaped, as the third byte of e2 82 9b it is part of a
// character and stays, and in c2 9b, which encodes the control itself, both bytes are escaped.
TEST(Printable, EscapesControlCharactersAndKeepsTheRest) {
  const struct {
    const char* name;
    // A std::string and not a char pointer, so that the NUL case keeps all six of its bytes.
    std::string in;
    bool keepLineBreaks;
    std::string out;
  } cases[] = {
      {"plain text and a path", "C:\\SHOP\\STOCK.TPS 100%", false, "C:\\SHOP\\STOCK.TPS 100%"},
      {"an escape sequence", "A\x1b[2JB", false, "A\\x1b[2JB"},
      {"C0: NUL, bell, tab, carriage return", std::string("a\0b\a\t\r", 6), false, "a\\x00b\\x07\\x09\\x0d"},
      {"a line break escaped", "a\nb", false, "a\\x0ab"},
      {"a line break kept", "a\nb\x1b", true, "a\nb\\x1b"},
      {"DEL", "x\x7f", false, "x\\x7f"},
      {"C1 as a byte of its own (CSI)", "x\x9b" "31m", false, "x\\x9b31m"},
      {"C1 in UTF-8 (CSI)", "x\xc2\x9b" "31m", false, "x\\xc2\\x9b31m"},
      {"letters in UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac", false, "caf\xc3\xa9 \xe2\x82\xac"},
      {"letters of a single-byte code page kept", "caf\xe9", false, "caf\xe9"},
      {"a cut UTF-8 sequence before C1", "\xe2\x82\x9b", false, "\xe2\x82\x9b"},
      {"a stray lead byte then C1", "\xe2\x9b", false, "\xe2\\x9b"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in, c.keepLineBreaks), c.out) << c.name;
}

TEST(Printable, BoxesOnTheConsoleShowNamesEscaped) {
  std::istringstream in("1\n");
  std::ostringstream err;
  kestor::cli::ConsoleDesktop desktop(in, err, {});
  common::MessageBox box;
  box.caption = "Unsafe File Name!\x1b]0;owned\x07";
  // The bar comes out as a line break, so the box has to escape the ESC before it and still break
  // the line.
  box.text = "EVIL\x1b[2J.TPS|was not restored";
  box.buttons = common::OK;
  desktop.message(box);
  EXPECT_TRUE(has(err.str(), "[Unsafe File Name!\\x1b]0;owned\\x07]\n")) << err.str();
  EXPECT_TRUE(has(err.str(), "EVIL\\x1b[2J.TPS\nwas not restored\n")) << err.str();
  EXPECT_TRUE(noControls(err.str())) << err.str();
}

// Builds volumes record by record, so that a stored file name can hold bytes chosen by the test.
class TerminalText : public CliTest {
 protected:
  // A one-volume set of one plain file named `fname`, made by hand.
  void handMadeSet(const std::string& dir, const std::string& fname) {
    // Header and end record share this stamp; its 5 matches the SETID of the log rows below.
    const archive::SetStamp stamp{5, archive::kZlibCompression, ""};
    std::string volume;
    auto put = [&](const archive::Record& r) { volume.append(r.data(), r.size()); };
    put(archive::encode(archive::makeHeader(stamp, fname, 6, 80000, 360001, false, "", 80000, 360001)));
    // The braces clear the record first, as the six bytes of content need not fill it.
    archive::Record data{};
    archive::makeDataRecord("hello\n", 6, data.data());
    put(data);
    put(archive::encode(archive::makeEnd(stamp, 1, 80000, 360001)));
    writeHost(dir + "/1.BKP", volume);
  }
};

// The same name arrives by two routes: verify and info read it from the volume, the list commands
// from the log rows.
TEST_F(TerminalText, NamesFromAVolumeOrTheLogArePrintedEscaped) {
  // The literal is split after \x9b because a hex escape would take the following 1 as another
  // digit.
  const std::string evil = "EVIL\x1b[2J\x9b" "1m.TPS";
  const std::string shown = "EVIL\\x1b[2J\\x9b1m.TPS";
  handMadeSet("hostile", evil);
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  {
    // A log row naming it, as a backup of such a file would leave.
    auto fs = platform::makeRealFileSystem("C=/");
    // LogTables is given no path, so the current directory decides which tables it opens. They
    // must exist by then, hence the init before this block.
    ASSERT_TRUE(fs->setCurrentDir(host("data")).isOk());
    kestor::data::LogTables log(*fs);
    ASSERT_TRUE(log.open().isOk());
    kestor::data::DMROGMRecord set;
    set.SETID = 5;
    // The path's own backslash and x stay as they are, so the listing reads E:\x\x1b[0m, where
    // only the second \x is an escape.
    set.DESTINATION = "E:\\x\x1b[0m";
    ASSERT_TRUE(log.addSet(set).isOk());
    kestor::data::DMROGIRecord item;
    // The item carries the set's number, which is how "list 5" finds it.
    item.SETID = 5;
    item.FILENAME = "C:\\SHOP\\" + evil;
    item.SHORTNAME = evil;
    ASSERT_TRUE(log.addItem(item).isOk());
  }

  Ran verify = cli({"verify", "--from", "hostile"});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_TRUE(has(verify.out, "ok       " + shown + "  6 bytes")) << verify.out;
  Ran info = cli({"info", "--from", "hostile"});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_TRUE(has(info.out, "First file on this disk: " + shown + "\n")) << info.out;
  Ran sets = cli({"list", "--data", "data"});
  EXPECT_TRUE(has(sets.out, "E:\\x\\x1b[0m\n")) << sets.out;
  Ran files = cli({"list", "5", "--data", "data"});
  EXPECT_TRUE(has(files.out, "C:\\SHOP\\" + shown)) << files.out;
  // Whatever the restore says of the name, it says it escaped.
  Ran restore = cli({"restore", "--data", "data", "--from", "hostile", "--to", "out", "--yes"});
  // The checks above match single fragments; this one covers both streams of all five runs, so a
  // raw control byte elsewhere in them fails too. The restore's exit code is left open.
  for (const Ran* r : {&verify, &info, &sets, &files, &restore}) {
    EXPECT_TRUE(noControls(r->out)) << r->out;
    EXPECT_TRUE(noControls(r->err)) << r->err;
  }
}

// Each case replaces the same junk/1.BKP and expects exit 2, the message on the error stream and
// nothing on standard output.
TEST_F(TerminalText, InfoOnAFileThatIsNotAVolumeSaysSo) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"random bytes", clitest::noise(3000, 9)},
      {"a text file", "just some notes\n"},
      {"an empty file", ""},
      {"a header naming disk 3", [] {
         archive::Record r = archive::encode(
             archive::makeHeader({5, 1, ""}, "STOCK.TPS", 6, 80000, 1, false, "", 80000, 1));
         // The number is overwritten after encoding, so the record is a header in every other
         // field but says disk 3 inside a file named 1.BKP.
         archive::putShort(r.data() + archive::fhead::DISKNO, 3);
         return std::string(r.data(), r.size());
       }()},
  };
  for (const auto& c : cases) {
    writeHost("junk/1.BKP", c.bytes);
    Ran r = cli({"info", "--from", "junk"});
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_TRUE(has(r.err, "/junk/1.BKP) is not a volume of a backup set")) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(noControls(r.err)) << c.name;
  }
}

}  // namespace
