// The record evidence report: its document, its verdicts and how it is
// published.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "state/evidence/evidence.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;
using input_replay::RecordEvidenceRecords;
using input_replay::RecordSummary;

// Binary mode keeps the bytes exactly as written, which the golden comparison depends on. A file
// that cannot be opened gives an empty string, not an error, so callers have to check for that
// where it matters.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shadow run whose model and sprite producers both stayed clean.
RecordEvidenceRecords clean_shadow() {
  // Value-initialisation starts the counters at zero, so the assignments below are the whole
  // difference from an empty record.
  RecordEvidenceRecords r{};
  // Mode 1 is written to the document as "shadow" and mode 0 as "original". The overall verdict is
  // PASS only when both the requested and the effective mode are 1.
  r.mode.requested_render_mode = 1;
  r.mode.effective_render_mode = 1;
  r.model_ft4.invocations = 12;
  r.model_ft4.primitives = 480;
  r.model_ft4.matches = 480;
  r.model_ft4.last_primitive_count = 40;
  r.model_ft4.last_model_address = 0x800C1230u;
  r.model_ft4.first_payload_mismatch.expected_uv[3] = 0xFFFF;
  r.model_ft4.first_payload_mismatch.actual_clut = 0x7FC0;
  // The two colour differences here and the blocked polyline below do not spoil the run: the clean
  // case in Verdicts still expects an overall PASS.
  r.model_ft3.invocations = 3;
  r.model_ft3.raw_color_differences = 2;
  // Projections and matches have to agree for the sprite producer to pass. Verdicts lowers matches
  // to 8 against these 9 projections and expects FAIL.
  r.sprite_ft4.projections = 9;
  r.sprite_ft4.matches = 9;
  r.sprite_ft4.field_builder_caller_candidates[1] = 0x80045678u;
  r.sprite_ft4.field_builder_caller_counts[1] = 5;
  r.sprite_ft4.field_builder_expected_uv[0] = 255;
  r.field_polyline.begins = 7;
  r.field_polyline.blocked = 1;
  return r;
}

constexpr RecordSummary kStopField = {true, 100, false, 42};
// This summary appears in the document as complete, 601 vblanks and completion "record_on_close",
// with no checkpoint_field key.
constexpr RecordSummary kOnClose = {true, 601, true, 0};

class RecordEvidence : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::temp_path("corvane_record_evidence_XXXXXX");
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable buffer.
    // The directory name is read from tmpl only after the call has succeeded.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the dangling link
  // made in Refusals goes away with the directory.
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const char* name) const { return (dir / name).string(); }
  std::string write(const RecordSummary& record, const RecordEvidenceRecords& r, bool* ok = nullptr) {
    const std::string path = at("evidence.json");
    // The writer refuses a destination that already exists, and Verdicts calls this helper
    // repeatedly within one test, so the previous document has to go first.
    fs::remove(path);
    std::string error;
    const bool written = input_replay::write_record_evidence(path.c_str(), record, r, &error);
    if (ok) *ok = written;
    // A failed write is reported together with the writer's own message but does not stop the
    // test; the helper then returns whatever slurp finds at the path.
    EXPECT_TRUE(written) << error;
    return slurp(path);
  }
  fs::path dir;
};

TEST_F(RecordEvidence, WritesTheGoldenDocument) {
  const std::string golden = slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/state/golden/record_evidence.json");
  // An unreadable golden file would come back from slurp as an empty string. Stopping here keeps
  // that apart from a real difference in content.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(write(kStopField, clean_shadow()), golden);
  // The writer works through a file named after the destination plus ".partial"; after a
  // successful write that name must be gone.
  EXPECT_FALSE(fs::exists(at("evidence.json.partial")));
}

