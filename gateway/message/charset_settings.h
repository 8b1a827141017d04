// The charset settings of the gateway, in the text file CHARSET.CFG of the
// gateway directory.  The binary data files keep their record layouts
// (zksetup, zkutil and older programs read them whole); a missing file
// gives the defaults.  One setting a line, words separated by blanks,
// ";" or "#" starts a comment:
//
//   ftn CP437                  FTN charset of the gateway (default CP437)
//   ftn 2:250/10 CP866         FTN charset of one link (its LinkAddress)
//   ftn 2:250/20 LATIN-1 pass  pass-through: the text keeps the charset it
//                              came in and is only labelled
//   fallback windows-1252      Internet text with 8-bit bytes and no
//   fallback relcom.talk KOI8-R   charset: per group, per UUCP site, default
//   mail-transfer quoted-printable  outbound 8-bit mail (default 8bit)
#ifndef ZK_GATEWAY_MESSAGE_CHARSET_SETTINGS_H_
#define ZK_GATEWAY_MESSAGE_CHARSET_SETTINGS_H_

#include <map>
#include <string>
#include <string_view>

namespace zk {

inline constexpr std::string_view kCharsetFileName = "CHARSET.CFG";

struct FtnCharsetChoice {
  std::string charset;        // iconv name
  bool pass_through = false;  // label only
};

class CharsetSettings {
 public:
  // Reads `text` (the file's content); unknown lines and charsets are
  // skipped, each with a line in *problems when given.
  void Parse(std::string_view text, std::string* problems = nullptr);

  // The FTN charset of the first of `key` and `other` that has one (FTN
  // link addresses, group names, JAM base paths), else the gateway's.
  FtnCharsetChoice FtnFor(std::string_view key, std::string_view other = {}) const;
  // The charset of 8-bit Internet text that names none, for the first of
  // the keys that has one (groups, sites), else the gateway's.
  std::string FallbackFor(std::string_view key, std::string_view other = {}) const;
  bool quoted_printable() const { return quoted_printable_; }

 private:
  FtnCharsetChoice ftn_default_{"CP437", false};
  std::map<std::string, FtnCharsetChoice> ftn_;
  std::string fallback_default_ = "CP1252";
  std::map<std::string, std::string> fallback_;
  bool quoted_printable_ = false;
};

// The settings of the current directory (the gateway's), read at the first
// use in the process.
const CharsetSettings& CurrentCharsetSettings();
// Makes the next CurrentCharsetSettings read the file again (tests).
void ResetCharsetSettings();
// What CurrentCharsetSettings skipped in the file, one line each (empty
// when all of it was understood or there is no file).
std::string CurrentCharsetProblems();

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_CHARSET_SETTINGS_H_
