// The desktop notification: against a private bus with a stand-in
// notification service (what arrives, and in which form), and against no bus,
// a bus address that leads nowhere and a socket that never answers (it
// returns, having shown nothing).

#include "platform/Notification.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EnvVar.h"
#include "tests/support/TempDir.h"

// Checks notifyDesktop from both ends: what it returns when nobody can show the notification, and
// what a service receives when one can. For the second part PrivateBus starts a dbus-daemon for
// each test, and StandInService takes the notification name on that bus from a thread of its own
// and records each Notify call it can read. The order matters: the daemon's socket has to exist
// before the service connects, and the service has to own the name before notifyDesktop is called
// with DBUS_SESSION_BUS_ADDRESS pointing at the bus.
extern char** environ;

namespace platform {
namespace {

using namespace std::chrono_literals;
using testsupport::EnvVar;

// The body holds <, >, & and backslashes on purpose, so a test can tell plain text from text
// escaped as markup.
Notification failedBackup() {
  Notification n;
  n.appName = "KESTOR";
  n.icon = "kestor";
  n.desktopEntry = "kestor";
  n.summary = "Backup failed";
  n.body = "The unattended backup of /srv/shop to E:\\<NIGHTLY>\\ did not complete (exit code 2): A & B.";
  n.urgency = Urgency::Critical;
  return n;
}

TEST(NotificationTest, NoSessionBusShowsNothingAndReturns) {
  testsupport::TempDir runtime;
  struct Case {
    const char* what;
    const char* address;  // DBUS_SESSION_BUS_ADDRESS; nullptr: unset
  } cases[] = {
      {"no address, no bus in XDG_RUNTIME_DIR", nullptr},
      {"a socket that is not there", "unix:path=/nonexistent/kestor/bus"},
      {"an address that is no address", "nonsense"},
      {"a transport sd-bus does not speak", "autolaunch:"},
  };
  // Without an address sd-bus falls back to a socket named bus in XDG_RUNTIME_DIR. An empty
  // directory there keeps the test from reaching the session bus of whoever runs it.
  EnvVar xdg("XDG_RUNTIME_DIR", runtime.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvVar address("DBUS_SESSION_BUS_ADDRESS", c.address);
    EXPECT_FALSE(notifyDesktop(failedBackup(), 2000ms));
  }
}

// A bus that accepts the connection and then never says a word: the wait
// ends with the timeout, however long the bus library would wait by itself.
TEST(NotificationTest, ABusThatNeverAnswersIsGivenUp) {
  testsupport::TempDir dir;
  const std::string path = dir.host("bus");
  // Nothing ever calls accept on this socket. The kernel still completes the connection from the
  // listen backlog, so the client gets through and then waits for an answer to its first bytes.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // Copying at most one byte less than the array into a zeroed struct keeps the path terminated.
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  EnvVar address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
  EXPECT_FALSE(notifyDesktop(failedBackup(), 300ms));
  ::close(fd);
}

// ---------------------------------------------------------------------------
// A private session bus (dbus-daemon) with a stand-in notification service.

struct Received {
  std::string app, icon, summary, body, desktopEntry;
  // The starting values 99, -1 and 0 differ from the 0, 2 and -1 the test expects, so a field that
  // was never read cannot pass for a right one.
  uint32_t replaces = 99;
  int urgency = -1;
  int32_t expire = 0;
};

// The bus connection is created, used and closed on the service's own thread alone. The test's
// thread sees only the flags and records guarded by mu_, and ends the loop through stop_.
class StandInService {
 public:
  // Returns once serve() has tried to take the name, or after ten seconds. The attempt may have
  // failed, so callers check owned() before they send anything.
  StandInService(std::string address, std::vector<std::string> capabilities)
      : address_(std::move(address)), capabilities_(std::move(capabilities)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mu_);
    ready_.wait_for(lock, 10s, [this] { return started_; });
  }
  // The loop waits at most 50 ms at a time, so the join follows soon after stop_ is set.
  ~StandInService() {
    stop_ = true;
    thread_.join();
  }
  bool owned() {
    std::lock_guard lock(mu_);
    return owned_;
  }
  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  // The reply is built piece by piece because the number of capabilities differs from case to
  // case. The message knows its bus, so sd_bus_send can be given none.
  static int getCapabilities(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<StandInService*>(self);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& c : s->capabilities_) sd_bus_message_append(reply, "s", c.c_str());
    sd_bus_message_close_container(reply);
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  // Arguments can only be read in the order of the signature, so even the unused action list has
  // to be skipped. The strings read point into the message and are copied into `got` before it
  // goes away.
  static int notify(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<StandInService*>(self);
    Received got;
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    int r = sd_bus_message_read(m, "susss", &app, &got.replaces, &icon, &summary, &body);
    if (r < 0) return r;
    got.app = app;
    got.icon = icon;
    got.summary = summary;
    got.body = body;
    if ((r = sd_bus_message_skip(m, "as")) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
    // Entering the next entry gives 0 at the end of the hints, which ends the loop, and a negative
    // value on an error.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      if (std::strcmp(key, "urgency") == 0) {
        uint8_t u = 0;
        // Reading the variant as a byte also checks its type: an urgency sent as another type
        // makes the call fail and leaves no record.
        if ((r = sd_bus_message_read(m, "v", "y", &u)) < 0) return r;
        got.urgency = u;
      } else if (std::strcmp(key, "desktop-entry") == 0) {
        const char* e = nullptr;
        if ((r = sd_bus_message_read(m, "v", "s", &e)) < 0) return r;
        got.desktopEntry = e;
      } else {
        // An unknown hint still has to be consumed, since a container cannot be left while part of
        // it is unread.
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    if ((r = sd_bus_message_read(m, "i", &got.expire)) < 0) return r;
    {
      // The record is stored before the reply goes out, so a sender that has seen the reply can
      // count on received() holding it.
      std::lock_guard lock(s->mu_);
      s->received_.push_back(got);
    }
    return sd_bus_reply_method_return(m, "u", 7u);
  }

  void serve() {
    // sd-bus keeps a pointer to this table instead of a copy, so it is static and outlives the
    // connection.
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetCapabilities", "", "as", getCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    sd_bus* bus = nullptr;
    // The first failing step stops the chain. The name is requested last, when the methods are
    // already in place, so no call sent to the name can find the object without them.
    bool ok = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address_.c_str()) >= 0 &&
              sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
              sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", kVtable, this) >= 0 &&
              sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0;
    {
      // started_ is set on failure too, otherwise the constructor would sit out its full ten
      // seconds.
      std::lock_guard lock(mu_);
      owned_ = ok;
      started_ = true;
    }
    ready_.notify_all();
    while (ok && !stop_) {
      // A positive result means there may be more to handle, so the loop goes round again at once
      // and waits only when nothing was pending.
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(bus, 50000);
    }
    if (bus != nullptr) sd_bus_close_unref(bus);
  }