TEST_F(RecordEvidence, Verdicts) {
  // Each case changes the clean run in one respect. The two producer verdicts are judged
  // separately, and a render mode other than shadow leaves both of them at PASS while failing the
  // document as a whole.
  struct Case {
    const char* name;
    void (*change)(RecordEvidenceRecords&);
    const char* model_status;
    const char* sprite_status;
  } cases[] = {
      {"clean shadow", [](RecordEvidenceRecords&) {}, "PASS", "PASS"},
      {"model never invoked", [](RecordEvidenceRecords& r) { r.model_ft4.invocations = 0; }, "FAIL", "PASS"},
      {"model mismatch", [](RecordEvidenceRecords& r) { r.model_ft4.mismatches = 1; }, "FAIL", "PASS"},
      {"model pending", [](RecordEvidenceRecords& r) { r.model_ft4.pending = 1; }, "FAIL", "PASS"},
      {"sprite context active", [](RecordEvidenceRecords& r) { r.sprite_ft4.context_active = 1; }, "PASS", "FAIL"},
      {"sprite short of matches", [](RecordEvidenceRecords& r) { r.sprite_ft4.matches = 8; }, "PASS", "FAIL"},
      {"requested original", [](RecordEvidenceRecords& r) { r.mode.requested_render_mode = 0; }, "PASS", "PASS"},
      {"effective original", [](RecordEvidenceRecords& r) { r.mode.effective_render_mode = 0; }, "PASS", "PASS"},
      {"native", [](RecordEvidenceRecords& r) { r.mode.requested_render_mode = r.mode.effective_render_mode = 2; },
       "PASS", "PASS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordEvidenceRecords r = clean_shadow();
    c.change(r);
    const std::string doc = write(kStopField, r);
    // The overall verdict is derived from the case. For "native" both producers pass, but the
    // modes are 2, so the document as a whole must say FAIL.
    const bool pass = std::string(c.model_status) == "PASS" && std::string(c.sprite_status) == "PASS" &&
                      r.mode.requested_render_mode == 1 && r.mode.effective_render_mode == 1;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // schema and overall status must be the first two keys, in that order.
    EXPECT_EQ(doc.rfind(std::string("{\"schema\":\"orvandale.native-render-session-evidence/v2\",\"status\":\"") +
                            (pass ? "PASS" : "FAIL") + "\"",
                        0),
              0u);
    EXPECT_NE(doc.find(std::string("\"model_ft4\":{\"status\":\"") + c.model_status + "\""), std::string::npos);
    EXPECT_NE(doc.find(std::string("\"sprite_ft4\":{\"status\":\"") + c.sprite_status + "\""), std::string::npos);
  }
  RecordEvidenceRecords r = clean_shadow();
  r.mode.requested_render_mode = 0;
  EXPECT_NE(write(kStopField, r).find("\"render\":{\"requested\":\"original\",\"effective\":\"shadow\"}"),
            std::string::npos);
}

TEST_F(RecordEvidence, OnCloseRecordAndEmptyProducers) {
  const std::string doc = write(kOnClose, RecordEvidenceRecords{});
  EXPECT_NE(doc.find("\"input\":{\"complete\":true,\"vblanks\":601,\"completion\":\"record_on_close\"}"),
            std::string::npos);
  EXPECT_EQ(doc.find("checkpoint_field"), std::string::npos);
  // The "input" key directly after the status ties this match to the overall verdict, not to a
  // producer's. Zeroed modes and a model that was never invoked both rule out PASS.
  EXPECT_NE(doc.find("\"status\":\"FAIL\",\"input\""), std::string::npos);
  EXPECT_NE(doc.find("\"field_builder_caller_candidates\":[0,0,0,0],\"field_builder_caller_counts\":[0,0,0,0]"),
            std::string::npos);
  // The closing braces and newline in the pattern pin this section as the end of the document. The
  // counters are written as numbers, while pending and blocked are written as booleans.
  EXPECT_NE(doc.find("\"field_polyline\":{\"begins\":0,\"invocations\":0,\"native_cutovers\":0,\"native_primitives\":0,"
                     "\"primitives\":0,\"matches\":0,\"mismatches\":0,\"first_mismatch_packet\":0,\"blocker\":0,"
                     "\"pending\":false,\"blocked\":false}}\n"),
            std::string::npos);
}

TEST_F(RecordEvidence, Refusals) {
  std::string error;
  const RecordEvidenceRecords r = clean_shadow();
  // A default RecordSummary counts as incomplete. An empty path, tried next, is refused with the
  // same message, and a null path is refused even when no error string is supplied.
  EXPECT_FALSE(input_replay::write_record_evidence(at("a.json").c_str(), RecordSummary{}, r, &error));
  EXPECT_EQ(error, "input record is not complete");
  EXPECT_FALSE(input_replay::write_record_evidence("", kStopField, r, &error));
  EXPECT_EQ(error, "input record is not complete");
  EXPECT_FALSE(input_replay::write_record_evidence(nullptr, kStopField, r, nullptr));

  // The temporary stream is destroyed at the end of the statement, so the bytes are in the file
  // before the writer looks at it.
  std::ofstream(at("taken.json")) << "keep me";
  // A check that follows links would report this destination as absent. The refusal expected below
  // means the link itself counts as an existing destination.
  fs::create_symlink(dir / "nowhere", dir / "dangling.json");
  for (const char* name : {"taken.json", "dangling.json"}) {
    // Clearing the message stops the text from the previous pass from satisfying the comparison.
    error.clear();
    EXPECT_FALSE(input_replay::write_record_evidence(at(name).c_str(), kStopField, r, &error));
    EXPECT_EQ(error, "record evidence destination must not exist");
  }
  EXPECT_EQ(slurp(at("taken.json")), "keep me");
  EXPECT_FALSE(fs::exists(at("taken.json.partial")));

  // A directory occupying the partial name keeps the writer from opening its working file. The
  // failure must not leave anything under the final name.
  fs::create_directory(at("blocked.json.partial"));
  EXPECT_FALSE(input_replay::write_record_evidence(at("blocked.json").c_str(), kStopField, r, &error));
  EXPECT_EQ(error, "cannot create record evidence");
  EXPECT_FALSE(fs::exists(at("blocked.json")));
}

TEST_F(RecordEvidence, StalePartialIsReplaced) {
  // Leftover bytes under the partial name must neither block the write nor survive it. The checks
  // below would catch both appending to the old file and overwriting it without truncation.
  std::ofstream(at("evidence.json.partial")) << "stale bytes from an earlier run that are longer than nothing";
  const std::string doc = write(kStopField, clean_shadow());
  EXPECT_EQ(doc.rfind("{\"schema\"", 0), 0u);
  EXPECT_EQ(doc.find("stale"), std::string::npos);
  EXPECT_FALSE(fs::exists(at("evidence.json.partial")));
}

}  // namespace
