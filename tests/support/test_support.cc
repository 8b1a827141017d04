/*
 * Gives tests scoped changes to the process and its surroundings, byte-level file fixtures, and
 * child processes. The scoped classes save the old state in the constructor and put it back in the
 * destructor; current directory and environment belong to the whole process, so tests sharing it
 * see the change too. File helpers report trouble as a failure of the running test rather than by
 * a return value. Child processes talk to the test through pipes, where closing the right ends
 * decides whether a reader ever sees the end.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zk::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, hence the
  // writable copy with its own zero byte.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zk-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make files read-only on purpose; give the owner write access back
  // so the tree can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Adds the owner's bits and keeps the others. A directory is opened up here before the
    // iterator steps into it, so its contents can be reached.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

ScopedChdir::ScopedChdir(const std::string& dir) {
  old_ = fs::current_path().string();
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  // Uses the error code form because an exception must not leave a destructor.
  fs::current_path(old_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Copied, because the pointer from getenv may no longer be valid once the variable is changed.
  if (had_) old_ = old;
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ByteFixture& ByteFixture::U8(size_t off, uint8_t v) {
  // at() throws for an offset outside the image, so a wrong offset cannot write past the buffer or
  // enlarge it.
  bytes_.at(off) = v;
  return *this;
}

ByteFixture& ByteFixture::U16(size_t off, uint16_t v) {
  // Low byte first: 0x1234 at offset 10 stores 34 at 10 and 12 at 11.
  bytes_.at(off) = v & 0xFF;
  bytes_.at(off + 1) = v >> 8;
  return *this;
}

ByteFixture& ByteFixture::U32(size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.at(off + i) = (v >> (8 * i)) & 0xFF;
  return *this;
}

ByteFixture& ByteFixture::PStr(size_t off, size_t capacity, std::string_view text) {
  EXPECT_LE(text.size(), capacity) << "fixture text longer than its field";
  // "AB" at offset 0 gives the bytes 02 41 42. The check above does not stop the function, so text
  // that is too long is reported and still written.
  bytes_.at(off) = static_cast<uint8_t>(text.size());
  return Raw(off + 1, text);
}

ByteFixture& ByteFixture::Raw(size_t off, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) bytes_.at(off + i) = static_cast<uint8_t>(text[i]);
  return *this;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteText(const std::string& path, std::string_view text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  auto b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// Follows symbolic links, so a link whose target is gone counts as absent.
bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& cwd) {
  CommandResult result;
  int pipefd[2];
  // Close-on-exec: a command run at the same time from another thread must
  // not hold this pipe open.
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  // Built before the fork: a child of a threaded process may not allocate
  // (another thread may have held the allocator's lock at the fork).
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 do not carry the close-on-exec flag, so output stays connected after
    // execvp.
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // A child that cannot start reports 126 for the directory and 127 for the program. _exit keeps
    // it from flushing output buffers inherited from the test.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent holds a write end, its read loop never sees the end of the output. The loop
  // runs before waitpid, as a child with a full pipe would otherwise wait forever.
  close(pipefd[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, n);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_code = 128 + WTERMSIG(status);
  return result;
}

OtherProgram::OtherProgram(const std::function<bool()>& acquire) {
  int ready[2], release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) ADD_FAILURE() << "pipe";
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // The child must drop its own copy of this write end, or its read below would not end when the
    // parent closes the other.
    close(release[1]);
    char ok = acquire() ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char ok = 0;
  // A child that dies before writing its byte gives a read of 0, which also counts as a failure.
  if (read(ready[0], &ok, 1) != 1 || ok != 1) ADD_FAILURE() << "the other program failed";
  close(ready[0]);
}

void OtherProgram::Release() {
  if (pid_ <= 0) return;
  // No byte is sent: closing the pipe ends the child's read, it exits, and the system frees what
  // it held. Setting pid_ to -1 makes a second call, such as the destructor's, do nothing.
  close(release_);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::function<bool()> HoldRunLock(const std::string& path, const std::string& pid) {
  // Captures copies, since the function runs later, when the caller's strings may be gone.
  return [path, pid] {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0660);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    std::string text = pid + "\n";
    // The descriptor stays open on purpose, as this kind of lock belongs to the open file and
    // would end with it.
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 &&
           write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
}

}  // namespace zk::testing
