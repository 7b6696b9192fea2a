#include "launcher/pages/netplay/network_settings.h"

#include <stdio.h>
#include <sys/stat.h>

void launcher_ui_write_network_settings(const LauncherModel* m) {
  if (!m) return;
  mkdir("saves", 0755);  // an existing folder is fine
  mkdir("saves/netplay", 0755);
  FILE* f = fopen("saves/netplay/network settings", "w");
  if (!f) return;
  fprintf(f, "lobby_url=%s\n", m->lobby_server_url);
  fprintf(f, "preferred_ip=%s\n", m->preferred_ip[0] ? m->preferred_ip : m->host_ip_text);
  fprintf(f, "preferred_port=%s\n", m->host_port_text);
  fclose(f);
}
