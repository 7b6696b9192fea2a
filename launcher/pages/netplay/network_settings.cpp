#include "launcher/pages/netplay/network_settings.h"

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
