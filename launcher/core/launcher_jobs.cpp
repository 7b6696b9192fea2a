// The background jobs (see launcher_jobs.h). The job record is static,
// shared by the front-end thread (start functions, poll) and the one worker,
// and guarded by one mutex: a start fills it before the worker exists, the
// worker publishes ok and then done under the mutex, and the poll reads the
// result only after done, so the out and error texts are whole when read.
// The worker sees only the record (the callbacks are copied into it); model
// fields are touched only by the front-end thread. The progress callback
// takes the mutex for every report.
#include "launcher/core/launcher_jobs.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_image.h"

namespace {

// One record serves every job kind. The kind decides which fields matter: image_path for the disc,
// rebuild and FMV jobs, toolchain_mode and toolchain_zip for the toolchain job. The text buffers
// have fixed sizes, which the callbacks receive with sizeof, so a changed size here must also be
// matched by the local copies in the poll.
struct JobRecord {
  LauncherModel* model;  // the owner; cleared when the poll collects the result
  // A copy of the path, so the worker keeps its text even if the front-end thread changes the
  // model's disc_path during the job.
  char image_path[512];
  char out[512];
  char error[256];
  char progress_text[256];
  char toolchain_zip[512];  // "" downloads
  float progress;           // -1 while unknown
  int32_t kind;
  int32_t toolchain_mode;   // 1 install, 2 update
  int32_t ok;
  // A record is busy while model is set and done is 0. Both conditions matter: a cleared model
  // means the result was collected or the thread never started.
  int32_t done;
  // Set by each progress report and cleared by the poll, so several reports between two frames
  // merge and the poll sees the latest fraction and the latest non-empty text.
  int32_t progress_updated;
  // The model's callbacks at the start.
  ValethLauncherPrepareFn prepare_disc;
  ValethLauncherJobFn prepare_disc_progress, rebuild, pgo_optimize, fmv_timing;
  ValethLauncherEnsureToolchainFn ensure_toolchain;
};

JobRecord s_job;
// Kept outside the record because begin_job zeroes the whole record while holding this mutex.
pthread_mutex_t s_job_mutex = PTHREAD_MUTEX_INITIALIZER;

// Holds the mutex until the end of the enclosing scope. The mutex is not recursive, so no code may
// call launcher_job_progress or begin_job while a Lock is alive on the same thread.
struct Lock {
  Lock() { pthread_mutex_lock(&s_job_mutex); }
  ~Lock() { pthread_mutex_unlock(&s_job_mutex); }
};

// Treats null and "" alike, returning the fallback itself. No text is copied, and a null fallback
// comes back as null, which collect_prepared_disc uses to tell whether the host supplied a text.
const char* text_or(const void* text, const char* fallback) {
  const char* t = static_cast<const char*>(text);
  return t && *t ? t : fallback;
}

// Runs on the worker without the mutex. A case that finds its callback returns directly; a case
// that finds none breaks out to the shared message at the end, so a missing callback becomes an
// ordinary job failure with an error text.
int run_callback(JobRecord* job) {
  ValethLauncherProgressFn progress = launcher_job_progress;
  switch (job->kind) {
    case LAUNCHER_JOB_ENSURE_TOOLCHAIN:
      if (!job->ensure_toolchain) break;
      // An empty zip path is handed over as null. On failure the callback's own text in error is
      // kept, and the poll supplies a general one if it is empty.
      if (!job->ensure_toolchain(job->toolchain_mode, job->toolchain_zip[0] ? job->toolchain_zip : nullptr,
                                 job->error, sizeof job->error, progress, job))
        return 0;
      // The toolchain callback has no output buffer, so a fixed text stands in for the path that
      // the other kinds write.
      launcher_copy_text(job->out, sizeof job->out, "ok");
      return 1;
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_PGO:
    case LAUNCHER_JOB_FMV_TIMING: {
      const ValethLauncherJobFn fn = job->kind == LAUNCHER_JOB_REBUILD ? job->rebuild
                                     : job->kind == LAUNCHER_JOB_PGO   ? job->pgo_optimize
                                                                       : job->fmv_timing;
      if (!fn) break;
      return fn(job->image_path, job->out, sizeof job->out, job->error, sizeof job->error, progress, job);
    }
    default:
      if (!job->model) break;
      // The variant with progress wins when the host supplies both; the plain one runs without any
      // reports, so the model's progress stays at -1.
      if (job->prepare_disc_progress)
        return job->prepare_disc_progress(job->image_path, job->out, sizeof job->out, job->error,
                                          sizeof job->error, progress, job);
      if (job->prepare_disc)
        return job->prepare_disc(job->image_path, job->out, sizeof job->out, job->error, sizeof job->error);
      break;
  }
  const char* missing = job->kind == LAUNCHER_JOB_ENSURE_TOOLCHAIN ? "No toolchain ensure callback."
                        : job->kind == LAUNCHER_JOB_REBUILD        ? "No rebuild callback."
                        : job->kind == LAUNCHER_JOB_PGO            ? "No PGO optimize callback."
                        : job->kind == LAUNCHER_JOB_FMV_TIMING     ? "No FMV timing optimize callback."
                                                                   : "No prepare callback.";
  launcher_copy_text(job->error, sizeof job->error, missing);
  return 0;
}

void* worker(void* arg) {
  JobRecord* job = static_cast<JobRecord*>(arg);
  // Both texts start empty so that a callback that writes nothing leaves "" behind, which the
  // collectors read as no output or no specific error.
  job->out[0] = job->error[0] = '\0';
  // The callback must run before the lock is taken: its progress reports lock the same mutex, and
  // the poll would otherwise block the window for the whole job.
  const int ok = run_callback(job);
  Lock lock;
  // Any non-zero callback result counts as success and is stored as 1. The flag is written
  // together with done under one lock, so the poll cannot see one without the other.
  job->ok = ok != 0;
  job->done = 1;
  return nullptr;
}

// Fills the record and starts the worker; the model shows title and status
// meanwhile. False (nothing started) while the record holds an unfinished
// job of any model.
bool begin_job(LauncherModel* m, int32_t kind, const char* image, const char* title, const char* status,
               int32_t toolchain_mode = 0, const char* zip = nullptr) {
  {
    // The lock covers the busy test and the filling as one step, and is released before the model
    // is updated and the thread created.
    Lock lock;
    // A refused start returns before touching the model, so its notice, title and error stay as
    // they were.
    if (s_job.model && !s_job.done) return false;
    memset(&s_job, 0, sizeof s_job);
    s_job.model = m;
    s_job.kind = kind;
    // Zeroing would leave 0, which reads as a known fraction of nothing done; -1 marks it as
    // unknown until the first report.
    s_job.progress = -1.0f;
    s_job.toolchain_mode = toolchain_mode;
    launcher_copy_text(s_job.image_path, sizeof s_job.image_path, image);
    launcher_copy_text(s_job.toolchain_zip, sizeof s_job.toolchain_zip, zip);
    s_job.prepare_disc = m->jobs.prepare_disc;
    s_job.prepare_disc_progress = m->jobs.prepare_disc_progress;
    s_job.rebuild = m->jobs.rebuild;
    s_job.pgo_optimize = m->jobs.pgo_optimize;
    s_job.fmv_timing = m->jobs.fmv_timing;
    s_job.ensure_toolchain = m->jobs.ensure_toolchain;
  }
  m->job_running = 1;
  m->job_spinner = 0.0f;
  m->job_progress = -1.0f;
  // An error from an earlier attempt is removed here so that it does not stand beside the new
  // job's status.
  m->setup_error[0] = '\0';
  launcher_copy_text(m->job_title, sizeof m->job_title, title);
  launcher_copy_text(m->setup_notice, sizeof m->setup_notice, status);
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    // Nobody joins the worker. Its end is seen only through the done flag, and its resources are
    // released by the system when it returns.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attr, worker, &s_job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    {
      Lock lock;
      // The zeroed record has done at 0, so leaving the model set would make it look like an
      // unfinished job and every later start would be refused.
      s_job.model = nullptr;
    }
    m->job_running = 0;
    m->setup_notice[0] = '\0';
    launcher_copy_text(m->setup_error, sizeof m->setup_error, "Failed to start prepare thread.");
  }
  return started;
}

