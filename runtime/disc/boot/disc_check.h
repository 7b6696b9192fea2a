// The host's disc check and the disc step of the first-run prompt. The check
// tells whether a candidate image may be used: it must open, and the one
// revision that needs an SBI file must have its matching file; a wrong game
// serial or a missing ISO9660 header only warns. The prompt tries the
// command line, game.toml and disc.cfg in turn and, when none of them gives
// an acceptable image, tells the player on standard error how to name one.
// Outcomes are reported on standard error as "heading: text" lines.
#pragma once

#include <filesystem>
#include <string>

// True when the image may be used.
bool psx_check_disc_image(const std::filesystem::path& image, const std::string& default_id);

// The accepted disc image (the image to mount for the file named), or empty
// after the prompt was printed; for a command-line disc that fails the
// check, empty without the prompt.
std::filesystem::path psx_prompt_disc_image(const std::filesystem::path& configured_disc, const char* command_line_disc,
                                            const std::string& expected_id, const char* program_path);
