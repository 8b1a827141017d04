/*
 * Turns a command line into one child process and one result number. RunArchiver adds the
 * redirection for hidden output and logs failures, RunProgram saves and restores the screen around
 * the run, and ExecSwap does the work: it parses the arguments, finds the program and the command
 * processor, and builds the word lists for Spawn, which runs the child and maps the way it ended
 * to a code. Parsing and lookup come before the start, so a malformed redirection or an unknown
 * program runs nothing.
 */
#include "gateway/services/external_programs.h"

#include <glob.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace zk {

namespace {

// Only the name ends at these; the sign itself is then read as argument text again, so ">out.txt;"
// leaves ";" as a word of its own.
constexpr std::string_view kNameEnds = ";,=+\"[]|<> \t";
constexpr std::string_view kNullDevice = "/dev/null";

struct Redirection {
  bool set = false;
  bool append = false;
  std::string path;
};

struct ParsedArguments {
  Redirection in, out, err;
  std::vector<std::string> words;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes the redirections out of `text` and splits the rest into words,
// expanding wildcards.  False on an empty name or a stream redirected twice.
bool ParseArguments(std::string_view text, ParsedArguments* parsed) {
  // The quotes are gone once a word is collected, so `expand` has to remember that a wildcard
  // stood outside them.
  struct Word {
    std::string text;
    bool expand = false;
  };
  std::vector<Word> words;
  Word current;
  bool in_word = false;
  bool in_quote = false;
  auto end_word = [&]() {
    if (in_word) words.push_back(std::move(current));
    // A moved-from string has unspecified content, so the word is reset before it is filled again.
    current = Word();
    in_word = false;
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      in_quote = !in_quote;
      // A quote starts a word even when nothing stands inside, so "" gives an empty argument
      // instead of none.
      in_word = true;
      ++i;
      continue;
    }
    if (in_quote) {
      current.text.push_back(c);
      ++i;
      continue;
    }
    if (IsBlank(c)) {
      end_word();
      ++i;
      continue;
    }
    if (c == '<' || c == '>') {
      // The sign also ends the word before it: in a>b the word is "a" and the name is "b".
      end_word();
      Redirection* target = &parsed->in;
      bool append = false;
      ++i;
      if (c == '>') {
        target = &parsed->out;
        if (i < text.size() && text[i] == '>') {
          append = true;
          ++i;
        } else if (i < text.size() && text[i] == '&') {
          target = &parsed->err;
          ++i;
          if (i < text.size() && text[i] == '>') {
            append = true;
            ++i;
          }
        }
      }
      while (i < text.size() && IsBlank(text[i])) ++i;
      size_t start = i;
      while (i < text.size() && kNameEnds.find(text[i]) == std::string_view::npos) ++i;
      std::string name(text.substr(start, i - start));
      // `set` is kept for each stream, so "> a >> b" is refused while "> a >& b" is accepted.
      // Wildcards are expanded only after the whole text has passed this check.
      if (name.empty() || target->set) return false;
      target->set = true;
      target->append = append;
      target->path = UpperCase(name) == "NUL" ? std::string(kNullDevice) : name;
      continue;
    }
    if (c == '*' || c == '?' || c == '[') current.expand = true;
    current.text.push_back(c);
    in_word = true;
    ++i;
  }
  end_word();

  for (Word& word : words) {
    if (!word.expand) {
      parsed->words.push_back(std::move(word.text));
      continue;
    }
    std::vector<std::string> found;
    glob_t g = {};
    // A result other than 0 covers both no match and an error; either way `found` stays empty and
    // the word goes on to the steps below.
    if (glob(word.text.c_str(), 0, nullptr, &g) == 0) {
      for (size_t k = 0; k < g.gl_pathc; ++k) found.emplace_back(g.gl_pathv[k]);
    }
    // This runs after a failed glob too, which is why `g` starts zeroed.
    globfree(&g);
    if (found.empty() && word.text.find('[') == std::string::npos) {
      // Names the gateway writes and DOS habits differ in letter case.
      found = FindFiles(word.text, FindKind::kAny);
    }
    if (found.empty()) found.push_back(std::move(word.text));
    for (std::string& f : found) parsed->words.push_back(std::move(f));
  }
  return true;
}

// Looks only at the file type. A regular file without execute permission passes here and fails at
// the exec with EACCES, which CodeOfErrno maps to the same kRunNotFound.
bool IsExecutableFile(const std::string& path) {
  platform::FileInfo info;
  return platform::StatPath(path, &info) == platform::kDosOk && info.is_regular;
}

// The file a program word names, or empty.
std::string ResolveProgram(std::string_view program) {
  std::string path = Trim(ResolveCommand(program));
  // A bare word that PATH does not know comes back as it was; it must not
  // be taken from the current directory.
  if (path.find('/') == std::string::npos) return {};
  return IsExecutableFile(path) ? path : std::string();
}

// COMSPEC, else SHELL, as words with the program resolved; empty when
// neither names a program.
std::vector<std::string> CommandProcessor() {
  const char* value = std::getenv("COMSPEC");
  // SHELL is read only when COMSPEC is unset or blank.
  if (value == nullptr || Trim(value).empty()) value = std::getenv("SHELL");
  if (value == nullptr) return {};
  std::vector<std::string> words = BlankSeparatedWords(value);
  if (words.empty()) return {};
  // Only the first word is looked up; for "sh -e" the "-e" stays as the processor's own first
  // argument.
  words[0] = ResolveProgram(words[0]);
  if (words[0].empty()) return {};
  return words;
}

int CodeOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kRunNotFound;
    default:
      // The low byte keeps the error number, so ENOMEM, 12, gives 0x10C. The mask holds the sum at
      // 0x1FF or less, below kRunNotFound.
      return kRunStartFailed + (error & 0xFF);
  }
}