// Shared by the player's rebuild and the one that follows a prepared disc. Callers check
// beforehand that the rebuild callback exists.
void start_rebuild_job(LauncherModel* m) {
  begin_job(m, LAUNCHER_JOB_REBUILD, m->disc_path, "", text_or(m->jobs.build_texts.first, "Building game…"));
}

// The toolchain step is passed.
void settle_toolchain(LauncherModel* m, const char* notice) {
  launcher_copy_text(m->setup_notice, sizeof m->setup_notice, notice);
  m->toolchain_ready = 1;
  // Ready means that a usable toolchain is there; step done means that the wizard has moved past
  // it. Init can set the first without the second.
  m->toolchain_step_done = 1;
  m->setup_error[0] = '\0';
}

// A skipped update no longer counts, so a ready toolchain then passes without a job even though
// the newer version is still known.
bool update_wanted(const LauncherModel* m) { return m->toolchain_update_available && !m->toolchain_update_skipped; }

// Both FMV jobs run through here once the player accepts the confirmation. The pending flag is
// cleared before the disc test, so a missing disc closes the confirmation and leaves an error
// instead.
void start_optimisation(LauncherModel* m, int32_t kind) {
  const bool pgo = kind == LAUNCHER_JOB_PGO;
  const ValethLauncherJobFn fn = pgo ? m->jobs.pgo_optimize : m->jobs.fmv_timing;
  if (m->job_running || !fn) return;
  (pgo ? m->pgo_confirm_pending : m->fmv_timing_confirm_pending) = 0;
  if (!m->disc_path[0]) {
    launcher_copy_text(m->setup_error, sizeof m->setup_error,
                       pgo ? "Select a disc image before optimizing FMV."
                           : "Select a disc image before applying FMV timing.");
    return;
  }
  const ValethLauncherCJobPair& texts = pgo ? m->jobs.pgo_texts : m->jobs.fmv_texts;
  begin_job(m, kind, m->disc_path, pgo ? "Optimize FMV Playback" : "Apply FMV Timing Opt",
            text_or(texts.first, pgo ? "Optimizing FMV (instrument → train → rebuild)…"
                                     : "Regenerating sources and rebuilding…"));
}