  std::string address_;
  std::vector<std::string> capabilities_;
  // Started in the constructor's body and not in the initializer list, because serve() uses the
  // members declared below, which must exist by then.
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable ready_;
  bool started_ = false;
  bool owned_ = false;
  std::vector<Received> received_;
};

class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // scripts/install-deps.sh installs dbus-daemon: a missing one is a set-up fault, not a reason to skip.
    ASSERT_EQ(::access("/usr/bin/dbus-daemon", X_OK), 0) << "dbus-daemon is missing: run scripts/install-deps.sh";
    const std::string socket = dir.host("bus");
    address = "unix:path=" + socket;
    // Only what the test puts on it: no activation of a real notification
    // service from the system's service files.
    dir.write("bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>" + address + "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const std::string conf = "--config-file=" + dir.host("bus.conf");
    const char* argv[] = {"dbus-daemon", conf.c_str(), "--nofork", "--nosyslog", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's output is sent to /dev/null so that it does not mix with the test's own.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(::posix_spawn(&daemon, "/usr/bin/dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The socket file is the sign that the daemon is listening; 200 rounds of 25 ms allow it about
    // five seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "dbus-daemon did not start";
  }
  void TearDown() override {
    // TearDown also runs when SetUp gave up early. With daemon still 0, kill would signal the
    // test's whole process group.
    if (daemon > 0) {
      ::kill(daemon, SIGTERM);
      int status = 0;
      ::waitpid(daemon, &status, 0);
    }
  }

  testsupport::TempDir dir;
  std::string address;
  pid_t daemon = 0;
};

TEST_F(PrivateBus, TheServiceGetsTheNotificationInTheFormItReads) {
  struct Case {
    std::vector<std::string> capabilities;
    std::string body;
  } cases[] = {
      // Plain text for a service that shows the body as it is...
      {{"body"}, failedBackup().body},
      // ...and escaped where the body is read as markup.
      {{"body", "body-markup", "persistence"},
       "The unattended backup of /srv/shop to E:\\&lt;NIGHTLY&gt;\\ did not complete (exit code 2): A &amp; B."},
  };
  EnvVar bus("DBUS_SESSION_BUS_ADDRESS", address);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities.size());
    // Each case has its own service, whose destructor closes the connection before the next case
    // asks for the same name.
    StandInService service(address, c.capabilities);
    ASSERT_TRUE(service.owned());
    EXPECT_TRUE(notifyDesktop(failedBackup(), 10s));
    const auto got = service.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].app, "KESTOR");
    EXPECT_EQ(got[0].replaces, 0u);
    EXPECT_EQ(got[0].icon, "kestor");
    EXPECT_EQ(got[0].summary, "Backup failed");
    EXPECT_EQ(got[0].body, c.body);
    EXPECT_EQ(got[0].urgency, 2);
    EXPECT_EQ(got[0].desktopEntry, "kestor");
    EXPECT_EQ(got[0].expire, -1);
  }
}

// A data directory whose name is not UTF-8 still gets its notification, with
// the bytes D-Bus cannot carry replaced.
TEST_F(PrivateBus, NamesThatAreNotUtf8AreReplacedNotRefused) {
  EnvVar bus("DBUS_SESSION_BUS_ADDRESS", address);
  StandInService service(address, {"body"});
  ASSERT_TRUE(service.owned());
  Notification n = failedBackup();
  // The lone \xff and the cut-off \xc3 at the end each become one U+FFFD (ef bf bd), while the
  // complete pair c3 a9 between them stays.
  n.body = std::string("of /srv/sh\xff") + "p\xc3\xa9 and \xc3";
  EXPECT_TRUE(notifyDesktop(n, 10s));
  const auto got = service.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "of /srv/sh\xef\xbf\xbdp\xc3\xa9 and \xef\xbf\xbd");
}

// Logged in without a desktop (a bus, but nobody serving notifications).
TEST_F(PrivateBus, NoNotificationServiceShowsNothing) {
  EnvVar bus("DBUS_SESSION_BUS_ADDRESS", address);
  // The bus itself answers here, but the name has no owner and the configuration lists no service
  // files to start one from.
  EXPECT_FALSE(notifyDesktop(failedBackup(), 10s));
}

}  // namespace
}  // namespace platform
