// The program's entry. Start-up grows here phase by phase; until the runtime
// can boot a disc, the program describes how it is started.
#include <cstdio>

namespace {

const char kUsage[] =
    "usage: corvane [BIOS] [options]\n"
    "  --bios PATH            BIOS image\n"
    "  --game PATH            game.toml of the game build\n"
    "  --disc PATH            disc image (.cue, .chd, .bin, .img, .iso, .car)\n"
    "  --disc-hash PATH       print the SHA-256 of a disc image and exit\n"
    "  --memcard-dir DIR      folder of the memory card files\n"
    "  --runtime-state DIR    folder of the run's state files\n"
    "  --renderer NAME        renderer backend\n"
    "  --headless             run without a window\n";

}  // namespace

int main() {
  std::fputs(kUsage, stdout);
  return 0;
}