// Success also clears the update flags, since the versions compared at init no longer describe
// what is installed. A failure leaves toolchain_ready alone, so an older toolchain that was ready
// stays ready after a failed update.
void collect_toolchain(LauncherModel* m, bool ok, const char* error) {
  m->job_title[0] = '\0';
  if (ok) {
    m->toolchain_update_available = 0;
    m->toolchain_update_skipped = 0;
    settle_toolchain(m, "Build tools ready — continue with BIOS and disc.");
  } else {
    m->setup_notice[0] = '\0';
    launcher_copy_text(m->setup_error, sizeof m->setup_error, error[0] ? error : "Toolchain install failed.");
  }
}

// Finishes the rebuild and both FMV jobs, which all report the path of the built game as their
// output. The poll calls it only with a non-empty output.
void collect_build(LauncherModel* m, int32_t kind, const char* out) {
  launcher_copy_text(m->built_game_path, sizeof m->built_game_path, out);
  // A finished build settles the BIOS choice: the previous one is dropped here, whereas
  // collect_failure would restore it.
  launcher_model_bios_drop_previous(m, 1);
  m->bios_return_to_setup = 0;
  launcher_save_selection(m);
  m->disc_prepared = 1;
  const ValethLauncherCJobPair& texts = kind == LAUNCHER_JOB_REBUILD ? m->jobs.build_texts
                                        : kind == LAUNCHER_JOB_PGO   ? m->jobs.pgo_texts
                                                                     : m->jobs.fmv_texts;
  const char* done = kind == LAUNCHER_JOB_REBUILD ? "Build complete."
                     : kind == LAUNCHER_JOB_PGO   ? "FMV optimize complete."
                                                  : "FMV timing applied.";
  launcher_copy_text(m->setup_notice, sizeof m->setup_notice, text_or(texts.second, done));
  m->setup_error[0] = '\0';
  // With a relaunch the restart text replaces the completion text just set, including one supplied
  // by the host, and the exit code tells the launcher's caller to start again.
  if (m->jobs.relaunch_after_build) {
    launcher_copy_text(m->setup_notice, sizeof m->setup_notice,
                       kind == LAUNCHER_JOB_REBUILD ? "Build complete — restarting…"
                       : kind == LAUNCHER_JOB_PGO   ? "FMV optimize complete — restarting…"
                                                    : "FMV timing applied — restarting…");
    m->exit_code = LAUNCHER_EXIT_RELAUNCH;
  }
}

// The prepared image becomes the chosen one before anything else, because a following build takes
// its path from the model's disc_path.
void collect_prepared_disc(LauncherModel* m, const char* out) {
  char image[512];
  launcher_copy_text(image, sizeof image, out);
  launcher_model_set_rom(m, image);
  m->setup_error[0] = '\0';
  const char* done = text_or(m->jobs.prepare_texts.second, nullptr);
  // The previous BIOS and the return flag are deliberately left in place on this path: the job is
  // not over yet, and a failed build still needs them in collect_failure. collect_build clears
  // them if it succeeds.
  if (m->jobs.rebuild_after_prepare && m->jobs.rebuild) {
    launcher_copy_text(m->setup_notice, sizeof m->setup_notice, done ? done : "Sources ready — starting build…");
    start_rebuild_job(m);
    return;
  }
  launcher_model_bios_drop_previous(m, 1);
  m->bios_return_to_setup = 0;
  m->disc_prepared = 1;
  launcher_copy_text(m->setup_notice, sizeof m->setup_notice, done ? done : "Disc ready.");
}

