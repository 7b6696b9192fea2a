#include "launcher/pages/netplay/network_settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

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
  FILE* f = fopen("saves/netplay/network settings", "rb");
  if (!f) return false;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = getline(&line, &capacity, f)) >= 0) {
    // A line holds at most 320 characters, up to its line feed or carriage return.
    std::string text(line, size_t(n) > 320 ? 320 : size_t(n));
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
  free(line);
  fclose(f);
  return true;
}
