#include "launcher/pages/netplay/network_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "config/text_file.h"
#include "launcher/core/launcher_files.h"

void launcher_ui_write_network_settings(const LauncherModel* m) {
  if (!m) return;
  mkdir("saves", 0755);  // an existing folder is fine
  mkdir("saves/netplay", 0755);
  const std::string text = std::string("lobby_url=") + m->lobby_server_url +
                           "\npreferred_ip=" + (m->preferred_ip[0] ? m->preferred_ip : m->host_ip_text) +
                           "\npreferred_port=" + m->host_port_text;
  // Through a temporary sibling and a rename, so a failed write keeps the
  // previous file; a failure is not reported.
  launcher_write_text_file("saves/netplay", "network settings", text.c_str());
}

bool launcher_ui_read_network_settings(LauncherModel* m) {
  if (!m) return false;
  // A FIFO or a device in the file's place reads as no file, at once.
  std::string file;
  if (CorvaneV4::read_text_file("saves/netplay/network settings", file) != CorvaneV4::TextFileRead::ok) return false;
  for (size_t at = 0; at < file.size();) {
    const size_t end = std::min(file.find('\n', at), file.size());
    // A line holds at most 320 characters, up to its line feed or carriage return.
    std::string text = file.substr(at, std::min<size_t>(end + 1 - at, 320));
    at = end + 1;
    text = text.substr(0, text.find_first_of("\r\n"));
    const size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = text.substr(0, eq), value = text.substr(eq + 1);
    if (value.empty()) continue;
    if (key == "lobby_url") {
      launcher_copy_text(m->lobby_server_url, value.c_str());
    } else if (key == "preferred_ip") {
      launcher_copy_text(m->host_ip_text, value.c_str());
      launcher_copy_text(m->preferred_ip, value.c_str());
    } else if (key == "preferred_port") {
      launcher_copy_text(m->host_port_text, value.c_str());
    }
  }
  return true;
}