// Handles a failed disc, rebuild or FMV job, and also one that reported success with an empty
// output. The BIOS is restored first; then the callback's error is shown, or a general text for
// the kind.
void collect_failure(LauncherModel* m, int32_t kind, const char* error) {
  launcher_model_bios_restore_previous(m);
  m->setup_notice[0] = '\0';
  const char* fallback = kind == LAUNCHER_JOB_REBUILD ? "Rebuild failed."
                         : kind == LAUNCHER_JOB_PGO   ? "FMV optimize failed."
                         : kind == LAUNCHER_JOB_FMV_TIMING ? "FMV timing apply failed."
                                                           : "Disc prepare failed.";
  launcher_copy_text(m->setup_error, sizeof m->setup_error, error[0] ? error : fallback);
  // The setup wizard is reopened when the player came from it or the host insists on a prepared
  // disc. The toolchain step is marked done so that it is not asked for again.
  if (m->bios_return_to_setup || m->jobs.mandatory_prepare) {
    m->setup_requested = 1;
    m->toolchain_step_done = 1;
  }
  m->bios_return_to_setup = 0;
}

}  // namespace

// Called from the host's callback on the worker. A null or empty text keeps the last one, and a
// negative fraction leaves the bar where the poll last put it. Only the record is written; the
// model is updated later by the poll.
void launcher_job_progress(void* job, const char* text, float fraction) {
  JobRecord* record = static_cast<JobRecord*>(job);
  if (!record) return;
  Lock lock;
  record->progress = fraction;
  // At most 255 characters are taken, which with the terminator fills the 256-byte buffer exactly.
  if (text && *text) snprintf(record->progress_text, sizeof record->progress_text, "%.255s", text);
  record->progress_updated = 1;
}

void launcher_model_init_toolchain(LauncherModel* m) {
  if (!m) return;
  m->toolchain_auto_download = 1;
  // Without a toolchain step, both flags are set so that the wizard and the later checks pass
  // straight through.
  if (!m->jobs.toolchain_step_offered) {
    m->toolchain_ready = 1;
    m->toolchain_step_done = 1;
  } else {
    m->toolchain_ready = m->jobs.toolchain_present && m->jobs.toolchain_present();
    m->toolchain_step_done = 0;
    if (m->jobs.toolchain_versions &&
        m->jobs.toolchain_versions(m->toolchain_installed, sizeof m->toolchain_installed, m->toolchain_latest,
                                   sizeof m->toolchain_latest)) {
      m->toolchain_update_known = 1;
      // Any difference in the text counts as an update, whichever version is higher: "1.2" against
      // "1.10" does, "1.2" against "1.2" does not. An empty version on either side means no
      // update.
      m->toolchain_update_available = m->toolchain_installed[0] && m->toolchain_latest[0] &&
                                      strcmp(m->toolchain_installed, m->toolchain_latest) != 0;
    }
  }
  m->setup_requested = m->setup_jobs_available && m->jobs.setup_required;
}

// The chosen image is made the model's and saved before the job starts, so the selection is kept
// even if the preparation fails.
void launcher_model_start_prepare_disc(LauncherModel* m, const char* image_path) {
  if (!m || m->job_running || !(m->jobs.prepare_disc || m->jobs.prepare_disc_progress)) return;
  if (!image_path || !*image_path) return;
  char image[512];
  // Copied first because the caller may pass the model's own path, which launcher_model_set_rom
  // can rewrite.
  launcher_copy_text(image, sizeof image, image_path);
  // An unchanged path skips the repeated choice and its checks of the image.
  if (strcmp(image, m->disc_path) != 0) launcher_model_set_rom(m, image);
  launcher_save_selection(m);
  begin_job(m, LAUNCHER_JOB_PREPARE_DISC, image, "", text_or(m->jobs.prepare_texts.first, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
  if (!m || m->job_running || !m->jobs.rebuild) return;
  if (!m->disc_path[0]) {
    launcher_copy_text(m->setup_error, sizeof m->setup_error, "Select a ROM before rebuilding.");
    return;
  }
  start_rebuild_job(m);
}

// Only raises the question; the job starts when the confirmation is accepted, and the conditions
// are tested again then because they may have changed.
void launcher_model_request_pgo_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->jobs.pgo_optimize) m->pgo_confirm_pending = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->pgo_confirm_pending = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  if (m) start_optimisation(m, LAUNCHER_JOB_PGO);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->jobs.fmv_timing) m->fmv_timing_confirm_pending = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->fmv_timing_confirm_pending = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (m) start_optimisation(m, LAUNCHER_JOB_FMV_TIMING);
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m || !m->jobs.toolchain_step_offered) return 1;
  if (m->job_running) return 0;
  // A missing toolchain or a wanted update needs a source: automatic download or a chosen zip. A
  // ready toolchain without a wanted update needs neither.
  if (update_wanted(m) || !m->toolchain_ready) return m->toolchain_auto_download || m->toolchain_zip_path[0];
  return 1;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
  // Skipping needs an installed toolchain to fall back on, so it does nothing while none is ready.
  if (!m || !m->jobs.toolchain_step_offered || !m->toolchain_ready || !m->toolchain_update_available) return;
  m->toolchain_update_skipped = 1;
  settle_toolchain(m, "Keeping current toolchain — continue with BIOS and disc.");
}

