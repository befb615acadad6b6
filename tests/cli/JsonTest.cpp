// kestor-cli --json: one JSON document on standard output, closed with the
// outcome and exit code however the run ends; names that are not UTF-8 given
// with their bytes; and a set of 5,000 files backed up, listed, verified,
// shown and restored with every document valid and memory flat.

#include <gtest/gtest.h>

#include <sstream>

#include "common/DateTime.h"
#include "kestor/cli/Commands.h"
#include "kestor/cli/Json.h"
#include "tests/cli/CliFixture.h"

namespace {

using kestor::cli::Json;
using kestor::cli::JsonDocument;
using clitest::CliTest;
using clitest::Ran;
namespace stdfs = std::filesystem;

Json parsed(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << text;
  return j;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(JsonDocument, ClosesWithTheOutcomeWhereverTheRunStopped) {
  std::ostringstream done;
  {
    JsonDocument doc(done, "list");
    doc.beginArray("sets");
    doc.element(Json{{"set", 1}});
    doc.element(Json{{"set", 2}});
    doc.endArray();
    doc.beginArray("empty");
    doc.finish(0);
    doc.field("after", 1);  // nothing after the end
  }
  const Json d = parsed(done.str());
  EXPECT_EQ(d.dump(), R"({"command":"list","sets":[{"set":1},{"set":2}],"empty":[],"outcome":"done","exit_code":0})");

  // A failure in the middle of a list: the list is closed, the error given.
  std::ostringstream failed;
  JsonDocument doc(failed, "verify");
  doc.beginArray("files");
  doc.element(Json{{"name", "A.TPS"}});
  doc.error("set 1: volume 2 is missing");
  doc.finish(2);
  const Json f = parsed(failed.str());
  EXPECT_EQ(f["files"].size(), 1u);
  EXPECT_EQ(f["error"], "set 1: volume 2 is missing");
  EXPECT_EQ(f["outcome"], "failed");
  EXPECT_EQ(f["exit_code"], 2);
}

TEST(JsonText, NamesThatAreNotUtf8KeepTheirBytes) {
  const struct {
    std::string text;
    std::string shown;  // the value of "name"
    bool hex;           // "name_hex" given
  } cases[] = {
      {"STOCK.TPS", "STOCK.TPS", false},
      {"caf\xc3\xa9.TPS", "caf\xc3\xa9.TPS", false},
      {"CAF\xe9.TPS", "CAF\xef\xbf\xbd.TPS", true},             // a single-byte code page
      {"A\xe2\x82.TPS", "A\xef\xbf\xbd\xef\xbf\xbd.TPS", true},  // a character cut short
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", true},  // a surrogate
      {"ESC\x1b[2J", "ESC\x1b[2J", false},                   // valid: JSON escapes it
  };
  for (const auto& c : cases) {
    Json o;
    kestor::cli::putText(o, "name", c.text);
    const Json back = parsed(o.dump());  // serialises without throwing
    EXPECT_EQ(back["name"], c.shown) << c.text;
    EXPECT_EQ(back.contains("name_hex"), c.hex) << c.text;
    if (c.hex) {
      EXPECT_EQ(unhex(back["name_hex"]), c.text);
    }
  }
  EXPECT_TRUE(kestor::cli::dateTime(0, 0).is_null());
  EXPECT_EQ(kestor::cli::dateTime(common::dateNumber({2024, 5, 1}), common::timeNumber({23, 30, 12, 45})),
            "2024-05-01T23:30:12");
}

TEST(JsonText, AWrongCommandLineStillGetsADocument) {
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(kestor::cli::runCli({"lst", "--json"}, in, out, err, {}), 64);
  const Json d = parsed(out.str());
  EXPECT_TRUE(d["command"].is_null());
  EXPECT_EQ(d["outcome"], "usage");
  EXPECT_NE(d["error"].get<std::string>().find("Did you mean 'list'?"), std::string::npos);
}

class ManyFiles : public CliTest {
 protected:
  static constexpr int kFiles = 5000;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own shadow memory and quarantine: no bound to hold it to.
  static constexpr long kMaxRssKb = 1L << 40;
#else
  static constexpr long kMaxRssKb = 32 * 1024;
#endif

  // Runs kestor-cli with --json: the document must be valid for Python's
  // json.tool too, and the run under the memory bound.
  Json json(std::vector<std::string> args, int code) {
    args.push_back("--json");
    Ran r = cli(args);
    EXPECT_EQ(r.code, code) << args[0] << "\n" << r.err;
    EXPECT_GT(r.maxRssKb, 0) << args[0];
    EXPECT_LT(r.maxRssKb, kMaxRssKb) << args[0];
    const int tool = std::system(("cd " + quoted(root) + " && python3 -m json.tool run/out >/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(tool) && WEXITSTATUS(tool) == 0) << args[0] << ": not valid for json.tool";
    Json d = parsed(r.out);
    EXPECT_EQ(d["command"], args[0]);
    EXPECT_EQ(d["exit_code"], code);
    return d;
  }
};

TEST_F(ManyFiles, EveryCommandWritesOneValidDocumentInLittleMemory) {
  const std::string odd = "CAF\xe9.TPS";  // a name in a single-byte code page
  for (int i = 0; i < kFiles - 1; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TPS", i);
    writeHost(std::string("data/") + name, "row " + std::to_string(i) + "\n");
  }
  writeHost("data/" + odd, "caf\xe9\n");
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  stdfs::create_directories(host("sets"));

  const Json backup = json({"backup", "--data", "data", "--to", "sets/nightly"}, 0);
  EXPECT_EQ(backup["target_host"], host("sets/nightly"));
  ASSERT_EQ(backup["files"].size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(backup["stored"], kFiles);
  EXPECT_EQ(backup["outcome"], "done");

  const Json sets = json({"list", "--data", "data"}, 0);
  ASSERT_EQ(sets["sets"].size(), 1u);
  EXPECT_EQ(sets["sets"][0]["files"], kFiles);
  EXPECT_EQ(sets["sets"][0]["destination_host"], host("sets/nightly"));

  const Json files = json({"list", "1", "--data", "data"}, 0);
  ASSERT_EQ(files["files"].size(), static_cast<std::size_t>(kFiles));
  int odd_names = 0;
  for (const Json& f : files["files"]) {
    if (!f.contains("name_hex")) continue;
    ++odd_names;
    EXPECT_EQ(unhex(f["name_hex"]), odd);
  }
  EXPECT_EQ(odd_names, 1);

  const Json verify = json({"verify", "--data", "data", "--from", "sets/nightly"}, 0);
  EXPECT_EQ(verify["files"].size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(verify["ok"], kFiles);

  const Json info = json({"info", "--from", "sets/nightly"}, 0);
  EXPECT_EQ(info["set"], 1);
  EXPECT_EQ(info["volume_host"], host("sets/nightly/1.BKP"));

  // The whole set is read; two files are restored.
  stdfs::create_directories(host("out"));
  const Json restore =
      json({"restore", "--data", "data", "--from", "sets/nightly", "--to", "out", "--only", "F0007.TPS", "--only", odd}, 0);
  ASSERT_EQ(restore["files"].size(), 2u);
  EXPECT_EQ(restore["restored"], 2);
  EXPECT_EQ(readHost("out/" + odd), "caf\xe9\n");

  // A set cut short inside a file: the files read, that one damaged, the
  // reason, exit 2; those after it are damaged as missing (the manifest
  // beside the set names them).
  const std::string volume = readHost("sets/nightly/1.BKP");
  const std::size_t header = clitest::storedFiles(volume)["F2500.TPS"].headerRecord;
  ASSERT_GT(header, 0u);
  writeHost("sets/nightly/1.BKP", volume.substr(0, (header + 1) * 1024 + 100));
  const Json cut = json({"verify", "--data", "data", "--from", "sets/nightly"}, 2);
  EXPECT_EQ(cut["outcome"], "failed");
  EXPECT_EQ(cut["ok"].get<int>() + cut["damaged"].get<int>(), kFiles);
  EXPECT_GT(cut["ok"].get<int>(), 1000);
  EXPECT_EQ(cut["manifest"], "checked");
  ASSERT_EQ(cut["damaged_volumes"].size(), 1u);
  EXPECT_EQ(cut["damaged_volumes"][0]["volume"], 1);
  for (const Json& f : cut["files"])
    if (f["name"] == "F2500.TPS") EXPECT_EQ(f["verdict"], "damaged");
  EXPECT_EQ(cut["files"].back()["verdict"], "damaged");
  EXPECT_TRUE(cut["error"].is_string());
}

}  // namespace
