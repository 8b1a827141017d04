// Helpers shared by the unit and end-to-end tests.
#ifndef ZK_TESTS_SUPPORT_TEST_SUPPORT_H_
#define ZK_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zk::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Runs the test body with the current directory changed to `dir`, and
// changes back on destruction.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string old_;
};

// Sets (or, with `value` null, removes) an environment variable and puts
// back what it was on destruction.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A byte image written field by field at explicit offsets, for fixtures
// built from the offset tables rather than from the code under test.
class ByteFixture {
 public:
  explicit ByteFixture(size_t size, uint8_t fill = 0) : bytes_(size, fill) {}

  ByteFixture& U8(size_t off, uint8_t v);
  ByteFixture& U16(size_t off, uint16_t v);
  ByteFixture& U32(size_t off, uint32_t v);
  // string[capacity]: a length byte, then the characters.  The bytes after
  // the text are left as they are.
  ByteFixture& PStr(size_t off, size_t capacity, std::string_view text);
  // Raw characters without a length byte.
  ByteFixture& Raw(size_t off, std::string_view text);

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Whole-file helpers; they fail the current test on an I/O error.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, std::string_view text);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
bool PathExists(const std::string& path);

// Result of a child process run by RunCommand.
struct CommandResult {
  int exit_code = -1;  // exit status, or 128 + signal number
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] (searched along PATH) with the given arguments in directory
// `cwd` (the current one when empty), with standard input from /dev/null.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& cwd = "");

// Another program: a child process that runs `acquire` and keeps what it
// took (an open file, a lock) until Release or destruction.  A failed
// acquire is a test failure.
class OtherProgram {
 public:
  explicit OtherProgram(const std::function<bool()>& acquire);
  ~OtherProgram() { Release(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  // Lets the child go and waits until it has ended.
  void Release();

 private:
  int pid_ = -1;
  int release_ = -1;
};

// An acquire for OtherProgram that holds LOCK.ZK at `path` as a running
// gateway does: a lock on its first byte, and `pid` written into it.
std::function<bool()> HoldRunLock(const std::string& path, const std::string& pid = "4242");

}  // namespace zk::testing

#endif  // ZK_TESTS_SUPPORT_TEST_SUPPORT_H_