// Tries the cheap outcomes first: no step offered, toolchain already ready, toolchain found by
// asking the host again. Only then is a job started, by download if that is enabled, else from the
// chosen zip.
void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->jobs.toolchain_step_offered) {
    m->toolchain_ready = 1;
    m->toolchain_step_done = 1;
    return;
  }
  const bool update = update_wanted(m);
  if (!update && m->toolchain_ready) {
    settle_toolchain(m, "Using existing portable toolchain.");
    return;
  }
  // Asks the host again because a toolchain may have appeared since init recorded that there was
  // none.
  if (!m->toolchain_ready && m->jobs.toolchain_present && m->jobs.toolchain_present() && !update) {
    settle_toolchain(m, "Using existing portable toolchain.");
    return;
  }
  if (!m->jobs.ensure_toolchain) {
    launcher_copy_text(m->setup_error, sizeof m->setup_error, "Toolchain install is not available in this build.");
    return;
  }
  const int32_t mode = update ? 2 : 1;
  const char* title = update ? "Updating build tools…" : "Installing build tools…";
  if (m->toolchain_auto_download) {
    begin_job(m, LAUNCHER_JOB_ENSURE_TOOLCHAIN, "", title,
              update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…", mode);
  } else if (m->toolchain_zip_path[0]) {
    begin_job(m, LAUNCHER_JOB_ENSURE_TOOLCHAIN, "", title, "Installing toolchain from zip…", 0,
              m->toolchain_zip_path);
  } else {
    launcher_copy_text(m->setup_error, sizeof m->setup_error,
                       "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  }
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m) return;
  if (m->job_running) {
    // Advances per call, not by time: from 0 it takes about fifty polls to pass 1 and start over.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
  }
  int32_t kind, ok;
  char out[512], error[256];
  {
    Lock lock;
    // Leaves the record alone when it belongs to another model or its result has already been
    // collected.
    if (s_job.model != m) return;
    if (s_job.progress_updated) {
      // A negative fraction is skipped, so a report that carries only text does not reset the
      // known progress.
      if (s_job.progress >= 0.0f) m->job_progress = s_job.progress;
      if (s_job.progress_text[0]) launcher_copy_text(m->setup_notice, sizeof m->setup_notice, s_job.progress_text);
      s_job.progress_updated = 0;
    }
    if (!s_job.done) return;
    kind = s_job.kind;
    ok = s_job.ok;
    memcpy(out, s_job.out, sizeof out);
    memcpy(error, s_job.error, sizeof error);
    // The callbacks write these buffers themselves, so the last byte is forced to a terminator
    // before the texts are used as strings.
    out[sizeof out - 1] = error[sizeof error - 1] = '\0';
    // Frees the record for the next job. This has to come after the copies, since the next
    // begin_job erases them, and the lock must end before the collectors run because
    // collect_prepared_disc may start a rebuild that locks again.
    s_job.model = nullptr;
  }
  m->job_running = 0;
  m->job_progress = -1.0f;
  // The toolchain job is sorted out first because its failure has its own handling and must not
  // restore a BIOS or reopen the setup. For the other kinds an empty output counts as failure.
  if (kind == LAUNCHER_JOB_ENSURE_TOOLCHAIN) {
    collect_toolchain(m, ok, error);
  } else if (!ok || !out[0]) {
    collect_failure(m, kind, error);
  } else if (kind == LAUNCHER_JOB_PREPARE_DISC) {
    collect_prepared_disc(m, out);
  } else {
    collect_build(m, kind, out);
  }
}
