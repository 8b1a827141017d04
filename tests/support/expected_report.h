// The expected zkutil reports in util/testdata are written in UTF-8 with LF
// line ends so that they can be read and edited; the reports themselves
// are code page 437 with CR LF.  Test code only.
#ifndef ZK_TESTS_SUPPORT_EXPECTED_REPORT_H_
#define ZK_TESTS_SUPPORT_EXPECTED_REPORT_H_

#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace zk::testing {

// The report bytes that util/testdata/`name` describes.
inline std::string ExpectedReport(const std::string& name) {
  std::string text = ReadText(std::string(ZK_SOURCE_DIR) + "/util/testdata/" + name);
  struct Glyph {
    const char* utf8;
    char cp437;
  } glyphs[] = {{"\u2500", '\xC4'}, {"\u2550", '\xCD'}, {"\u2584", '\xDC'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    for (const Glyph& g : glyphs) {
      if (text.compare(i, std::strlen(g.utf8), g.utf8) == 0) {
        out += g.cp437;
        i += std::strlen(g.utf8);
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (text[i] == '\n') out += '\r';
    out += text[i++];
  }
  return out;
}

}  // namespace zk::testing

#endif  // ZK_TESTS_SUPPORT_EXPECTED_REPORT_H_
