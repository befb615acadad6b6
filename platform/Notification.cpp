// Desktop notifications on POSIX hosts: the freedesktop notification service
// over the session D-Bus, with libsystemd's sd-bus. Every step runs against
// one deadline, so a bus or service that does not answer costs at most the
// timeout and never blocks the run that asked.

#include "platform/Notification.h"

#include <unistd.h>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObject = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

struct BusCloser {
  // Closed without flushing: flushing waits for a peer that may never read.
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A value of a D-Bus address: bytes other than [-0-9A-Za-z_/.\*] as %XX.
std::string addressEscaped(std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || ch == '-' || ch == '_' ||
        ch == '/' || ch == '.' || ch == '\\' || ch == '*') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return "unix:path=" + addressEscaped(std::string(runtime) + "/bus");
  // Started by cron: the user's bus where a session of the same user runs.
  return "unix:path=" + addressEscaped("/run/user/" + std::to_string(::getuid()) + "/bus");
}

// D-Bus strings must be UTF-8: anything else becomes U+FFFD.
std::string validUtf8(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(in[i + k]);
      ok = (cc & 0xc0) == 0x80;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // No overlong forms, surrogates or code points past U+10FFFF; no NUL.
    if (ok) ok = cp != 0 && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10ffff)) &&
                 !(cp >= 0xd800 && cp <= 0xdfff);
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

std::string markupEscaped(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '&') {
      out += "&amp;";
    } else if (ch == '<') {
      out += "&lt;";
    } else if (ch == '>') {
      out += "&gt;";
    } else {
      out += ch;
    }
  }
  return out;
}

uint64_t microsecondsLeft(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count()) + 1;
}

struct Pending {
  bool done = false;
  Message reply;  // set when the answer was not an error
};

int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<Pending*>(userdata);
  pending->done = true;
  if (!sd_bus_message_is_method_error(m, nullptr)) pending->reply.reset(sd_bus_message_ref(m));
  return 0;
}

// Sends the call `m` and runs the connection until its answer comes or the
// deadline passes. Returns the answer; nothing for an error, a lost
// connection or the deadline.
Message callBefore(sd_bus* bus, sd_bus_message* m, Clock::time_point deadline) {
  Pending pending;
  sd_bus_slot* slot = nullptr;
  uint64_t left = microsecondsLeft(deadline);
  if (left == 0 || sd_bus_call_async(bus, &slot, m, onReply, &pending, left) < 0) return nullptr;
  while (!pending.done) {
    left = microsecondsLeft(deadline);
    if (left == 0) break;
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    const int w = sd_bus_wait(bus, left);
    if (w < 0 && w != -EINTR) break;
  }
  sd_bus_slot_unref(slot);
  return std::move(pending.reply);
}

Bus connectSessionBus() {
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) return nullptr;
  Bus bus(raw);
  const std::string address = sessionBusAddress();
  if (sd_bus_set_address(bus.get(), address.c_str()) < 0) return nullptr;
  if (sd_bus_set_bus_client(bus.get(), 1) < 0) return nullptr;
  // Connecting does not wait: the handshake runs inside callBefore().
  if (sd_bus_start(bus.get()) < 0) return nullptr;
  return bus;
}

Message newCall(sd_bus* bus, const char* member) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, kService, kObject, kInterface, member) < 0) return nullptr;
  return Message(raw);
}

// Whether the service reads markup in the body ("body-markup").
bool readsMarkup(sd_bus* bus, Clock::time_point deadline, bool* answered) {
  *answered = false;
  Message call = newCall(bus, "GetCapabilities");
  if (!call) return false;
  Message reply = callBefore(bus, call.get(), deadline);
  if (!reply) return false;
  *answered = true;
  char** caps = nullptr;
  if (sd_bus_message_read_strv(reply.get(), &caps) < 0 || caps == nullptr) return false;
  bool markup = false;
  for (char** c = caps; *c != nullptr; ++c) {
    if (std::strcmp(*c, "body-markup") == 0) markup = true;
    std::free(*c);
  }
  std::free(caps);
  return markup;
}

}  // namespace

bool notifyDesktop(const Notification& n, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  Bus bus = connectSessionBus();
  if (!bus) return false;
  bool answered = false;
  const bool markup = readsMarkup(bus.get(), deadline, &answered);
  if (!answered) return false;

  Message call = newCall(bus.get(), "Notify");
  if (!call) return false;
  const std::string app = validUtf8(n.appName);
  const std::string icon = validUtf8(n.icon);
  const std::string summary = validUtf8(n.summary);
  const std::string body = markup ? markupEscaped(validUtf8(n.body)) : validUtf8(n.body);
  sd_bus_message* m = call.get();
  if (sd_bus_message_append(m, "susss", app.c_str(), 0u, icon.c_str(), summary.c_str(), body.c_str()) < 0 ||
      sd_bus_message_append(m, "as", 0) < 0 || sd_bus_message_open_container(m, 'a', "{sv}") < 0 ||
      sd_bus_message_append(m, "{sv}", "urgency", "y", static_cast<uint8_t>(n.urgency)) < 0) {
    return false;
  }
  if (!n.desktopEntry.empty()) {
    const std::string entry = validUtf8(n.desktopEntry);
    if (sd_bus_message_append(m, "{sv}", "desktop-entry", "s", entry.c_str()) < 0) return false;
  }
  // -1: the service's own expiry (a critical one stays until dismissed).
  if (sd_bus_message_close_container(m) < 0 || sd_bus_message_append(m, "i", -1) < 0) return false;
  return static_cast<bool>(callBefore(bus.get(), m, deadline));
}

}  // namespace platform