platform::StreamRedirect StreamOf(const Redirection& r) {
  return platform::StreamRedirect{r.set, r.append, r.path};
}

int Spawn(std::vector<std::string> words, std::vector<std::string> script_words,
          const ParsedArguments& parsed, int64_t max_file_size) {
  platform::ChildCommand command;
  command.argv = std::move(words);
  command.fallback_argv = std::move(script_words);
  command.in = StreamOf(parsed.in);
  command.out = StreamOf(parsed.out);
  command.err = StreamOf(parsed.err);
  command.max_file_size = max_file_size;
  platform::ChildResult result = platform::RunChild(command);
  switch (result.end) {
    case platform::ChildEnd::kExited:
      return result.exit_code;
    case platform::ChildEnd::kSignaled:
      // The base keeps signals apart from exit codes: SIGKILL, 9, gives 0x309, or 777.
      return kRunKilled + result.signal;
    case platform::ChildEnd::kExecFailed:
      return CodeOfErrno(result.error);
    case platform::ChildEnd::kNoFallback:
      return kRunNoCommandProcessor;
    case platform::ChildEnd::kRedirectFailed:
      return kRunBadRedirection;
    case platform::ChildEnd::kSystemError:
      break;
  }
  return kRunStartFailed + (result.error & 0xFF);
}

}  // namespace

int ExecSwap(std::string_view program, std::string_view arguments, int64_t max_file_size) {
  ParsedArguments parsed;
  if (!ParseArguments(arguments, &parsed)) return kRunBadRedirection;
  std::vector<std::string> processor = CommandProcessor();

  std::string path;
  std::vector<std::string> words;
  std::vector<std::string> script_words;
  if (Trim(program).empty()) {
    if (processor.empty()) return kRunNoCommandProcessor;
    path = processor[0];
    words = processor;
  } else {
    path = ResolveProgram(Trim(program));
    if (path.empty()) return kRunNotFound;
    words.push_back(path);
    // With SHELL=/bin/sh, "./job arg" gives the words "./job", "arg" and the script words
    // "/bin/sh", "./job", "arg". Without a processor the second list stays empty.
    if (!processor.empty()) {
      script_words = processor;
      script_words.push_back(path);
    }
  }
  for (const std::string& w : parsed.words) {
    words.push_back(w);
    // Without this test the arguments alone would form a list, and its first word would pass for
    // the command processor.
    if (!script_words.empty()) script_words.push_back(w);
  }
  return Spawn(std::move(words), std::move(script_words), parsed, max_file_size);
}

int RunProgram(std::string_view command_line, const ProgramScreen& screen, bool output_to_nul,
               int64_t max_file_size) {
  Screen* s = screen.screen;
  if (s != nullptr) {
    // Saved before the window and colour change, so that the restore brings back the caller's own.
    // The window is then widened first because ClearWindow works on the current window.
    s->SaveScreen(0);
    s->SetWindow(1, 1, kScreenColumns, kScreenRows);
    s->SetColor(7);
    if (!output_to_nul) s->ClearWindow();
  }
  std::string program, arguments;
  SplitFirstWord(command_line, &program, &arguments);
  if (s != nullptr) {
    s->NormalCursor();
    if (screen.release_terminal) screen.release_terminal();
  }
  // Every failure comes back as a result, so the terminal is taken back and the screen restored
  // even when nothing could be started.
  int result = ExecSwap(program, arguments, max_file_size);
  if (s != nullptr) {
    if (screen.retake_terminal) screen.retake_terminal();
    s->HideCursor();
    s->RestoreScreen(0);
  }
  return result;
}

int RunArchiver(std::string_view command_line, const ArchiverEntry& entry,
                const ProgramScreen& screen, GatewayLog& log, const ArchiverLimits& limits) {
  std::string line(command_line);
  bool to_nul = entry.show_output == 0;
  // The addition goes through the same parser as the rest of the line and silences standard output
  // only, not standard error.
  if (to_nul) line += " > NUL";
  int result = RunProgram(line, screen, to_nul, limits.max_file_size);
  if (result != 0) {
    // A warning_exit of 0 means that there is none. The result is returned unchanged, so the
    // caller still has to tell the warning from success.
    bool warning = limits.warning_exit != 0 && result == limits.warning_exit;
    log.Write(warning ? '-' : '!', "[Exec] \"" + line + "\" returns " + std::to_string(result));
  }
  return result;
}

}  // namespace zk
