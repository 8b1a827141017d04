/*
 * Turns the lines of a settings text into charset choices and keeps one parsed copy for the whole
 * process. CurrentCharsetSettings loads that copy on first use and gathers the complaints of Parse
 * in a string beside it; ResetCharsetSettings drops both together. Lookups try one key, then a
 * second, then the default. Keys are lower-cased when stored and when looked up, so their case
 * does not matter.
 */
#include "gateway/message/charset_settings.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "gateway/message/charsets.h"

namespace zk {

namespace {

std::unique_ptr<CharsetSettings>& Current() {
  static std::unique_ptr<CharsetSettings> current;
  return current;
}

std::string& Problems() {
  static std::string problems;
  return problems;
}

}  // namespace

void CharsetSettings::Parse(std::string_view text, std::string* problems) {
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  auto problem = [&](const std::string& what) {
    if (problems != nullptr)
      *problems +=
          std::string(kCharsetFileName) + " line " + std::to_string(number) + ": " + what + "\n";
  };
  while (std::getline(in, line)) {
    ++number;
    size_t comment = line.find_first_of(";#");
    if (comment != std::string::npos) line.resize(comment);
    std::vector<std::string> words = BlankSeparatedWords(line);
    if (words.empty()) continue;
    std::string key = LowerCase(words[0]);
    words.erase(words.begin());
    // Taken off before the words are counted, so that what remains is a charset alone or a key and
    // a charset: "ftn 2:250/20 LATIN-1 pass" leaves two words, "ftn LATIN-1 pass" leaves one and
    // sets the default.
    bool pass = !words.empty() && LowerCase(words.back()) == "pass";
    if (pass) words.pop_back();
    if (key == "mail-transfer" && words.size() == 1) {
      quoted_printable_ = LowerCase(words[0]) == "quoted-printable";
      continue;
    }
    if ((key != "ftn" && key != "fallback") || words.empty() || words.size() > 2) {
      problem("not understood");
      continue;
    }
    std::string charset = CharsetName(words.back());
    if (charset.empty()) {
      problem("unknown charset " + words.back());
      continue;
    }
    if (key == "ftn") {
      FtnCharsetChoice choice{charset, pass};
      if (words.size() == 1)
        ftn_default_ = choice;
      else
        ftn_[LowerCase(words[0])] = choice;
    } else if (words.size() == 1) {
      fallback_default_ = charset;
    } else {
      fallback_[LowerCase(words[0])] = charset;
    }
  }
}

FtnCharsetChoice CharsetSettings::FtnFor(std::string_view key, std::string_view other) const {
  // An entry for `key` wins over one for `other`; an empty key is passed over, so a caller may
  // leave the first blank.
  for (std::string_view k : {key, other}) {
    if (k.empty()) continue;
    auto it = ftn_.find(LowerCase(k));
    if (it != ftn_.end()) return it->second;
  }
  return ftn_default_;
}

std::string CharsetSettings::FallbackFor(std::string_view key, std::string_view other) const {
  for (std::string_view k : {key, other}) {
    if (k.empty()) continue;
    auto it = fallback_.find(LowerCase(k));
    if (it != fallback_.end()) return it->second;
  }
  return fallback_default_;
}

const CharsetSettings& CurrentCharsetSettings() {
  std::unique_ptr<CharsetSettings>& current = Current();
  if (!current) {
    // Created before the file is opened, so a missing file leaves the defaults in force and is not
    // looked for again until a reset.
    current = std::make_unique<CharsetSettings>();
    std::ifstream in(ResolveName(kCharsetFileName), std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      current->Parse(text.str(), &Problems());
    }
  }
  return *current;
}

// Destroys the settings object: a reference obtained earlier from CurrentCharsetSettings must not
// be used afterwards.
void ResetCharsetSettings() {
  Current().reset();
  Problems().clear();
}

std::string CurrentCharsetProblems() {
  // The load is what fills the problem text, so it has to come first.
  CurrentCharsetSettings();
  return Problems();
}

}  // namespace zk
