/*
 * Gives the fuzz targets their scratch directories, file writing and test tables. Building a
 * FuzzDir creates a unique directory, queues it for removal at exit and makes it current. A
 * Sandbox does the same and then redirects TMPDIR, so a FuzzDir built later lies inside it.
 */
#include "tests/fuzz/fuzz_support.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gateway/message/test_tables.h"

namespace zk::fuzz {

namespace {

int RemoveFile(const char* path, const struct stat*, int type, struct FTW*) {
  // A link is removed itself, not its target; returning 0 keeps the walk going even when unlink
  // fails.
  if (type == FTW_F || type == FTW_SL || type == FTW_SLN) unlink(path);
  return 0;
}

std::vector<std::string>& DirsToRemove() {
  // Never freed, so the list still exists when the exit handler reads it.
  static auto* dirs = new std::vector<std::string>;
  return *dirs;
}

void RemoveDirs() {
  for (const std::string& d : DirsToRemove()) {
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}

}  // namespace

void RemoveAtExit(const std::string& dir) {
  // An empty list means the handler is not registered yet; one registration serves all
  // directories.
  if (DirsToRemove().empty()) atexit(RemoveDirs);
  DirsToRemove().push_back(dir);
}

// FTW_PHYS keeps the walk from following symbolic links out of the directory; 16 caps the
// directories held open.
void ClearFiles(const std::string& dir) { nftw(dir.c_str(), RemoveFile, 16, FTW_PHYS); }

FuzzDir::FuzzDir(std::initializer_list<const char*> subdirs) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zk-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    perror("mkdtemp");
    abort();
  }
  path_ = pattern;
  // The targets keep their state to the end, and libFuzzer ends with exit.
  RemoveAtExit(path_);
  for (const char* d : subdirs) std::filesystem::create_directories(File(d));
  if (chdir(path_.c_str()) != 0) abort();
}

FuzzDir::~FuzzDir() {
  std::error_code ec;
  // The exit handler tries this path again, which does no harm because remove_all accepts a
  // missing path.
  std::filesystem::remove_all(path_, ec);
}

std::string FuzzDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) abort();
}

std::string FuzzDir::Write(std::string_view name, const uint8_t* data, size_t size) const {
  std::string file = File(name);
  WriteFile(file, data, size);
  return file;
}

std::string FuzzDir::Write(std::string_view name, std::string_view text) const {
  return Write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void FuzzDir::Clear() const { ClearFiles(path_); }

Sandbox::Sandbox() { setenv("TMPDIR", dir_.path().c_str(), 1); }

bool Sandbox::HoldsOnly(const std::string& entry) const {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path(), ec)) {
    // Whole path strings are compared, so a trailing slash on entry would count as a mismatch.
    if (e.path().string() != entry) {
      fprintf(stderr, "unexpected file beside the gateway directory: %s\n", e.path().c_str());
      return false;
    }
  }
  return !ec;
}

std::unique_ptr<GatewayConfig> FuzzConfig(const FuzzDir& dir) {
  std::unique_ptr<GatewayConfig> c = zk::testing::MakeTestConfig();
  c->identity.sysop_name = "Gate Keeper";
  c->identity.organization = "Gate BBS";
  c->spool_dir = dir.File("spool") + "/";
  c->netmail_dir = dir.File("netmail") + "/";
  c->work_dir = dir.File("work") + "/";
  c->arcmail_outbound = dir.File("outbound") + "/";
  c->arcmail_inbound = dir.File("inbound") + "/";
  c->attach_dir = dir.File("attach") + "/";
  c->time_zone = "+0100";
  // Derived from the configuration, so it is built after the fields above are set.
  c->own_seen_by = BuildOwnSeenBy(*c);
  return c;
}

std::unique_ptr<DownlinkTable> FuzzDownlinks() { return zk::testing::MakeTestDownlinks(); }

}  // namespace zk::fuzz
